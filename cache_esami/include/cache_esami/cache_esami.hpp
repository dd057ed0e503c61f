// La cache degli esami: per ogni file l'esito del suo esame (nessuna posizione,
// oppure posizione, data e anteprima JPEG) ricordato fra un'analisi e l'altra in
// un database SQLite, con la chiave percorso assoluto + identità del file.
// Non è mai d'intralcio: se il database non si apre, è rovinato, resta bloccato
// da un'altra analisi oltre l'attesa o il disco è pieno, la cache si spegne per
// il resto dell'analisi senza dire nulla, e l'analisi va avanti senza.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foto/punto_foto.hpp"
#include "cache_esami/identita_file.hpp"

namespace globoscatti::cache_esami {

class connessione;
class istruzione;
struct gruppo_scritture;
class scrittore_cache;

// Ciò che l'esame riuscito di un file ha dato.
struct esito_ricordato {
    std::optional<std::pair<double, double>> posizione;  // (lat, lon)
    std::optional<foto::data_ora> data_dt;
    std::optional<std::string> data;
    std::string miniatura;  // i byte del JPEG; vuota senza posizione
};

inline constexpr const char* NOME_FILE_CACHE = "esami.sqlite3";

// Oltre, un esito letto dal database non è credibile e non vale: un'anteprima
// di 320 × 320 pixel sta in qualche decina di KB, una data in una riga.
inline constexpr std::size_t MASSIMO_BYTE_MINIATURA = std::size_t(1) << 20;
inline constexpr std::size_t MASSIMO_BYTE_TESTO_DATA = 4096;

struct regole_cache {
    // Il testo che dice quale esame ha prodotto gli esiti: se cambia, tutti gli
    // esiti ricordati si cancellano.
    std::string versione;
    std::int64_t giorni_senza_uso = 180;               // poi un esito si cancella
    std::uint64_t byte_massimi = std::uint64_t(2) << 30;  // oltre, via i meno usati di recente
    int attesa_blocco_ms = 2000;                        // poi la cache si spegne
};

// I metodi si chiamano da un solo thread alla volta. Le scritture vanno nel
// database su un thread della cache, con una connessione sua: chi ricorda non
// aspetta il disco, se non quando lo scrittore resta indietro di più di un
// gruppo. Nessun metodo lancia eccezioni.
class cache_esami {
public:
    // Apre o crea il database nella cartella (creata accessibile al solo utente).
    cache_esami(const std::filesystem::path& cartella, regole_cache regole);
    ~cache_esami();
    cache_esami(const cache_esami&) = delete;
    cache_esami& operator=(const cache_esami&) = delete;

    // Falso se la cache non si è aperta o si è spenta.
    bool attiva() const;

    // L'esito ricordato per il percorso (assoluto), se l'identità è la stessa di
    // quando fu ricordato e l'esito è credibile (una posizione sulla Terra, una
    // data vera, un'anteprima JPEG entro MASSIMO_BYTE_MINIATURA); un esito di
    // un'identità diversa o non credibile si cancella, e il file si riesamina. Se il
    // database era vuoto all'apertura, nessuna ricerca lo legge né trova nulla.
    std::optional<esito_ricordato> cerca(const std::filesystem::path& percorso,
                                         const identita_file& identita);

    // Ricorda l'esito del file, se l'identità era la stessa prima e dopo l'esame.
    // Un file modificato negli ultimi secondi non si ricorda: su un disco con i
    // tempi al secondo una seconda scrittura nello stesso secondo, della stessa
    // dimensione, non cambierebbe l'identità. Le scritture si raccolgono e vanno
    // nel database a gruppi, in transazioni brevi, sul thread della cache.
    void ricorda(const std::filesystem::path& percorso, const identita_file& identita,
                 esito_ricordato esito);

    // Dimentica i file sotto la cartella (assoluta) che non sono fra i presenti
    // (anche relativi alla cartella di lavoro): l'anteprima di una foto
    // cancellata non resta nella cache.
    // I presenti sono `numero`, e `presente(i)` dà l'i-esimo: chi li tiene in
    // una forma compatta non deve farne un elenco di percorsi.
    void dimentica_assenti(const std::filesystem::path& cartella, std::size_t numero,
                           const std::function<std::filesystem::path(std::size_t)>& presente);
    void dimentica_assenti(const std::filesystem::path& cartella,
                           const std::vector<std::filesystem::path>& presenti);

    // Aspetta che tutto sia scritto, cancella gli esiti scaduti e quelli oltre il limite
    // di spazio (i meno usati di recente per primi) e chiude il database. Poi la
    // cache non è più attiva. Il distruttore lo fa se non è stato fatto.
    void concludi();

private:
    void apri();
    void prepara_schema();
    bool aperta();
    std::optional<esito_ricordato> trova(const std::filesystem::path& percorso, const identita_file& identita);
    void consegna_se_pieno();
    void consegna();
    void sfoltisci();
    void spegni(const std::exception* causa);
    template <typename F>
    void protetto(F&& f);

    std::filesystem::path file_;
    regole_cache regole_;
    std::unique_ptr<connessione> db_;  // le letture, sul thread del chiamante
    std::unique_ptr<istruzione> cerca_;
    bool vuota_ = false;  // il database non aveva esiti all'apertura
    std::unique_ptr<gruppo_scritture> gruppo_;  // ciò che il chiamante raccoglie
    std::unique_ptr<scrittore_cache> scrittore_;  // c'è finché la cache è aperta
};

}  // namespace globoscatti::cache_esami
