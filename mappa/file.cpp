#include "mappa/file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include <unistd.h>

namespace globoscatti::mappa {

namespace {

[[noreturn]] void errore_scrittura(const std::filesystem::path& percorso, int codice) {
    throw std::runtime_error("impossibile scrivere il file '" + percorso.string() +
                             "': " + std::strerror(codice));
}

// Scrive e chiude il file già aperto; restituisce 0 o il codice dell'errore.
int scrivi_e_chiudi(std::FILE* f, std::string_view contenuto) {
    int codice = 0;
    if (std::fwrite(contenuto.data(), 1, contenuto.size(), f) != contenuto.size()) codice = errno;
    if (std::fclose(f) != 0 && codice == 0) codice = errno;
    return codice;
}

}  // namespace

void _scrivi_file(const std::filesystem::path& percorso, std::string_view contenuto) {
    std::FILE* f = std::fopen(percorso.c_str(), "wb");
    if (!f) errore_scrittura(percorso, errno);
    if (const int codice = scrivi_e_chiudi(f, contenuto)) errore_scrittura(percorso, codice);
}

void _scrivi_file_atomico(const std::filesystem::path& percorso, std::string_view contenuto) {
    // Il provvisorio è nella stessa cartella, così la rinomina non cambia file system.
    // "x" lo crea in esclusiva: un nome già preso fa provare il successivo.
    const std::string base = "." + percorso.filename().string() + ".provvisorio-" +
                             std::to_string(::getpid()) + "-";
    std::filesystem::path provvisorio;
    std::FILE* f = nullptr;
    for (int tentativo = 0; !f; ++tentativo) {
        provvisorio = percorso.parent_path() / (base + std::to_string(tentativo));
        f = std::fopen(provvisorio.c_str(), "wbx");
        if (!f && (errno != EEXIST || tentativo >= 100)) errore_scrittura(percorso, errno);
    }
    if (const int codice = scrivi_e_chiudi(f, contenuto)) {
        std::remove(provvisorio.c_str());
        errore_scrittura(percorso, codice);
    }
    std::error_code errore;
    std::filesystem::rename(provvisorio, percorso, errore);
    if (errore) {
        std::remove(provvisorio.c_str());
        throw std::runtime_error("impossibile scrivere il file '" + percorso.string() +
                                 "': " + errore.message());
    }
}

}  // namespace globoscatti::mappa
