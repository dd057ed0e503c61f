// L'identità di un file sul disco: ciò che cambia quando il file cambia. Un
// esito ricordato vale solo finché l'identità del file resta la stessa.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace globoscatti::cache_esami {

// Dimensione, ultima modifica e ultimo cambio di stato in nanosecondi dal 1970 (il
// cambio non si può riportare indietro, come invece la modifica con touch -r),
// dispositivo e inode dove il sistema li ha (altrove zero).
struct identita_file {
    std::uint64_t dimensione = 0;
    std::int64_t modifica_ns = 0;
    std::int64_t cambio_ns = 0;
    std::uint64_t dispositivo = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const identita_file&, const identita_file&) = default;
};

// L'identità del file a cui il percorso porta (i link si seguono); assente se
// non è un file regolare o se lo stato non si legge.
std::optional<identita_file> leggi_identita(const std::filesystem::path& percorso);

}  // namespace globoscatti::cache_esami
