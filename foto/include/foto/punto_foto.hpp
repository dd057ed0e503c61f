// Dati semplici di un'analisi: la data-ora della fotocamera (con il suo intero
// ordinato), il record di una foto, il conteggio dei paesi, i viaggi e il
// risultato completo. Nessun'altra intestazione del progetto: tutte le
// componenti leggono da qui.
#pragma once

#include <compare>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace globoscatti::foto {

// Ora locale della fotocamera al secondo, senza fuso orario.
struct data_ora {
    int anno = 1;
    int mese = 1;
    int giorno = 1;
    int ora = 0;
    int minuto = 0;
    int secondo = 0;

    friend auto operator<=>(const data_ora&, const data_ora&) = default;
};

// La data-ora in un intero che ne tiene l'ordine, AAAAMMGGhhmmss: così la
// scrivono la cache degli esami e la pagina.
inline std::int64_t data_impaccata(const data_ora& d) {
    return ((((std::int64_t(d.anno) * 100 + d.mese) * 100 + d.giorno) * 100 + d.ora) * 100 + d.minuto) * 100 +
           d.secondo;
}
inline data_ora data_spacchettata(std::int64_t n) {
    data_ora d;
    d.secondo = int(n % 100), n /= 100;
    d.minuto = int(n % 100), n /= 100;
    d.ora = int(n % 100), n /= 100;
    d.giorno = int(n % 100), n /= 100;
    d.mese = int(n % 100), n /= 100;
    d.anno = int(n);
    return d;
}

// Il giorno come si mostra: "gg/mm/aaaa", indipendente dal locale.
std::string data_gg_mm_aaaa(const data_ora& d);

// Dove sta l'anteprima (JPEG) di una foto nel deposito delle anteprime: dal
// byte inizio, lunga lunghezza byte.
struct anteprima {
    std::uint64_t inizio = 0;
    std::uint64_t lunghezza = 0;
};

// Il file che tiene le anteprime finite (foto/deposito_anteprime.hpp).
class deposito_anteprime;

// Una foto con posizione GPS esaminata senza errori.
struct punto_foto {
    double lat = 0.0;
    double lon = 0.0;
    std::string nome;                       // nome del file, senza cartella
    std::optional<std::string> data;        // data da mostrare
    std::optional<data_ora> data_dt;        // data come valore, se leggibile
    anteprima miniatura;                    // nel deposito del risultato
    std::optional<std::string> paese_cc;
    std::optional<std::string> paese_nome;
    // Il file della foto, assoluto, nella forma del sistema; vuoto se non noto.
    // Un testo e non un std::filesystem::path, che tiene anche l'elenco dei suoi
    // segmenti: con centomila record sarebbero decine di MB.
    std::filesystem::path::string_type file;
};

struct voce_paese {
    std::optional<std::string> nome;
    std::int64_t conteggio = 0;
};

// Dal codice del paese alla sua voce, nell'ordine in cui ogni codice è stato
// incontrato la prima volta; le voci non vengono mai spostate né tolte.
using conteggio_paesi = std::vector<std::pair<std::string, voce_paese>>;

struct viaggio {
    data_ora inizio;
    data_ora fine;
    std::int64_t num_foto = 0;
    std::int64_t km = 0;
    conteggio_paesi paesi;
};

// Un file candidato il cui esame è fallito: nome del file e messaggio.
using errore_foto = std::pair<std::string, std::string>;

struct risultato_analisi {
    std::vector<punto_foto> punti;
    std::shared_ptr<deposito_anteprime> anteprime;  // le miniature dei punti
    std::int64_t totale_foto = 0;
    std::int64_t senza_gps = 0;
    std::vector<errore_foto> errori;
    conteggio_paesi paesi;
    double percentuale_mondo = 0.0;
    std::vector<viaggio> viaggi;
    std::int64_t km_totali = 0;
    // Ciò che l'analisi finisce mentre il risultato si usa (la cache degli
    // esami si chiude): l'ultima copia del risultato, sparendo, lo aspetta.
    std::shared_ptr<void> chiusura_cache;
};

}  // namespace globoscatti::foto
