#include "cache_esami/cache_esami.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <sqlite3.h>

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "cache_esami/cartella_cache.hpp"
#include "cache_esami/sqlite.hpp"

namespace globoscatti::cache_esami {
namespace fs = std::filesystem;
namespace {

// La forma delle tabelle: si alza quando cambia, e il database si rifà.
constexpr std::int64_t VERSIONE_SCHEMA = 1;

// Le scritture in sospeso vanno nel database oltre questi limiti.
constexpr std::size_t VOCI_PER_GRUPPO = 256;
constexpr std::size_t BYTE_PER_GRUPPO = std::size_t(16) << 20;

// Un esito ricordato si rinfresca (ultimo uso) al più una volta al giorno.
constexpr std::int64_t SECONDI_GIORNO = 24 * 60 * 60;

// Sotto questa distanza dall'ora attuale la modifica di un file è troppo
// recente per fidarsi della sua identità.
constexpr std::int64_t NS_MODIFICA_RECENTE = 2'000'000'000;

constexpr const char* SCHEMA = R"(
CREATE TABLE versione(testo TEXT NOT NULL);
CREATE TABLE esami(
    percorso BLOB PRIMARY KEY,
    dimensione INTEGER NOT NULL,
    modifica_ns INTEGER NOT NULL,
    cambio_ns INTEGER NOT NULL,
    dispositivo INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    lat INTEGER,
    lon INTEGER,
    data_dt INTEGER,
    data TEXT,
    usato INTEGER NOT NULL,
    byte INTEGER NOT NULL,
    miniatura BLOB NOT NULL
);
CREATE INDEX esami_per_uso ON esami(usato);
)";

// I byte del percorso così come il sistema lo tiene (su Windows UTF-16).
std::string chiave(const fs::path& percorso) {
    const auto& nativo = percorso.native();
    return std::string(reinterpret_cast<const char*>(nativo.data()),
                       nativo.size() * sizeof(fs::path::value_type));
}

// Le coordinate si tengono come bit del double: un REAL di SQLite non
// conserva NaN né lo zero negativo.
std::int64_t bit(double x) {
    std::int64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
double da_bit(std::int64_t b) {
    double x = 0;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// aaaammgghhmmss in un intero.
std::int64_t impacca(const analisi::data_ora& d) {
    return ((((std::int64_t(d.anno) * 100 + d.mese) * 100 + d.giorno) * 100 + d.ora) * 100 +
            d.minuto) * 100 + d.secondo;
}
analisi::data_ora spacchetta(std::int64_t n) {
    analisi::data_ora d;
    d.secondo = int(n % 100), n /= 100;
    d.minuto = int(n % 100), n /= 100;
    d.ora = int(n % 100), n /= 100;
    d.giorno = int(n % 100), n /= 100;
    d.mese = int(n % 100), n /= 100;
    d.anno = int(n);
    return d;
}

std::int64_t adesso_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
std::int64_t adesso_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Il file del database nasce leggibile dal solo utente; i file -wal e -shm
// di SQLite prendono gli stessi permessi.
bool crea_file_privato(const fs::path& file) {
#if defined(_WIN32)
    (void)file;
    return true;
#else
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#endif
}

void cancella_database(const fs::path& file) {
    std::error_code ec;
    for (const char* coda : {"", "-wal", "-shm"}) fs::remove(fs::path(file).concat(coda), ec);
}

// Il primo percorso dopo tutti quelli che cominciano con `prefisso`.
std::string oltre_il_prefisso(std::string prefisso) {
    while (!prefisso.empty() && static_cast<unsigned char>(prefisso.back()) == 0xff) prefisso.pop_back();
    if (!prefisso.empty()) prefisso.back() = static_cast<char>(prefisso.back() + 1);
    return prefisso;
}

}  // namespace

struct cache_esami::voce {
    std::string chiave;
    identita_file identita;
    esito_ricordato esito;
};

cache_esami::cache_esami(const fs::path& cartella, regole_cache regole)
    : file_(cartella / NOME_FILE_CACHE), regole_(std::move(regole)) {
    protetto([&] { apri(); });
}

cache_esami::~cache_esami() { concludi(); }

bool cache_esami::attiva() const { return db_ != nullptr; }

template <typename F>
void cache_esami::protetto(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        spegni(&e);
    } catch (...) {
        spegni(nullptr);
    }
}

// Chiude senza scrivere ciò che è in sospeso. Un database rovinato si cancella:
// la prossima analisi ne crea uno nuovo.
void cache_esami::spegni(const std::exception* causa) {
    cerca_.reset();
    db_.reset();
    da_scrivere_.clear();
    da_togliere_.clear();
    da_rinfrescare_.clear();
    byte_da_scrivere_ = 0;
    const auto* errore = dynamic_cast<const errore_sqlite*>(causa);
    if (errore && (errore->codice == SQLITE_CORRUPT || errore->codice == SQLITE_NOTADB))
        cancella_database(file_);
}

void cache_esami::apri() {
    if (!prepara_cartella_privata(file_.parent_path()) || !crea_file_privato(file_)) return;
    auto db = std::make_unique<connessione>(file_, regole_.attesa_blocco_ms);
    // Su un database nuovo, prima di ogni tabella: lo spazio liberato si rende
    // al disco con incremental_vacuum. (Su uno esistente chiederebbe la scrittura.)
    if (db->intero("PRAGMA page_count") == 0) db->esegui("PRAGMA auto_vacuum=INCREMENTAL");
    {
        istruzione modo(*db, "PRAGMA journal_mode=WAL");
        if (!modo.passo() || modo.byte(0) != "wal")
            throw errore_sqlite(SQLITE_CANTOPEN, "modo WAL non disponibile");
    }
    // Con WAL, NORMAL non perde la coerenza in un crollo; al più le ultime
    // transazioni. Il file WAL non resta più grande di 64 MiB.
    db->esegui("PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=67108864");
    db_ = std::move(db);
    prepara_schema();
    cerca_ = std::make_unique<istruzione>(
        *db_,
        "SELECT dimensione, modifica_ns, cambio_ns, dispositivo, inode, lat, lon, data_dt, data, "
        "usato, miniatura FROM esami WHERE percorso = ?1");
}

// Tabelle della forma attuale, con gli esiti della versione dell'esame attuale;
// altrimenti si rifanno vuote.
void cache_esami::prepara_schema() {
    auto aggiornato = [&] {
        if (db_->intero("PRAGMA user_version") != VERSIONE_SCHEMA) return false;
        istruzione v(*db_, "SELECT testo FROM versione");
        return v.passo() && v.byte(0) == regole_.versione;
    };
    if (aggiornato()) return;
    {
        transazione t(*db_);
        // Un'altra analisi può averlo appena fatto.
        if (aggiornato()) return;
        db_->esegui("DROP TABLE IF EXISTS esami; DROP TABLE IF EXISTS versione;");
        db_->esegui(SCHEMA);
        istruzione v(*db_, "INSERT INTO versione(testo) VALUES(?1)");
        v.lega_testo(1, regole_.versione);
        v.passo();
        db_->esegui(("PRAGMA user_version=" + std::to_string(VERSIONE_SCHEMA)).c_str());
        t.conferma();
    }
    db_->esegui("PRAGMA incremental_vacuum");
}

std::optional<esito_ricordato> cache_esami::cerca(const fs::path& percorso,
                                                  const identita_file& identita) {
    std::optional<esito_ricordato> trovato;
    protetto([&] {
        if (!db_) return;
        istruzione& s = *cerca_;
        const std::string k = chiave(percorso);
        s.lega(1, std::string_view(k));
        struct azzera_dopo {
            istruzione& s;
            ~azzera_dopo() { s.azzera(); }
        } azzera{s};
        if (!s.passo()) return;
        const identita_file ricordata{static_cast<std::uint64_t>(s.intero(0)), s.intero(1),
                                      s.intero(2), static_cast<std::uint64_t>(s.intero(3)),
                                      static_cast<std::uint64_t>(s.intero(4))};
        if (ricordata != identita) {
            da_togliere_.push_back(k);
            return;
        }
        esito_ricordato e;
        if (!s.nulla(5)) e.posizione = std::pair{da_bit(s.intero(5)), da_bit(s.intero(6))};
        if (!s.nulla(7)) e.data_dt = spacchetta(s.intero(7));
        if (!s.nulla(8)) e.data = s.byte(8);
        if (s.intero(9) < adesso_s() - SECONDI_GIORNO) da_rinfrescare_.push_back(k);
        e.miniatura = s.byte(10);
        trovato = std::move(e);
    });
    return trovato;
}

void cache_esami::ricorda(const fs::path& percorso, const identita_file& identita,
                          esito_ricordato esito) {
    protetto([&] {
        if (!db_) return;
        if (std::llabs(adesso_ns() - identita.modifica_ns) < NS_MODIFICA_RECENTE) return;
        byte_da_scrivere_ += esito.miniatura.size();
        da_scrivere_.push_back({chiave(percorso), identita, std::move(esito)});
        if (da_scrivere_.size() >= VOCI_PER_GRUPPO || byte_da_scrivere_ >= BYTE_PER_GRUPPO)
            scrivi_in_sospeso();
    });
}

// Tutto ciò che è in sospeso in una transazione breve, così due analisi
// insieme si alternano senza aspettarsi a lungo.
void cache_esami::scrivi_in_sospeso() {
    if (da_scrivere_.empty() && da_togliere_.empty() && da_rinfrescare_.empty()) return;
    transazione t(*db_);
    {
        istruzione togli(*db_, "DELETE FROM esami WHERE percorso = ?1");
        for (const std::string& k : da_togliere_) {
            togli.lega(1, std::string_view(k));
            togli.passo();
            togli.azzera();
        }
    }
    const std::int64_t ora = adesso_s();
    {
        istruzione rinfresca(*db_, "UPDATE esami SET usato = ?1 WHERE percorso = ?2");
        for (const std::string& k : da_rinfrescare_) {
            rinfresca.lega(1, ora);
            rinfresca.lega(2, std::string_view(k));
            rinfresca.passo();
            rinfresca.azzera();
        }
    }
    {
        istruzione scrivi(
            *db_,
            "INSERT OR REPLACE INTO esami(percorso, dimensione, modifica_ns, cambio_ns, dispositivo, "
            "inode, lat, lon, data_dt, data, usato, byte, miniatura) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
        for (const voce& v : da_scrivere_) {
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
            if (v.esito.data_dt) scrivi.lega(9, impacca(*v.esito.data_dt));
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
    da_togliere_.clear();
    da_rinfrescare_.clear();
    da_scrivere_.clear();
    byte_da_scrivere_ = 0;
}

void cache_esami::dimentica_assenti(const fs::path& cartella, const std::vector<fs::path>& presenti) {
    dimentica_assenti(cartella, presenti.size(), [&presenti](std::size_t i) { return presenti[i]; });
}

void cache_esami::dimentica_assenti(const fs::path& cartella, std::size_t numero,
                                    const std::function<fs::path(std::size_t)>& presente) {
    protetto([&] {
        if (!db_) return;
        std::unordered_set<std::string> tenuti;
        // Un percorso assoluto alla volta: con centomila foto un elenco di
        // percorsi assoluti (ognuno con i suoi segmenti) costerebbe più di 100 MB.
        std::error_code ec;
        for (std::size_t i = 0; i < numero; ++i) tenuti.insert(chiave(fs::absolute(presente(i), ec)));
        std::string prefisso = chiave(cartella / "");
        istruzione s(*db_, "SELECT percorso FROM esami WHERE percorso >= ?1 AND percorso < ?2");
        s.lega(1, std::string_view(prefisso));
        s.lega(2, std::string_view(oltre_il_prefisso(prefisso)));
        while (s.passo())
            if (std::string k = s.byte(0); !tenuti.count(k)) da_togliere_.push_back(std::move(k));
    });
}

// Via gli esiti non usati da troppo tempo, poi, se il database supera il
// limite, i meno usati di recente finché non ci sta; lo spazio si rende al disco.
void cache_esami::sfoltisci() {
    {
        transazione t(*db_);
        istruzione scaduti(*db_, "DELETE FROM esami WHERE usato < ?1");
        scaduti.lega(1, adesso_s() - regole_.giorni_senza_uso * SECONDI_GIORNO);
        scaduti.passo();
        const std::int64_t pagina = db_->intero("PRAGMA page_size");
        const std::int64_t usati =
            (db_->intero("PRAGMA page_count") - db_->intero("PRAGMA freelist_count")) * pagina;
        std::int64_t eccesso = usati - static_cast<std::int64_t>(regole_.byte_massimi);
        if (eccesso > 0) {
            std::vector<std::int64_t> vecchi;
            {
                istruzione s(*db_, "SELECT rowid, byte FROM esami ORDER BY usato, rowid");
                while (eccesso > 0 && s.passo()) {
                    vecchi.push_back(s.intero(0));
                    eccesso -= s.intero(1);
                }
            }
            istruzione togli(*db_, "DELETE FROM esami WHERE rowid = ?1");
            for (const std::int64_t r : vecchi) {
                togli.lega(1, r);
                togli.passo();
                togli.azzera();
            }
        }
        t.conferma();
    }
    if (db_->intero("PRAGMA freelist_count") > 0) db_->esegui("PRAGMA incremental_vacuum");
}

void cache_esami::concludi() {
    protetto([&] {
        if (!db_) return;
        scrivi_in_sospeso();
        sfoltisci();
        cerca_.reset();
        db_.reset();
    });
}

}  // namespace globoscatti::cache_esami
