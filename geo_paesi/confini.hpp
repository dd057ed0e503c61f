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

#include "geo_paesi/indice.hpp"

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
};

struct poligono {
    std::vector<anello> anelli;  // prima il contorno esterno, poi i buchi
    scatola bbox;                // del solo contorno esterno
};

struct paese_confini {
    std::optional<std::string> cc;
    std::optional<std::string> nome;
    std::vector<poligono> poligoni;
    scatola bbox;  // contiene tutte le scatole dei poligoni
};

// I paesi nell'ordine del file e l'indice che ne accelera la ricerca.
struct dati_paesi {
    std::vector<paese_confini> paesi;
    indice_confini indice;
};

// Cartella delle risorse, assoluta, fissata all'avvio: quella installata
// accanto al prefisso dell'eseguibile, altrimenti la cartella dell'eseguibile.
extern const std::filesystem::path _CARTELLA_SCRIPT;
extern const std::filesystem::path _PERCORSO_DATI;

// Legge un file dei confini. Nessun valore se il file non esiste; un'eccezione
// col motivo per ogni altro problema (gzip, UTF-8, JSON, membri, poligoni).
std::optional<dati_paesi> _carica_paesi_da(const std::filesystem::path& percorso);

// I dati della cache, caricati da _PERCORSO_DATI alla prima chiamata. Un file
// mancante lascia in cache l'insieme vuoto; un errore si propaga e non lascia nulla.
const dati_paesi& _carica_paesi();

// Solo per le prove: svuota la cache e fa leggere a _carica_paesi un altro file.
void _carica_paesi_da_ora_in_poi(const std::filesystem::path& percorso);

}  // namespace globoscatti::geo_paesi
