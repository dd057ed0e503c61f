/*
 * Keeps finished previews in one nameless temporary file, appended one after another. The
 * constructor opens it, aggiungi() writes at the end and returns the offset and length, and
 * leggi() takes that pair back to fetch the bytes. The mutex covers both the descriptor's use and
 * fine_, the count of bytes fully stored.
 */
#include "foto/deposito_anteprime.hpp"

#include <cerrno>
#include <filesystem>
#include <stdexcept>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "testo/descrittori.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::foto {
namespace fs = std::filesystem;
namespace {

[[noreturn]] void errore(const std::string& cosa, int codice) {
    throw std::runtime_error(cosa + ": " + testo::causa_errore(codice));
}

// Creare il file senza nome e chiuderlo. Su Windows il file si cancella da solo
// alla chiusura (_O_TEMPORARY); altrove non ha mai un nome (O_TMPFILE) o lo
// perde subito.
#if defined(_WIN32)
int crea_senza_nome(const fs::path& cartella) {
    // _O_EXCL makes a name already taken fail with EEXIST, and just that error moves on to the
    // next number: process 4321 tries ...-4321-0, then ...-4321-1. Other errors return at once
    // with errno still set for the caller.
    for (int tentativo = 0; tentativo < 100; ++tentativo) {
        const fs::path nome = cartella / ("globoscatti-anteprime-" + std::to_string(::_getpid()) + "-" +
                                          std::to_string(tentativo));
        const int fd = ::_wopen(nome.c_str(),
                                _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_TEMPORARY | _O_NOINHERIT,
                                _S_IREAD | _S_IWRITE);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

void chiudi(int fd) { ::_close(fd); }
#else
int crea_senza_nome(const fs::path& cartella) {
#if defined(O_TMPFILE)
    // A failure here is not reported: the code falls through to the named file below.
    if (const int fd = ::open(cartella.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); fd >= 0) return fd;
#endif
    // File system senza O_TMPFILE: un nome unico, tolto appena il file è aperto.
    std::string modello = (cartella / "globoscatti-anteprime-XXXXXX").string();
    // mkstemp() writes the chosen name over the X's in modello, so the string must be writable and
    // unlink() then removes the right file.
    const int fd = ::mkstemp(modello.data());
    if (fd < 0) return -1;
    ::unlink(modello.c_str());
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

void chiudi(int fd) { ::close(fd); }
#endif

}  // namespace

deposito_anteprime::deposito_anteprime() {
    std::error_code ec;
    const fs::path cartella = fs::temp_directory_path(ec);
    if (ec)
        throw std::runtime_error("nessuna cartella temporanea per le anteprime: " + testo::causa_errore(ec));
    descrittore_ = crea_senza_nome(cartella);
    if (descrittore_ < 0)
        errore("impossibile creare il file temporaneo delle anteprime in '" + testo::testo_utf8(cartella) + "'",
               errno);
}

deposito_anteprime::~deposito_anteprime() { chiudi(descrittore_); }

anteprima deposito_anteprime::aggiungi(std::string_view byte) {
    std::lock_guard blocco(mutex_);
    const anteprima posto{fine_, byte.size()};
    std::size_t scritti = 0;
    while (scritti < byte.size()) {
        const long long n = testo::scrivi_a(descrittore_, byte.data() + scritti, byte.size() - scritti, fine_ + scritti);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes written counts as a full disk; otherwise the loop would retry forever.
        if (n <= 0) errore("impossibile salvare l'anteprima nel file temporaneo", n < 0 ? errno : ENOSPC);
        scritti += static_cast<std::size_t>(n);
    }
    // Moved forward only once all the bytes are written. After a failure fine_ is unchanged, so
    // the next preview overwrites the partial one.
    fine_ += byte.size();
    return posto;
}

std::string deposito_anteprime::leggi(const anteprima& posto) const {
    std::lock_guard blocco(mutex_);
    // Compared by subtraction because inizio + lunghezza could wrap around. With fine_ 100, inizio
    // 90 and lunghezza 20, 20 exceeds the 10 bytes left and the call throws. This also comes
    // before the allocation, so a wrong length cannot ask for huge memory.
    if (posto.inizio > fine_ || posto.lunghezza > fine_ - posto.inizio)
        throw std::runtime_error("anteprima fuori dal file temporaneo (" + std::to_string(posto.inizio) + "+" +
                                 std::to_string(posto.lunghezza) + " di " + std::to_string(fine_) + " byte)");
    std::string byte(posto.lunghezza, '\0');
    std::size_t letti = 0;
    while (letti < byte.size()) {
        const long long n = testo::leggi_a(descrittore_, byte.data() + letti, byte.size() - letti, posto.inizio + letti);
        if (n < 0 && errno == EINTR) continue;
        // End of file before the requested length means the file is shorter than fine_ says, so it
        // is treated as a read error.
        if (n <= 0) errore("impossibile rileggere l'anteprima dal file temporaneo", n < 0 ? errno : EIO);
        letti += static_cast<std::size_t>(n);
    }
    return byte;
}

}  // namespace globoscatti::foto
