#include "scrittore_cache.hpp"

#include <string_view>
#include <system_error>
#include <utility>

#include <sqlite3.h>

#include "cache_esami/cartella_cache.hpp"
#include "colonne.hpp"

namespace globoscatti::cache_esami {
namespace {

// Un gruppo va consegnato oltre questi limiti.
constexpr std::size_t RIGHE_PER_GRUPPO = 256;
constexpr std::size_t BYTE_PER_GRUPPO = std::size_t(16) << 20;

// Tutto il gruppo in una transazione breve, così due analisi insieme si
// alternano senza aspettarsi a lungo.
void scrivi_gruppo(connessione& db, const gruppo_scritture& g) {
    transazione t(db);
    {
        istruzione togli(db, "DELETE FROM esami WHERE percorso = ?1");
        for (const std::string& k : g.da_togliere) {
            togli.lega(1, std::string_view(k));
            togli.passo();
            togli.azzera();
        }
    }
    const std::int64_t ora = adesso_s();
    {
        istruzione rinfresca(db, "UPDATE esami SET usato = ?1 WHERE percorso = ?2");
        for (const std::string& k : g.da_rinfrescare) {
            rinfresca.lega(1, ora);
            rinfresca.lega(2, std::string_view(k));
            rinfresca.passo();
            rinfresca.azzera();
        }
    }
    {
        istruzione scrivi(
            db,
            "INSERT OR REPLACE INTO esami(percorso, dimensione, modifica_ns, cambio_ns, dispositivo, "
            "inode, lat, lon, data_dt, data, usato, byte, miniatura) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
        for (const voce_da_scrivere& v : g.da_scrivere) {
            scrivi.lega(1, std::string_view(v.chiave));
            scrivi.lega(2, static_cast<std::int64_t>(v.identita.dimensione));
            scrivi.lega(3, v.identita.modifica_ns);
            scrivi.lega(4, v.identita.cambio_ns);
            scrivi.lega(5, static_cast<std::int64_t>(v.identita.dispositivo));
            scrivi.lega(6, static_cast<std::int64_t>(v.identita.inode));
            if (v.esito.posizione) {
                scrivi.lega(7, bit(v.esito.posizione->first));
                scrivi.lega(8, bit(v.esito.posizione->second));
            }
            if (v.esito.data_dt) scrivi.lega(9, foto::data_impaccata(*v.esito.data_dt));
            scrivi.lega_testo(10, v.esito.data);
            scrivi.lega(11, ora);
            // Lo spazio che la voce occupa, circa: per il limite di spazio.
            scrivi.lega(12, static_cast<std::int64_t>(v.chiave.size() + v.esito.miniatura.size() + 64));
            scrivi.lega(13, std::string_view(v.esito.miniatura));
            scrivi.passo();
            scrivi.azzera();
        }
    }
    t.conferma();
}

// Dopo un disco pieno il WAL tiene ancora le pagine della transazione
// annullata: le confermate vanno nel database e il file torna a zero, così
// lo spazio torna al disco anche se un'altra analisi tiene aperto il database.
void accorcia_wal(connessione& db) {
    try {
        db.esegui("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const errore_sqlite&) {
    }
}

}  // namespace

void gruppo_scritture::togli(std::string chiave) {
    // The size must be read before the move empties the string.
    byte += chiave.size();
    da_togliere.push_back(std::move(chiave));
}

void gruppo_scritture::rinfresca(std::string chiave) {
    byte += chiave.size();
    da_rinfrescare.push_back(std::move(chiave));
}

void gruppo_scritture::scrivi(voce_da_scrivere voce) {
    byte += voce.chiave.size() + voce.esito.miniatura.size();
    da_scrivere.push_back(std::move(voce));
}

bool gruppo_scritture::vuoto() const {
    return da_togliere.empty() && da_rinfrescare.empty() && da_scrivere.empty();
}

bool gruppo_scritture::pieno() const {
    // The three lists count together: 100 removals, 100 refreshes and 56 insertions make a full
    // group.
    return da_togliere.size() + da_rinfrescare.size() + da_scrivere.size() >= RIGHE_PER_GRUPPO ||
           byte >= BYTE_PER_GRUPPO;
}

scrittore_cache::scrittore_cache(std::unique_ptr<connessione> db, std::filesystem::path file)
    : db_(std::move(db)), file_(std::move(file)), thread_([this] { lavora(); }) {}

scrittore_cache::~scrittore_cache() {
    // After concludi the thread is already joined. Otherwise a group still in the slot is dropped,
    // while one being written is waited for.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> l(m_);
        scarta_ = true;
    }
    c_lavoro_.notify_one();
    thread_.join();
}

void scrittore_cache::lavora() {
    for (;;) {
        gruppo_scritture g;
        {
            std::unique_lock<std::mutex> l(m_);
            c_lavoro_.wait(l, [&] { return in_coda_ || basta_ || scarta_; });
            if (scarta_ || !in_coda_) break;
            g = std::move(*in_coda_);
            in_coda_.reset();
        }
        c_posto_.notify_one();
        try {
            // Il gruppo va nel WAL e poi nel database, dove andrà anche ciò
            // che il WAL tiene già.
            std::error_code ec;
            const std::uintmax_t wal = std::filesystem::file_size(std::filesystem::path(file_).concat("-wal"), ec);
            if (!spazio_per_scrivere(file_.parent_path(), 2 * g.byte + (ec ? 0 : wal)))
                throw errore_sqlite(SQLITE_FULL, "poco spazio libero sul disco della cache");
            scrivi_gruppo(*db_, g);
        } catch (const errore_sqlite& e) {
            if (e.codice == SQLITE_FULL) accorcia_wal(*db_);
            ferma();
            break;
        } catch (...) {
            ferma();
            break;
        }
    }
    // Chiusa qui, sul thread che l'ha usata.
    db_.reset();
}

// Dentro un catch: l'errore in corso ferma lo scrittore.
void scrittore_cache::ferma() {
    {
        std::lock_guard<std::mutex> l(m_);
        errore_ = std::current_exception();
        in_coda_.reset();
        fermo_.store(true, std::memory_order_release);
    }
    c_posto_.notify_one();
}

void scrittore_cache::consegna(gruppo_scritture gruppo) {
    {
        std::unique_lock<std::mutex> l(m_);
        c_posto_.wait(l, [&] { return !in_coda_ || fermo_.load(std::memory_order_relaxed); });
        // Once the thread has stopped nobody would empty the slot, so this throws instead of
        // queuing.
        controlla();
        in_coda_ = std::move(gruppo);
    }
    c_lavoro_.notify_one();
}

void scrittore_cache::controlla() const {
    if (fermo()) std::rethrow_exception(errore_);
}

bool scrittore_cache::fermo() const { return fermo_.load(std::memory_order_acquire); }

void scrittore_cache::concludi() {
    {
        std::lock_guard<std::mutex> l(m_);
        basta_ = true;
    }
    c_lavoro_.notify_one();
    // Call this once: a second join would throw. The check after it reports a failure in the last
    // group.
    thread_.join();
    controlla();
}

}  // namespace globoscatti::cache_esami
