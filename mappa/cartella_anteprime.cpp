/*
 * Builds a page's previews in a directory with a provisional name and swaps it with the definitive
 * one by renaming. scrivi queues files for a few threads, metti_al_posto waits for them and swaps
 * the directories, then conferma deletes the old one or rimetti_la_vecchia brings it back. mutex_
 * guards the queue and the first error, scritture_ keeps undoing apart from file writes, and the
 * cleanup lock covers the renames. A marker file tells the program's own directories from others
 * before they are replaced or deleted.
 */
#include "cartella_anteprime.hpp"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "analisi/analisi.hpp"
#include "mappa/file.hpp"
#include "mappa/pulizia.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"
#include "testo/thread.hpp"

namespace globoscatti::mappa {

namespace fs = std::filesystem;

namespace {

// Thread che scrivono i file, e file che possono aspettare in memoria.
constexpr std::size_t SCRITTORI = 4;
// Bounds the memory held by the queue: with 64 files waiting, scrivi blocks until a thread takes
// one.
constexpr std::size_t MASSIMO_IN_ATTESA = 64;

constexpr std::string_view TESTO_SEGNO =
    "Anteprime scritte da globoscatti per la pagina accanto a questa cartella.\n";

[[noreturn]] void errore_cartella(const fs::path& cartella, const std::string& causa) {
    throw std::runtime_error("cartella delle anteprime '" + testo::testo_utf8(cartella) + "': " + causa);
}

bool ha_il_segno(const fs::path& cartella) {
    std::error_code ec;
    // symlink_status does not follow links, so a link with the marker's name does not count as the
    // marker.
    return fs::is_regular_file(fs::symlink_status(cartella / analisi::NOME_SEGNO_ANTEPRIME, ec));
}

// La cartella definitiva com'è ora: assente, o una cartella che si può sostituire.
void controlla_definitiva(const fs::path& cartella) {
    std::error_code ec;
    const fs::file_status tipo = fs::symlink_status(cartella, ec);
    if (!fs::exists(tipo)) return;
    if (fs::is_symlink(tipo)) errore_cartella(cartella, "è un link simbolico; nulla è stato scritto");
    if (!fs::is_directory(tipo)) errore_cartella(cartella, "non è una cartella; nulla è stato scritto");
    // An empty directory is accepted without the marker, since replacing it loses no files.
    if (ha_il_segno(cartella) || fs::is_empty(cartella, ec)) return;
    errore_cartella(cartella, "esiste già e non contiene anteprime di globoscatti (manca il file " +
                                  std::string(analisi::NOME_SEGNO_ANTEPRIME) +
                                  "); nulla è stato scritto: spostala o dai alla pagina un altro nome");
}

// Le anteprime vecchie si cancellano su più thread: togliere un nome dalla
// cartella va uno alla volta, ma liberare il file, che costa di più, no. Ciò
// che resta (una sottocartella, un file che non si cancella) va con remove_all.
void cancella_in_parallelo(const fs::path& cartella) {
    // The names are gathered before deleting, so the directory is not changed while it is being
    // listed, and the threads can share the list without a lock.
    std::vector<fs::path::string_type> nomi;
    std::error_code ec;
    for (fs::directory_iterator it(cartella, ec), fine; !ec && it != fine; it.increment(ec))
        nomi.push_back(it->path().filename().native());
    // Se il sistema non dà altri thread (ulimit -u), i nomi dei thread mai
    // partiti restano a remove_all.
    for (std::thread& t : testo::avvia_thread(SCRITTORI, [&](std::size_t k) {
             std::error_code ignorato;
             // Each thread takes every fourth name from its own index: thread 1 removes 1, 5, 9
             // and so on, so no two threads get the same file.
             for (std::size_t i = k; i < nomi.size(); i += SCRITTORI) fs::remove(cartella / nomi[i], ignorato);
         }))
        t.join();
    fs::remove_all(cartella, ec);
}

void rinomina(const fs::path& da, const fs::path& a) {
    std::error_code ec;
    fs::rename(da, a, ec);
    if (ec) errore_cartella(a, testo::causa_errore(ec));
}

}  // namespace

void togli_cartella_non_usata(const fs::path& cartella) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(cartella, ec)) || !ha_il_segno(cartella)) return;
    // Prima via il nome, in un colpo solo; poi il contenuto.
    const fs::path da_parte = cartella.parent_path() / _nome_provvisorio(".vecchie");
    {
        const auto blocco = blocca_pulizia();
        fs::rename(cartella, da_parte, ec);
    }
    // Runs outside the cleanup lock, which is needed just for the rename; if that failed, the
    // directory stays as it was.
    if (!ec) cancella_in_parallelo(da_parte);
}

