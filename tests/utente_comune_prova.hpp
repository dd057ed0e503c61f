// Le prove che girano da un altro utente. Da root (i test in CI) si passa a
// nobody, perché root scrive anche dove i permessi non lo lasciano fare; la
// cartella temporanea di root può essere sua soltanto (TMPDIR a una cartella
// 0700), quindi le cartelle che nobody usa stanno dove lui arriva, e nobody ha
// una casa sua, con la sua cartella temporanea e la sua cache.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace globoscatti::prova {

inline constexpr unsigned UTENTE_NOBODY = 65534;

// Dove fare le cartelle di prova che nobody deve raggiungere: la cartella
// temporanea, se ogni cartella fino a lei lascia passare tutti, altrimenti
// quella del sistema. Senza privilegi le prove non cambiano utente.
inline std::filesystem::path base_per_altri_utenti() {
    namespace fs = std::filesystem;
    const fs::path temporanea = fs::temp_directory_path();
    if (::geteuid() != 0) return temporanea;
    std::error_code errore;
    const fs::path vera = fs::canonical(temporanea, errore);
    if (errore) return P_tmpdir;
    for (fs::path p = vera;; p = p.parent_path()) {
        struct stat s {};
        if (::stat(p.c_str(), &s) != 0 || !(s.st_mode & S_IXOTH)) return P_tmpdir;
        if (p == p.root_path()) return temporanea;
    }
}

// La casa di nobody dentro una cartella di prova che lui raggiunge: sua, 0700,
// con `tmp` e `cache`. `comando()` apre la riga di un programma da nobody con
// HOME, TMPDIR e XDG_CACHE_HOME lì.
struct casa_altro_utente {
    std::filesystem::path casa, tmp, cache;

    explicit casa_altro_utente(const std::filesystem::path& cartella)
        : casa(cartella / "casa_altro_utente"), tmp(casa / "tmp"), cache(casa / "cache") {
        for (const auto& c : {casa, tmp, cache}) {
            std::filesystem::create_directories(c);
            if (::chown(c.c_str(), UTENTE_NOBODY, UTENTE_NOBODY) != 0 || ::chmod(c.c_str(), 0700) != 0)
                throw std::filesystem::filesystem_error("casa di nobody", c,
                                                        std::error_code(errno, std::generic_category()));
        }
    }

    std::vector<std::string> comando() const {
        const std::string utente = std::to_string(UTENTE_NOBODY);
        return {"setpriv", "--reuid=" + utente, "--regid=" + utente, "--clear-groups", "env",
                "HOME=" + casa.string(), "TMPDIR=" + tmp.string(), "XDG_CACHE_HOME=" + cache.string()};
    }
};

}  // namespace globoscatti::prova
