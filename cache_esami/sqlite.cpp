/*
 * Opens a SQLite database, runs prepared statements and transactions on it, and turns SQLite error
 * codes into exceptions. Running time is bounded: each step restarts a clock held by the
 * connection, and a progress callback interrupts work that passes the limit. Statements and
 * transactions keep a reference to their connection, so it must outlive them. A statement is
 * bound, stepped, read by column, then reset before reuse.
 */
#include "sqlite.hpp"

#include <sqlite3.h>

#include <chrono>

namespace globoscatti::cache_esami {
namespace {

// Keeps the low byte, which is the primary code: SQLITE_IOERR_READ, 266, becomes 10, SQLITE_IOERR.
[[noreturn]] void fallisci(sqlite3* db, int codice) {
    throw errore_sqlite(codice & 0xff, db ? sqlite3_errmsg(db) : sqlite3_errstr(codice));
}

void controlla(sqlite3* db, int codice) {
    if (codice != SQLITE_OK) fallisci(db, codice);
}

std::int64_t adesso_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Ogni quante istruzioni della macchina di SQLite si guarda l'orologio.
constexpr int ISTRUZIONI_FRA_CONTROLLI = 10'000;

}  // namespace

errore_sqlite::errore_sqlite(int codice_, const std::string& messaggio)
    : std::runtime_error("SQLite: " + messaggio), codice(codice_) {}

// The limit is widened to 64 bits before multiplying: the default 30,000 ms gives 30,000,000,000
// ns, too large for a 32-bit int.
connessione::connessione(const std::filesystem::path& file, int attesa_ms, int limite_ms)
    : limite_ns_(std::int64_t(limite_ms) * 1'000'000) {
    // Niente mutex di SQLite: ogni connessione è usata da un thread alla volta.
    const int modo = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
#if defined(_WIN32)
    // SQLite vuole il nome in UTF-8.
    const std::u8string u8 = file.u8string();
    const std::string nome(u8.begin(), u8.end());
#else
    const std::string& nome = file.native();
#endif
    const int codice = sqlite3_open_v2(nome.c_str(), &db_, modo, nullptr);
    if (codice != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails. Its message must be copied before
        // closing, and closing is done here because a throwing constructor skips the destructor.
        const errore_sqlite errore(codice & 0xff, db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(codice));
        sqlite3_close(db_);
        throw errore;
    }
    sqlite3_extended_result_codes(db_, 0);
    sqlite3_busy_timeout(db_, attesa_ms);
    for (const int opzione : {SQLITE_DBCONFIG_ENABLE_TRIGGER, SQLITE_DBCONFIG_ENABLE_VIEW,
                              SQLITE_DBCONFIG_TRUSTED_SCHEMA})
        sqlite3_db_config(db_, opzione, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    inizia_passo();
    sqlite3_progress_handler(db_, ISTRUZIONI_FRA_CONTROLLI, &connessione::troppo_lavoro, this);
}

int connessione::troppo_lavoro(void* questa) {
    const auto* c = static_cast<const connessione*>(questa);
    return adesso_ns() - c->inizio_ns_ > c->limite_ns_ ? 1 : 0;
}

void connessione::inizia_passo() { inizio_ns_ = adesso_ns(); }

connessione::~connessione() { sqlite3_close_v2(db_); }

void connessione::esegui(const char* sql) {
    inizia_passo();
    controlla(db_, sqlite3_exec(db_, sql, nullptr, nullptr, nullptr));
}

void connessione::svuota() {
    controlla(db_, sqlite3_db_config(db_, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr));
    // Clears the reset flag on leaving, even if VACUUM throws; left on, a later VACUUM on this
    // connection would wipe the database again.
    struct rimetti {
        sqlite3* db;
        ~rimetti() { sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr); }
    } dopo{db_};
    esegui("VACUUM");
}

std::int64_t connessione::intero(const char* sql) {
    istruzione s(*this, sql);
    // No row gives 0, just like a stored 0 or NULL.
    return s.passo() ? s.intero(0) : 0;
}

istruzione::istruzione(connessione& c, const char* sql) : connessione_(c) {
    c.inizia_passo();
    controlla(c.db(), sqlite3_prepare_v2(c.db(), sql, -1, &s_, nullptr));
}

istruzione::~istruzione() { sqlite3_finalize(s_); }

void istruzione::lega(int i, std::int64_t valore) {
    controlla(connessione_.db(), sqlite3_bind_int64(s_, i, valore));
}

void istruzione::lega(int i, std::string_view byte) {
    controlla(connessione_.db(), sqlite3_bind_blob64(s_, i, byte.data(), byte.size(), SQLITE_TRANSIENT));
}

void istruzione::lega_testo(int i, const std::optional<std::string>& testo) {
    if (!testo) return lega_nullo(i);
    controlla(connessione_.db(),
              sqlite3_bind_text64(s_, i, testo->data(), testo->size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void istruzione::lega_nullo(int i) { controlla(connessione_.db(), sqlite3_bind_null(s_, i)); }

bool istruzione::passo() {
    // The limit covers one step, not the whole query: reading many rows may take longer in total.
    connessione_.inizia_passo();
    const int codice = sqlite3_step(s_);
    if (codice == SQLITE_ROW) return true;
    if (codice == SQLITE_DONE) return false;
    fallisci(connessione_.db(), codice);
}

void istruzione::azzera() {
    // Reset repeats the error of the last step, already thrown by passo, so its result is ignored.
    // It keeps the bindings, hence the separate clear.
    sqlite3_reset(s_);
    sqlite3_clear_bindings(s_);
}

bool istruzione::nulla(int colonna) const { return sqlite3_column_type(s_, colonna) == SQLITE_NULL; }

std::int64_t istruzione::intero(int colonna) const { return sqlite3_column_int64(s_, colonna); }

std::string istruzione::byte(int colonna) const {
    const void* dati = sqlite3_column_blob(s_, colonna);
    const int lunghezza = sqlite3_column_bytes(s_, colonna);
    // The pointer is null both for NULL and for a zero-length BLOB; nulla tells them apart.
    if (!dati) return {};
    return std::string(static_cast<const char*>(dati), static_cast<std::size_t>(lunghezza));
}

transazione::transazione(connessione& c) : connessione_(c) { c.esegui("BEGIN IMMEDIATE"); }

transazione::~transazione() {
    if (!aperta_) return;
    connessione_.inizia_passo();
    // Calls SQLite directly because esegui can throw, and an exception leaving a destructor ends
    // the program.
    sqlite3_exec(connessione_.db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void transazione::conferma() {
    // If COMMIT fails, aperta_ stays true and the destructor rolls back.
    connessione_.esegui("COMMIT");
    aperta_ = false;
}

}  // namespace globoscatti::cache_esami
