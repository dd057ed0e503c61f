// Un involucro sottile dell'API C di SQLite: la connessione e l'istruzione
// preparata si chiudono da sé, e ogni errore diventa un'eccezione con il codice
// e il messaggio di SQLite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace globoscatti::cache_esami {

struct errore_sqlite : std::runtime_error {
    int codice;  // il codice primario di SQLite (SQLITE_BUSY, SQLITE_CORRUPT...)
    errore_sqlite(int codice, const std::string& messaggio);
};

// Una connessione a un database su file, in lettura e scrittura, creato se
// manca. Attesa massima per un blocco di un'altra connessione: `attesa_ms`.
// Il database può venire da chiunque abbia scritto nel file: trigger e viste
// non si eseguono, lo schema non chiama funzioni con effetti, e ogni passo di
// un'istruzione che lavora più di `limite_ms` si interrompe (SQLITE_INTERRUPT).
class connessione {
public:
    connessione(const std::filesystem::path& file, int attesa_ms, int limite_ms = LIMITE_PASSO_MS);
    ~connessione();
    connessione(const connessione&) = delete;
    connessione& operator=(const connessione&) = delete;

    // Esegue una o più istruzioni senza risultato.
    void esegui(const char* sql);
    // Il primo valore intero della prima riga (per le PRAGMA).
    std::int64_t intero(const char* sql);
    // Toglie tutto: tabelle, indici, viste e trigger, qualunque nome abbiano.
    void svuota();
    sqlite3* db() const { return db_; }

    static constexpr int LIMITE_PASSO_MS = 30'000;
    // Da qui riparte il conto del lavoro del passo.
    void inizia_passo();

private:
    static int troppo_lavoro(void* questa);

    sqlite3* db_ = nullptr;
    std::int64_t limite_ns_;
    std::int64_t inizio_ns_ = 0;
};

// Un'istruzione preparata; i parametri contano da 1, le colonne da 0.
class istruzione {
public:
    istruzione(connessione& c, const char* sql);
    ~istruzione();
    istruzione(const istruzione&) = delete;
    istruzione& operator=(const istruzione&) = delete;

    void lega(int i, std::int64_t valore);
    void lega(int i, std::string_view byte);  // come BLOB, copiato
    void lega_testo(int i, const std::optional<std::string>& testo);  // assente: NULL
    void lega_nullo(int i);

    // Avanza di una riga: vero se ce n'è una, falso a fine risultato.
    bool passo();
    // Pronta per un'altra esecuzione, con i parametri azzerati.
    void azzera();

    bool nulla(int colonna) const;
    std::int64_t intero(int colonna) const;
    std::string byte(int colonna) const;  // BLOB o testo

private:
    connessione& connessione_;
    sqlite3_stmt* s_ = nullptr;
};

// Una transazione di scrittura presa subito (BEGIN IMMEDIATE): senza commit
// esplicito si annulla alla distruzione.
class transazione {
public:
    explicit transazione(connessione& c);
    ~transazione();
    transazione(const transazione&) = delete;
    transazione& operator=(const transazione&) = delete;
    void conferma();

private:
    connessione& connessione_;
    bool aperta_ = true;
};

}  // namespace globoscatti::cache_esami
