#include "cache_esami/cache_esami.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <string_view>
#include <system_error>

#include <sqlite3.h>

#include "cache_esami/cartella_cache.hpp"
#include "colonne.hpp"
#include "scrittore_cache.hpp"
#include "sqlite.hpp"

namespace globoscatti::cache_esami {
namespace fs = std::filesystem;
namespace {

// La forma delle tabelle: si alza quando cambia, e il database si rifà.
constexpr std::int64_t VERSIONE_SCHEMA = 1;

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

// La forma che le tabelle hanno appena fatte, come SQLite la tiene: ogni
// oggetto con il suo tipo, nome, tabella e testo.
std::string forma_dello_schema(connessione& db) {
    istruzione s(db, "SELECT type, name, tbl_name, ifnull(sql, '') FROM sqlite_master ORDER BY name, type");
    std::string forma;
    while (s.passo())
        for (int i = 0; i < 4; ++i) forma += s.byte(i) + '\0';
    return forma;
}

const std::string& forma_attesa() {
    static const std::string forma = [] {
        connessione memoria(":memory:", 0);
        memoria.esegui(SCHEMA);
        return forma_dello_schema(memoria);
    }();
    return forma;
}

bool data_valida(const foto::data_ora& d) {
    static constexpr int giorni[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (d.anno < 1 || d.anno > 9999 || d.mese < 1 || d.mese > 12 || d.giorno < 1 ||
        d.giorno > giorni[d.mese - 1] || d.ora < 0 || d.ora > 23 || d.minuto < 0 || d.minuto > 59 ||
        d.secondo < 0 || d.secondo > 59)
        return false;
    const bool bisestile = (d.anno % 4 == 0 && d.anno % 100 != 0) || d.anno % 400 == 0;
    return d.mese != 2 || d.giorno <= 28 || bisestile;
}

// Un esito che l'esame avrebbe potuto dare: una posizione sulla Terra con
// un'anteprima JPEG di dimensione credibile, oppure nessuna posizione e nessuna
// anteprima; una data vera. Il database è un file che altri possono aver toccato.
bool credibile(const esito_ricordato& e) {
    if (e.data_dt && !data_valida(*e.data_dt)) return false;
    if (e.data && e.data->size() > MASSIMO_BYTE_TESTO_DATA) return false;
    if (!e.posizione) return e.miniatura.empty();
    const auto [lat, lon] = *e.posizione;
    if (!(std::abs(lat) <= 90.0 && std::abs(lon) <= 180.0)) return false;
    return e.miniatura.size() >= 3 && e.miniatura.size() <= MASSIMO_BYTE_MINIATURA &&
           e.miniatura.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

// I byte del percorso così come il sistema lo tiene (su Windows UTF-16).
std::string chiave(const fs::path& percorso) {
    const auto& nativo = percorso.native();
    return std::string(reinterpret_cast<const char*>(nativo.data()),
                       nativo.size() * sizeof(fs::path::value_type));
}

std::int64_t adesso_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void cancella_database(const fs::path& file) {
    std::error_code ec;
    for (const char* coda : {"", "-wal", "-shm"}) fs::remove(fs::path(file).concat(coda), ec);
}

// Con WAL, NORMAL non perde la coerenza in un crollo; al più le ultime
// transazioni. Il file WAL non resta più grande di 64 MiB.
constexpr const char* IMPOSTAZIONI_CONNESSIONE = "PRAGMA synchronous=NORMAL; PRAGMA journal_size_limit=67108864";

// Il primo percorso dopo tutti quelli che cominciano con `prefisso`.
std::string oltre_il_prefisso(std::string prefisso) {
    while (!prefisso.empty() && static_cast<unsigned char>(prefisso.back()) == 0xff) prefisso.pop_back();
    if (!prefisso.empty()) prefisso.back() = static_cast<char>(prefisso.back() + 1);
    return prefisso;
}

}  // namespace

cache_esami::cache_esami(const fs::path& cartella, regole_cache regole)
    : file_(cartella / NOME_FILE_CACHE), regole_(std::move(regole)) {
    protetto([&] { apri(); });
}

cache_esami::~cache_esami() { concludi(); }

bool cache_esami::attiva() const { return scrittore_ && !scrittore_->fermo(); }

// Vera se la cache è aperta; un errore dello scrittore la spegne qui.
bool cache_esami::aperta() {
    if (!scrittore_) return false;
    scrittore_->controlla();
    return true;
}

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

// Chiude senza scrivere ciò che è in sospeso. Un database rovinato si cancella
// quando entrambe le connessioni sono chiuse: la prossima analisi ne crea uno nuovo.
void cache_esami::spegni(const std::exception* causa) {
    const auto* errore = dynamic_cast<const errore_sqlite*>(causa);
    const bool rovinato = errore && (errore->codice == SQLITE_CORRUPT || errore->codice == SQLITE_NOTADB);
    scrittore_.reset();
    gruppo_.reset();
    cerca_.reset();
    db_.reset();
    if (rovinato) cancella_database(file_);
}

void cache_esami::apri() {
    if (!prepara_cartella_privata(file_.parent_path()) || !prepara_database_privato(file_)) return;
    auto db = std::make_unique<connessione>(file_, regole_.attesa_blocco_ms);
    // Su un database nuovo, prima di ogni tabella: lo spazio liberato si rende
    // al disco con incremental_vacuum. (Su uno esistente chiederebbe la scrittura.)
    if (db->intero("PRAGMA page_count") == 0) db->esegui("PRAGMA auto_vacuum=INCREMENTAL");
    {
        istruzione modo(*db, "PRAGMA journal_mode=WAL");
        if (!modo.passo() || modo.byte(0) != "wal")
            throw errore_sqlite(SQLITE_CANTOPEN, "modo WAL non disponibile");
    }
    db->esegui(IMPOSTAZIONI_CONNESSIONE);
    db_ = std::move(db);
    prepara_schema();
    // Un'anteprima troppo grande non si legge nemmeno: length() di un BLOB non
    // ne carica il contenuto.
    const std::string cerca =
        "SELECT dimensione, modifica_ns, cambio_ns, dispositivo, inode, lat, lon, data_dt, data, "
        "usato, CASE WHEN length(miniatura) <= " + std::to_string(MASSIMO_BYTE_MINIATURA) +
        " THEN miniatura END FROM esami WHERE percorso = ?1";
    cerca_ = std::make_unique<istruzione>(*db_, cerca.c_str());
    vuota_ = db_->intero("SELECT EXISTS(SELECT 1 FROM esami)") == 0;
    auto per_scrivere = std::make_unique<connessione>(file_, regole_.attesa_blocco_ms);
    per_scrivere->esegui(IMPOSTAZIONI_CONNESSIONE);
    gruppo_ = std::make_unique<gruppo_scritture>();
    scrittore_ = std::make_unique<scrittore_cache>(std::move(per_scrivere), file_);
}

// Tabelle della forma attuale, con gli esiti della versione dell'esame attuale;
// altrimenti si rifanno vuote. Uno schema diverso (altre colonne, altri indici,
// viste, trigger) si toglie tutto, qualunque nome abbiano i suoi oggetti.
void cache_esami::prepara_schema() {
    auto stessa_forma = [&] { return forma_dello_schema(*db_) == forma_attesa(); };
    auto aggiornato = [&] {
        if (db_->intero("PRAGMA user_version") != VERSIONE_SCHEMA || !stessa_forma()) return false;
        istruzione v(*db_, "SELECT testo FROM versione");
        return v.passo() && v.byte(0) == regole_.versione;
    };
    if (aggiornato()) return;
    if (!stessa_forma()) {
        db_->svuota();
        db_->esegui("PRAGMA auto_vacuum=INCREMENTAL; VACUUM");
    }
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
        if (!aperta() || vuota_) return;
        trovato = trova(percorso, identita);
        consegna_se_pieno();
    });
    return trovato;
}

// La riga del percorso, se l'identità è la stessa; quella di un'identità
// diversa si toglie, e l'ultimo uso di più di un giorno fa si rinfresca.
std::optional<esito_ricordato> cache_esami::trova(const fs::path& percorso, const identita_file& identita) {
    istruzione& s = *cerca_;
    const std::string k = chiave(percorso);
    s.lega(1, std::string_view(k));
    struct azzera_dopo {
        istruzione& s;
        ~azzera_dopo() { s.azzera(); }
    } azzera{s};
    if (!s.passo()) return std::nullopt;
    const identita_file ricordata{static_cast<std::uint64_t>(s.intero(0)), s.intero(1), s.intero(2),
                                  static_cast<std::uint64_t>(s.intero(3)),
                                  static_cast<std::uint64_t>(s.intero(4))};
    if (ricordata != identita || s.nulla(5) != s.nulla(6) || s.nulla(10)) {
        gruppo_->togli(k);
        return std::nullopt;
    }
    esito_ricordato e;
    if (!s.nulla(5)) e.posizione = std::pair{da_bit(s.intero(5)), da_bit(s.intero(6))};
    if (!s.nulla(7)) e.data_dt = foto::data_spacchettata(s.intero(7));
    if (!s.nulla(8)) e.data = s.byte(8);
    e.miniatura = s.byte(10);
    if (!credibile(e)) {
        gruppo_->togli(k);
        return std::nullopt;
    }
    if (s.intero(9) < adesso_s() - SECONDI_GIORNO) gruppo_->rinfresca(k);
    return e;
}

void cache_esami::ricorda(const fs::path& percorso, const identita_file& identita,
                          esito_ricordato esito) {
    protetto([&] {
        if (!aperta()) return;
        if (std::llabs(adesso_ns() - identita.modifica_ns) < NS_MODIFICA_RECENTE) return;
        gruppo_->scrivi({chiave(percorso), identita, std::move(esito)});
        consegna_se_pieno();
    });
}

void cache_esami::consegna_se_pieno() {
    if (gruppo_->pieno()) consegna();
}

void cache_esami::consegna() {
    if (!gruppo_->vuoto()) scrittore_->consegna(std::exchange(*gruppo_, {}));
}

void cache_esami::dimentica_assenti(const fs::path& cartella, const std::vector<fs::path>& presenti) {
    dimentica_assenti(cartella, presenti.size(), [&presenti](std::size_t i) { return presenti[i]; });
}

void cache_esami::dimentica_assenti(const fs::path& cartella, std::size_t numero,
                                    const std::function<fs::path(std::size_t)>& presente) {
    protetto([&] {
        // Su un database vuoto all'apertura questa analisi ha scritto solo presenti.
        if (!aperta() || vuota_) return;
        // Un percorso assoluto alla volta, e dei presenti solo l'hash della
        // chiave, in un elenco ordinato: con centomila foto un elenco di percorsi
        // assoluti (ognuno con i suoi segmenti) costerebbe più di 100 MB, e un
        // insieme delle chiavi più di 10. Un assente con l'hash di un presente
        // (raro quanto due numeri a 64 bit uguali) resta solo fino alla scadenza.
        const std::hash<std::string_view> hash;
        std::vector<std::size_t> tenuti;
        tenuti.reserve(numero);
        std::error_code ec;
        for (std::size_t i = 0; i < numero; ++i) tenuti.push_back(hash(chiave(fs::absolute(presente(i), ec))));
        std::sort(tenuti.begin(), tenuti.end());
        std::string prefisso = chiave(cartella / "");
        istruzione s(*db_, "SELECT percorso FROM esami WHERE percorso >= ?1 AND percorso < ?2");
        s.lega(1, std::string_view(prefisso));
        s.lega(2, std::string_view(oltre_il_prefisso(prefisso)));
        while (s.passo())
            if (std::string k = s.byte(0); !std::binary_search(tenuti.begin(), tenuti.end(), hash(k))) {
                gruppo_->togli(std::move(k));
                consegna_se_pieno();
            }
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
        if (!aperta()) return;
        consegna();
        scrittore_->concludi();
        scrittore_.reset();
        gruppo_.reset();
        sfoltisci();
        cerca_.reset();
        db_.reset();
    });
}

}  // namespace globoscatti::cache_esami
