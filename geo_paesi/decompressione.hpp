// Decompressione del file dei confini: uno o più membri gzip consecutivi, con
// libdeflate e, per i flussi che rifiuta, con zlib, che ne dice il motivo.
// Interno alla componente geo_paesi.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

namespace globoscatti::geo_paesi {

// Il testo decompresso: `lunghezza` byte seguiti da SPAZIO_DOPO_IL_TESTO byte
// azzerati, in `spazio` byte in tutto.
struct testo_decompresso {
    std::unique_ptr<char[]> byte;
    std::size_t lunghezza = 0;
    std::size_t spazio = 0;
};

// Un'eccezione col motivo se il flusso non è gzip valido o il testo supera 64 MiB.
testo_decompresso _decomprimi_gzip(std::string_view compresso);

}  // namespace globoscatti::geo_paesi
