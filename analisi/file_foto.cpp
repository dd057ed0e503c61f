#include "analisi/file_foto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace globoscatti::analisi {

namespace {

[[noreturn]] void fallisci_errno(const std::filesystem::path& percorso, const char* cosa) {
    throw std::runtime_error(percorso.string() + ": " + cosa + ": " + std::strerror(errno));
}

}  // namespace

file_foto::file_foto(const std::filesystem::path& percorso)
    : fd(::open(percorso.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd < 0) fallisci_errno(percorso, "apertura");
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int errore = errno;
        ::close(fd);
        errno = errore;
        fallisci_errno(percorso, "stat");
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        throw std::runtime_error(percorso.string() + ": non è un file regolare");
    }
}

file_foto::~file_foto() { ::close(fd); }

}  // namespace globoscatti::analisi