#if defined(_WIN32)
void togli_provvisori_abbandonati(const fs::path&) {}
#else
namespace {

// Il processo del nome ".globoscatti-<pid>-<numero><suffisso>", se il nome è
// esattamente quello di un provvisorio del programma (numeri come li scrive
// std::to_string, senza zeri davanti).
std::optional<pid_t> processo_del_provvisorio(const std::string& nome, std::string& suffisso) {
    constexpr std::string_view INIZIO = ".globoscatti-";
    if (!nome.starts_with(INIZIO)) return std::nullopt;
    std::size_t i = INIZIO.size();
    auto numero = [&]() -> std::optional<long> {
        const std::size_t da = i;
        while (i < nome.size() && nome[i] >= '0' && nome[i] <= '9') ++i;
        const std::size_t n = i - da;
        // Nine digits at most fit in a long even where it has 32 bits, so std::stol cannot
        // overflow. A leading zero is refused, but a lone 0 passes, as the counter starts there.
        if (n == 0 || n > 9 || (n > 1 && nome[da] == '0')) return std::nullopt;
        return std::stol(nome.substr(da, n));
    };
    const std::optional<long> pid = numero();
    // The tests run left to right and move i: i++ steps over the hyphen, and the second numero()
    // leaves i at the suffix. ".globoscatti-123-4.html" gives 123 and ".html".
    if (!pid || *pid <= 0 || i >= nome.size() || nome[i++] != '-' || !numero()) return std::nullopt;
    suffisso = nome.substr(i);
    if (suffisso != ".html" && suffisso != ".anteprime" && suffisso != ".vecchie") return std::nullopt;
    return static_cast<pid_t>(*pid);
}

}  // namespace

