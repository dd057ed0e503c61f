#include "mappa/file.hpp"

#include <atomic>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "mappa/pulizia.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::mappa {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void errore_scrittura(const fs::path& percorso, int codice) {
    _errore_scrittura(percorso, testo::causa_errore(codice));
}

// Le chiamate del sistema, tutte su descrittori; su Windows il nome va in
// UTF-16, così vale con qualunque lettera.
#if defined(_WIN32)
int crea_esclusivo(const fs::path& percorso) {
    return ::_wopen(percorso.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
}

// Sul posto come la redirezione di cmd.exe: il file (o il dispositivo, NUL)
// si apre troncato. Windows non ha FIFO né link da temere nelle cartelle
// degli utenti senza privilegi: lo stesso per chi ha scelto il percorso.
int apri_sul_posto(const fs::path& percorso, percorso_scelto) {
    return ::_wopen(percorso.c_str(), _O_WRONLY | _O_TRUNC | _O_BINARY | _O_NOINHERIT);
}

int numero_processo() { return ::_getpid(); }

int scrivi_pezzo(int fd, const char* dati, std::size_t n) {
    return ::_write(fd, dati, static_cast<unsigned>(n < (1u << 30) ? n : (1u << 30)));
}

int chiudi(int fd) { return ::_close(fd); }

// I permessi di Windows stanno nelle ACL della cartella, che il nuovo file eredita.
void copia_permessi(int, const fs::path&) {}

// MoveFileExW sostituisce anche un file esistente; lo scrive su disco prima di tornare.
std::error_code sostituisci(const fs::path& da, const fs::path& a) {
    if (::MoveFileExW(da.c_str(), a.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}
#else
int crea_esclusivo(const fs::path& percorso) {
    return ::open(percorso.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// Sul posto. Per l'utente come la redirezione di una shell. Per il programma
// mai attraverso un link e mai in ciò che non è un file regolare (una FIFO
// messa lì nel frattempo non blocca: O_NONBLOCK finché il tipo non è noto).
int apri_sul_posto(const fs::path& percorso, percorso_scelto chi) {
    if (chi == percorso_scelto::dall_utente) return ::open(percorso.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int fd = ::open(percorso.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::ftruncate(fd, 0) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int codice = S_ISREG(info.st_mode) ? errno : EINVAL;
        ::close(fd);
        errno = codice;
        return -1;
    }
    return fd;
}

int numero_processo() { return static_cast<int>(::getpid()); }

int scrivi_pezzo(int fd, const char* dati, std::size_t n) {
    return static_cast<int>(::write(fd, dati, n < (1u << 30) ? n : (1u << 30)));
}

int chiudi(int fd) { return ::close(fd); }

// Il nuovo file prende proprietario e permessi di quello che sostituisce; il
// proprietario solo dove si può (root), senza farne un errore.
void copia_permessi(int fd, const fs::path& esistente) {
    struct stat info {};
    if (::stat(esistente.c_str(), &info) != 0) return;
    if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        // Non siamo root: il file resta nostro.
    }
    ::fchmod(fd, info.st_mode & 07777);
}

std::error_code sostituisci(const fs::path& da, const fs::path& a) {
    std::error_code errore;
    fs::rename(da, a, errore);
    return errore;
}
#endif

// Scrive tutti i byte; restituisce 0 o il codice dell'errore.
int scrivi_tutto(int fd, std::string_view byte) {
    while (!byte.empty()) {
        const int scritti = scrivi_pezzo(fd, byte.data(), byte.size());
        if (scritti < 0 && errno == EINTR) continue;
        if (scritti <= 0) return scritti < 0 ? errno : EIO;
        byte.remove_prefix(static_cast<std::size_t>(scritti));
    }
    return 0;
}

// Il primo errore di scrittura ferma il contenuto: il resto non si prepara nemmeno.
struct scrittura_fallita {
    int codice;
};

// Scrive il contenuto e chiude; restituisce 0 o il codice dell'errore. Se il
// contenuto lancia, il file si chiude e l'eccezione passa.
int scrivi_e_chiudi(int fd, const contenuto_a_pezzi& contenuto) {
    int codice = 0;
    try {
        contenuto([fd](std::string_view pezzo) {
            if (const int errore = scrivi_tutto(fd, pezzo)) throw scrittura_fallita{errore};
        });
    } catch (const scrittura_fallita& fallita) {
        codice = fallita.codice;
    } catch (...) {
        chiudi(fd);
        throw;
    }
    if (chiudi(fd) != 0 && codice == 0) codice = errno;
    return codice;
}

contenuto_a_pezzi tutto_insieme(std::string_view byte) {
    return [byte](const std::function<void(std::string_view)>& scrivi) { scrivi(byte); };
}

// Il file a cui portano i link del percorso, o quello da creare dove porta un
// link rotto: come lo troverebbe una shell.
fs::path segui_link(fs::path percorso) {
    for (int salti = 0; salti < 40; ++salti) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(percorso, ec))) return percorso;
        const fs::path bersaglio = fs::read_symlink(percorso, ec);
        if (ec) _errore_scrittura(percorso, testo::causa_errore(ec));
        percorso = bersaglio.is_absolute() ? bersaglio : percorso.parent_path() / bersaglio;
    }
    errore_scrittura(percorso, ELOOP);
}

// Una cartella in cui non si può creare nulla: la pagina si riscrive sul posto.
bool cartella_non_scrivibile(int codice) { return codice == EACCES || codice == EPERM || codice == EROFS; }

}  // namespace

void _errore_scrittura(const fs::path& percorso, const std::string& causa) {
    throw std::runtime_error("impossibile scrivere il file '" + testo::testo_utf8(percorso) + "': " + causa);
}

fs::path _nome_provvisorio(std::string_view suffisso) {
    static std::atomic<unsigned> contatore{0};
    return ".globoscatti-" + std::to_string(numero_processo()) + "-" + std::to_string(contatore++) +
           std::string(suffisso);
}

void _scrivi_file_nuovo(const fs::path& percorso, std::string_view byte) {
    const int fd = crea_esclusivo(percorso);
    if (fd < 0) errore_scrittura(percorso, errno);
    if (const int codice = scrivi_e_chiudi(fd, tutto_insieme(byte))) errore_scrittura(percorso, codice);
}

pagina_in_scrittura::pagina_in_scrittura(const fs::path& percorso, percorso_scelto chi, std::string_view contenuto)
    : pagina_in_scrittura(percorso, chi, tutto_insieme(contenuto)) {}

pagina_in_scrittura::pagina_in_scrittura(const fs::path& percorso, percorso_scelto chi, contenuto_a_pezzi contenuto)
    : mostrato_(percorso),
      destinazione_(chi == percorso_scelto::dall_utente ? segui_link(percorso) : percorso),
      chi_(chi),
      contenuto_(std::move(contenuto)) {
    std::error_code ec;
    const fs::file_status tipo = fs::symlink_status(destinazione_, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) _errore_scrittura(mostrato_, testo::causa_errore(ec));
    const bool esiste = fs::exists(tipo);
    if (fs::is_directory(tipo)) errore_scrittura(mostrato_, EISDIR);
    // Un dispositivo o una FIFO: per l'utente si scrive sul posto, il programma si ferma.
    if (esiste && !fs::is_regular_file(tipo) && !fs::is_symlink(tipo)) {
        if (chi == percorso_scelto::dal_programma)
            _errore_scrittura(mostrato_, "non è un file regolare; nulla è stato scritto");
        return;
    }
    // Il provvisorio nella stessa cartella, così la rinomina non cambia file system.
    const fs::path cartella = destinazione_.parent_path();
    int fd = -1;
    fs::path provvisorio;
    for (int tentativo = 0; fd < 0; ++tentativo) {
        provvisorio = cartella / _nome_provvisorio(".html");
        const auto blocco = blocca_pulizia();
        fd = crea_esclusivo(provvisorio);
        if (fd >= 0) {
            provvisorio_ = provvisorio;
            pulizia_ = aggiungi_pulizia([provvisorio] {
                std::error_code ignorato;
                fs::remove(provvisorio, ignorato);
            });
        }
        if (fd < 0 && errno == EEXIST && tentativo < 100) continue;
        if (fd < 0 && fs::is_regular_file(tipo) && cartella_non_scrivibile(errno)) return;
        if (fd < 0) errore_scrittura(mostrato_, errno);
    }
    if (fs::is_regular_file(tipo)) copia_permessi(fd, destinazione_);
    int codice = 0;
    try {
        codice = scrivi_e_chiudi(fd, contenuto_);
    } catch (...) {
        togli_provvisorio();
        throw;
    }
    if (codice) {
        togli_provvisorio();
        errore_scrittura(mostrato_, codice);
    }
}

void pagina_in_scrittura::togli_provvisorio() {
    if (!provvisorio_) return;
    const auto blocco = blocca_pulizia();
    std::error_code ignorato;
    fs::remove(*provvisorio_, ignorato);
    provvisorio_.reset();
    togli_pulizia(pulizia_);
}

pagina_in_scrittura::~pagina_in_scrittura() { togli_provvisorio(); }

void pagina_in_scrittura::conferma() {
    if (provvisorio_) {
        const auto blocco = blocca_pulizia();
        if (const std::error_code errore = sostituisci(*provvisorio_, destinazione_))
            _errore_scrittura(mostrato_, testo::causa_errore(errore));
        provvisorio_.reset();
        togli_pulizia(pulizia_);
        return;
    }
    const int fd = apri_sul_posto(destinazione_, chi_);
    if (fd < 0) {
        if (errno == EINVAL) _errore_scrittura(mostrato_, "non è un file regolare; nulla è stato scritto");
        errore_scrittura(mostrato_, errno);
    }
    if (const int codice = scrivi_e_chiudi(fd, contenuto_)) errore_scrittura(mostrato_, codice);
}

}  // namespace globoscatti::mappa
