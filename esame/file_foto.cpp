#include "esame/file_foto.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "testo/descrittori.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::esame {

using testo::testo_utf8;

namespace {

// Con il codice, così chi esamina distingue un sistema senza risorse (troppi
// file aperti) da un file che non si legge.
[[noreturn]] void fallisci_errno(const std::filesystem::path& percorso, const char* cosa) {
    throw std::system_error(errno, std::generic_category(), testo_utf8(percorso) + ": " + cosa);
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

file_foto::file_foto(const std::filesystem::path& percorso_foto)
    : fd(apri_in_lettura(percorso_foto)), percorso(percorso_foto) {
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

file_foto::file_foto(file_foto&& altro) noexcept : fd(altro.fd), percorso(std::move(altro.percorso)) {
    altro.fd = -1;
}

file_foto::~file_foto() {
    if (fd >= 0) chiudi(fd);
}

std::uint64_t file_foto::byte() const {
    const std::optional<std::uint64_t> n = testo::dimensione_file(fd);
    if (!n) fallisci_errno(percorso, "stat");
    return *n;
}

std::string file_foto::leggi(std::uint64_t da, std::size_t quanti) const {
    std::string dati;
    leggi(da, quanti, dati);
    return dati;
}

void file_foto::leggi(std::uint64_t da, std::size_t quanti, std::string& dati) const {
    dati.resize(quanti);
    std::size_t letti = 0;
    while (letti < dati.size()) {
        const long long n = testo::leggi_a(fd, dati.data() + letti, dati.size() - letti, da + letti);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fallisci_errno(percorso, "lettura");
        if (n == 0) break;  // fine del file (o file accorciato nel frattempo)
        letti += static_cast<std::size_t>(n);
    }
    dati.resize(letti);
}

// libvips copia il descriptor con dup e non guarda se ci è riuscito: senza un
// descrittore libero ogni lettura dopo fallirebbe con EBADF, come un file
// rotto. La copia si prova prima, per dire la causa vera.
vips::VSource file_foto::sorgente() const {
#if !defined(_WIN32)
    const int copia = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copia < 0) fallisci_errno(percorso, "apertura");
    ::close(copia);
#endif
    return vips::VSource::new_from_descriptor(fd);
}

std::string file_foto::contenuto(std::uint64_t massimo) const {
    const std::uint64_t n = byte();
    if (n > massimo)
        throw std::runtime_error(testo_utf8(percorso) + ": file troppo grande per leggerne i metadati (" +
                                 std::to_string(n) + " byte)");
    return leggi(0, static_cast<std::size_t>(n));
}

}  // namespace globoscatti::esame
