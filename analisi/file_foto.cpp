#include "analisi/file_foto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

#include "testo/percorso.hpp"

namespace globoscatti::analisi {

using testo::testo_utf8;

namespace {

[[noreturn]] void fallisci_errno(const std::filesystem::path& percorso, const char* cosa) {
    throw std::runtime_error(testo_utf8(percorso) + ": " + cosa + ": " + std::strerror(errno));
}

#if defined(_WIN32)
// Windows non ha FIFO e l'apertura non si blocca; il nome va in UTF-16, così
// vale con qualunque lettera. Il descrittore non passa ai processi figli.
int apri_in_lettura(const std::filesystem::path& percorso) {
    return ::_wopen(percorso.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

// Vero per un file su disco; falso per console, dispositivi (NUL, COM1) e pipe;
// vuoto se lo stato non si legge (errno dice perché).
std::optional<bool> e_file_regolare(int fd) {
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0) return std::nullopt;
    return (info.st_mode & _S_IFMT) == _S_IFREG;
}

void chiudi(int fd) { ::_close(fd); }
#else
int apri_in_lettura(const std::filesystem::path& percorso) {
    return ::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

std::optional<bool> e_file_regolare(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return S_ISREG(info.st_mode);
}

void chiudi(int fd) { ::close(fd); }
#endif

}  // namespace

file_foto::file_foto(const std::filesystem::path& percorso) : fd(apri_in_lettura(percorso)) {
    if (fd < 0) fallisci_errno(percorso, "apertura");
    const std::optional<bool> regolare = e_file_regolare(fd);
    if (!regolare) {
        const int codice = errno;
        chiudi(fd);
        errno = codice;
        fallisci_errno(percorso, "stat");
    }
    if (!*regolare) {
        chiudi(fd);
        throw std::runtime_error(testo_utf8(percorso) + ": non è un file regolare");
    }
}

file_foto::~file_foto() { chiudi(fd); }

}  // namespace globoscatti::analisi
