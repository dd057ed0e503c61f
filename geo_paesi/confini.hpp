// Confini dei paesi: il file GeoJSON compresso installato col programma, letto
// una volta alla prima ricerca e tenuto in memoria con le scatole già calcolate.
// Interno alla componente geo_paesi: fuori si usa soltanto paesi.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "indice.hpp"

namespace globoscatti::geo_paesi {

// (longitudine, latitudine) in gradi decimali.
using posizione = std::array<double, 2>;

// Longitudine minima, latitudine minima, longitudine massima, latitudine massima.
using scatola = std::array<double, 4>;

struct anello {
    std::vector<posizione> posizioni;
    // Vuoto se l'anello è ben fatto; altrimenti il motivo per cui la prova del
    // raggio fallisce quando lo percorre (posizione che non è di due numeri,
    // buco senza posizioni). Il caricamento guarda soltanto l'anello esterno.
    std::string difetto;
    friend bool operator==(const anello&, const anello&) = default;
};

struct poligono {
    std::vector<anello> anelli;  // prima il contorno esterno, poi i buchi
    scatola bbox;                // del solo contorno esterno
    friend bool operator==(const poligono&, const poligono&) = default;
};

struct paese_confini {
    std::optional<std::string> cc;
    std::optional<std::string> nome;
    std::vector<poligono> poligoni;
    scatola bbox;  // contiene tutte le scatole dei poligoni
    friend bool operator==(const paese_confini&, const paese_confini&) = default;
};

// I paesi nell'ordine del file e l'indice che ne accelera la ricerca.
struct dati_paesi {
    std::vector<paese_confini> paesi;
    indice_confini indice;
};

// Cartella delle risorse, assoluta, fissata all'avvio: quella installata
// accanto al prefisso dell'eseguibile, altrimenti la cartella dell'eseguibile.
extern const std::filesystem::path _cartella_script;
extern const std::filesystem::path _percorso_dati;

// Byte leggibili che le letture del testo JSON vogliono dopo la sua fine.
inline constexpr std::size_t SPAZIO_DOPO_IL_TESTO = 64;

// Lettura completa del testo JSON di un file dei confini (lungo `lunghezza`,
// seguito da almeno SPAZIO_DOPO_IL_TESTO byte leggibili): l'albero
// intero del documento, poi i paesi di "features" nell'ordine del file, letti
// su due thread. Regge ogni forma del file, anche anelli con difetti, e dà il
// motivo di ogni errore: del JSON, o del primo elemento sbagliato, come
// leggendoli in ordine.
std::vector<paese_confini> _leggi_paesi_completo(const char* testo, std::size_t lunghezza);

// Legge un file dei confini. Nessun valore se il file non esiste; un'eccezione
// col motivo per ogni altro problema (gzip, UTF-8, JSON, membri, poligoni).
std::optional<dati_paesi> _carica_paesi_da(const std::filesystem::path& percorso);

// I dati della cache, caricati da _percorso_dati alla prima chiamata. Un file
// mancante lascia in cache l'insieme vuoto; un errore si propaga e non lascia nulla.
const dati_paesi& _carica_paesi();

// Solo per le prove: svuota la cache e fa leggere a _carica_paesi un altro file.
void _carica_paesi_da_ora_in_poi(const std::filesystem::path& percorso);

}  // namespace globoscatti::geo_paesi
