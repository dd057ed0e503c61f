#include "mappa/file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "testo/percorso.hpp"

namespace globoscatti::mappa {

namespace {

using testo::testo_utf8;

[[noreturn]] void errore_scrittura(const std::filesystem::path& percorso, const std::string& causa) {
    throw std::runtime_error("impossibile scrivere il file '" + testo_utf8(percorso) + "': " + causa);
}

[[noreturn]] void errore_scrittura(const std::filesystem::path& percorso, int codice) {
    errore_scrittura(percorso, std::strerror(codice));
}

// Le chiamate del sistema per aprire, creare in esclusiva e sostituire un file;
// su Windows il nome va in UTF-16, così vale con qualunque lettera.
#if defined(_WIN32)
std::FILE* apri_in_scrittura(const std::filesystem::path& percorso) {
    return ::_wfopen(percorso.c_str(), L"wb");
}

// _O_EXCL invece della modalità "x", che non tutte le librerie C di Windows conoscono.
std::FILE* crea_nuovo(const std::filesystem::path& percorso) {
    const int fd = ::_wopen(percorso.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                            _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* f = ::_fdopen(fd, "wb");
    if (!f) ::_close(fd);
    return f;
}

int numero_processo() { return ::_getpid(); }

// MoveFileExW sostituisce anche un file esistente; lo scrive su disco prima di tornare.
std::error_code sostituisci(const std::filesystem::path& da, const std::filesystem::path& a) {
    if (::MoveFileExW(da.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return {};
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}
#else
std::FILE* apri_in_scrittura(const std::filesystem::path& percorso) {
    return std::fopen(percorso.c_str(), "wb");
}

std::FILE* crea_nuovo(const std::filesystem::path& percorso) { return std::fopen(percorso.c_str(), "wbx"); }

int numero_processo() { return static_cast<int>(::getpid()); }

std::error_code sostituisci(const std::filesystem::path& da, const std::filesystem::path& a) {
    std::error_code errore;
    std::filesystem::rename(da, a, errore);
    return errore;
}
#endif

// Scrive e chiude il file già aperto; restituisce 0 o il codice dell'errore.
int scrivi_e_chiudi(std::FILE* f, std::string_view contenuto) {
    int codice = 0;
    if (std::fwrite(contenuto.data(), 1, contenuto.size(), f) != contenuto.size()) codice = errno;
    if (std::fclose(f) != 0 && codice == 0) codice = errno;
    return codice;
}

}  // namespace

void _scrivi_file(const std::filesystem::path& percorso, std::string_view contenuto) {
    std::FILE* f = apri_in_scrittura(percorso);
    if (!f) errore_scrittura(percorso, errno);
    if (const int codice = scrivi_e_chiudi(f, contenuto)) errore_scrittura(percorso, codice);
}

void _scrivi_file_atomico(const std::filesystem::path& percorso, std::string_view contenuto) {
    // Il provvisorio è nella stessa cartella, così la rinomina non cambia file system.
    // Si crea in esclusiva: un nome già preso fa provare il successivo.
    std::filesystem::path base = ".";
    base += percorso.filename();
    base += ".provvisorio-" + std::to_string(numero_processo()) + "-";
    std::filesystem::path provvisorio;
    std::FILE* f = nullptr;
    for (int tentativo = 0; !f; ++tentativo) {
        std::filesystem::path nome = base;
        nome += std::to_string(tentativo);
        provvisorio = percorso.parent_path() / nome;
        f = crea_nuovo(provvisorio);
        if (!f && (errno != EEXIST || tentativo >= 100)) errore_scrittura(percorso, errno);
    }
    std::error_code ignorato;
    if (const int codice = scrivi_e_chiudi(f, contenuto)) {
        std::filesystem::remove(provvisorio, ignorato);
        errore_scrittura(percorso, codice);
    }
    if (const std::error_code errore = sostituisci(provvisorio, percorso)) {
        std::filesystem::remove(provvisorio, ignorato);
        errore_scrittura(percorso, errore.message());
    }
}

}  // namespace globoscatti::mappa