void togli_provvisori_abbandonati(const fs::path& cartella) {
    std::error_code ec;
    for (fs::directory_iterator it(cartella, ec), fine; !ec && it != fine; it.increment(ec)) {
        std::string suffisso;
        const auto pid = processo_del_provvisorio(it->path().filename().string(), suffisso);
        // Signal 0 delivers nothing and just tests for the process. ESRCH alone means it is gone;
        // EPERM means it exists under another user, so its files stay.
        if (!pid || *pid == ::getpid() || ::kill(*pid, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        // lstat describes a link itself, not its target, so a link fails both type tests below and
        // is left alone.
        if (::lstat(it->path().c_str(), &info) != 0 || info.st_uid != ::geteuid()) continue;
        std::error_code ignorato;
        if (suffisso == ".html") {
            if (S_ISREG(info.st_mode)) fs::remove(it->path(), ignorato);
        } else if (S_ISDIR(info.st_mode) && (ha_il_segno(it->path()) || fs::is_empty(it->path(), ignorato))) {
            cancella_in_parallelo(it->path());
        }
    }
}
#endif

cartella_anteprime::cartella_anteprime(fs::path definitiva) : definitiva_(std::move(definitiva)) {
    const fs::path accanto = definitiva_.parent_path();
    std::error_code ec;
    fs::create_directories(accanto, ec);
    if (ec) errore_cartella(definitiva_, testo::causa_errore(ec));
    controlla_definitiva(definitiva_);
    // Held from before the directory is created until its removal is registered, so a cleanup that
    // takes this lock does not run between the two.
    const auto blocco = blocca_pulizia();
    for (int tentativo = 0;; ++tentativo) {
        nuova_ = accanto / _nome_provvisorio(".anteprime");
        if (fs::create_directory(nuova_, ec)) break;
        // create_directory returns false without an error when the directory already exists; then
        // another number is tried, up to a limit.
        if (ec || tentativo >= 100) errore_cartella(definitiva_, ec ? testo::causa_errore(ec) : "nome provvisorio già preso");
    }
    pulizia_ = aggiungi_pulizia([this] { disfa(); });
    _scrivi_file_nuovo(nuova_ / analisi::NOME_SEGNO_ANTEPRIME, TESTO_SEGNO);
}

cartella_anteprime::~cartella_anteprime() {
    // The threads are joined before the cleanup lock is taken and the members they use go away;
    // files still queued are discarded.
    ferma_scrittori();
    const auto blocco = blocca_pulizia();
    togli_pulizia(pulizia_);
    if (!confermata_) disfa();
}

void cartella_anteprime::scrivi(const std::string& nome_file, std::string byte) {
    std::unique_lock blocco(mutex_);
    if (errore_) std::rethrow_exception(errore_);
    // Quanti scrittori il sistema dà (ulimit -u), almeno uno.
    if (scrittori_.empty()) scrittori_ = testo::avvia_thread(SCRITTORI, [this](std::size_t) { scrittore(); }, true);
    // The wait ends even after a failed write, because the threads keep emptying the queue.
    cambiata_.wait(blocco, [&] { return da_scrivere_.size() < MASSIMO_IN_ATTESA; });
    da_scrivere_.emplace_back(nuova_ / testo::percorso_da_utf8(nome_file), std::move(byte));
    // One condition variable serves the writers, the caller waiting for room and
    // attendi_scritture; notify_one could wake the wrong one.
    cambiata_.notify_all();
}

void cartella_anteprime::scrittore() {
    std::unique_lock blocco(mutex_);
    for (;;) {
        cambiata_.wait(blocco, [&] { return fine_ || !da_scrivere_.empty(); });
        if (da_scrivere_.empty()) return;
        auto [percorso, byte] = std::move(da_scrivere_.front());
        da_scrivere_.pop_front();
        // Counted before the mutex is released: otherwise attendi_scritture could see an empty
        // queue and a zero count while this file is still unwritten.
        ++in_scrittura_;
        cambiata_.notify_all();
        blocco.unlock();
        std::exception_ptr errore;
        try {
            std::shared_lock scrittura(scritture_);
            // Tested under the shared lock: once disfa has set the flag, files taken from the
            // queue are skipped instead of being created in a directory being deleted.
            if (!disfatta_) _scrivi_file_nuovo(percorso, byte);
        } catch (...) {
            errore = std::current_exception();
        }
        blocco.lock();
        --in_scrittura_;
        // The first error is kept; later ones are often consequences of it.
        if (errore && !errore_) errore_ = errore;
        cambiata_.notify_all();
    }
}

void cartella_anteprime::attendi_scritture() {
    std::unique_lock blocco(mutex_);
    cambiata_.wait(blocco, [&] { return da_scrivere_.empty() && in_scrittura_ == 0; });
    if (errore_) std::rethrow_exception(errore_);
}

void cartella_anteprime::ferma_scrittori() {
    {
        const std::lock_guard blocco(mutex_);
        fine_ = true;
        da_scrivere_.clear();
    }
    cambiata_.notify_all();
    for (std::thread& t : scrittori_) t.join();
    scrittori_.clear();
}

void cartella_anteprime::metti_al_posto() {
    attendi_scritture();
    const auto blocco = blocca_pulizia();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(definitiva_, ec))) {
        const fs::path da_parte = definitiva_.parent_path() / _nome_provvisorio(".vecchie");
        rinomina(definitiva_, da_parte);
        vecchia_ = da_parte;
    }
    try {
        // Between the two renames the definitive name does not exist, so both happen under the
        // cleanup lock. If this one fails, the old directory gets its name back before the error
        // goes on.
        rinomina(nuova_, definitiva_);
    } catch (...) {
        if (vecchia_) fs::rename(*vecchia_, definitiva_, ec);
        vecchia_.reset();
        throw;
    }
    al_posto_ = true;
}

void cartella_anteprime::rimetti_la_vecchia() {
    const auto blocco = blocca_pulizia();
    disfa();
}

void cartella_anteprime::conferma() {
    const auto blocco = blocca_pulizia();
    if (vecchia_) cancella_in_parallelo(*vecchia_);
    vecchia_.reset();
    confermata_ = true;
    togli_pulizia(pulizia_);
}

void cartella_anteprime::disfa() {
    {
        // Waits for the writes in progress, which hold the lock shared. It is released at once, as
        // the flag alone stops the later ones.
        const std::unique_lock nessuna_scrittura(scritture_);
        disfatta_ = true;
    }
    std::error_code ignorato;
    if (al_posto_) {
        // The new directory must leave the definitive name before the old one can take it back.
        // Under its provisional name it is then deleted below, as when it was never put in place.
        fs::rename(definitiva_, nuova_, ignorato);
        if (vecchia_) fs::rename(*vecchia_, definitiva_, ignorato);
        vecchia_.reset();
        al_posto_ = false;
    }
    // remove_all non segue i link: cancella solo ciò che sta nella cartella.
    fs::remove_all(nuova_, ignorato);
}

}  // namespace globoscatti::mappa
