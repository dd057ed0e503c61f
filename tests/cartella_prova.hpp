// Una cartella temporanea per una prova, vuota all'inizio e cancellata alla
// fine, anche con sottocartelle rese illeggibili. Il nome lo completa mkdtemp,
// così prove in parallelo, nello stesso processo o in altri, non si toccano.
// Non dipende da GoogleTest: la usano anche i fuzzer.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace globoscatti::prova {

struct cartella_prova {
    std::filesystem::path percorso;

    // Dentro la cartella temporanea, o dentro `base`.
    explicit cartella_prova(const std::string& prefisso,
                            const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : percorso(crea(prefisso, base)) {}
    ~cartella_prova() {
        std::error_code ec;
        // Le sottocartelle rese illeggibili da una prova vanno riaperte per cancellarle.
        for (auto it = std::filesystem::recursive_directory_iterator(percorso, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            if (it->is_directory(ec) && !it->is_symlink(ec))
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(percorso, ec);
    }
    cartella_prova(const cartella_prova&) = delete;
    cartella_prova& operator=(const cartella_prova&) = delete;

    std::filesystem::path operator/(const std::string& nome) const { return percorso / nome; }

private:
    static std::filesystem::path crea(const std::string& prefisso, const std::filesystem::path& base) {
        std::string modello = (base / (prefisso + "_XXXXXX")).string();
        if (!::mkdtemp(modello.data()))
            throw std::runtime_error("cartella temporanea non creata (" + modello + "): " + std::strerror(errno));
        // mkdtemp la lascia al solo proprietario; le prove che leggono da un
        // altro utente la vogliono come una cartella qualsiasi.
        using std::filesystem::perms;
        std::filesystem::permissions(modello, perms::owner_all | perms::group_read | perms::group_exec |
                                                  perms::others_read | perms::others_exec);
        return modello;
    }
};

}  // namespace globoscatti::prova
