// Riconoscimento del paese: in quale paese cade una posizione (dai confini
// installati col programma) e la bandiera di un codice ISO 3166-1 alpha-2.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geo_paesi/confini.hpp"

namespace globoscatti::geo_paesi {

inline constexpr int TOTALE_PAESI_MONDO = 195;

struct paese_trovato {
    std::optional<std::string> cc;
    std::optional<std::string> nome;
};

// Latitudine prima. Lancia un'eccezione se il file dei confini è danneggiato.
paese_trovato trova_paese(double lat, double lon, double soglia_vicinanza = 0.3);

// Due simboli indicatori regionali, oppure il testo vuoto.
std::string bandiera_emoji(std::optional<std::string_view> codice_iso2);

// Interni alla componente.

// Prova del raggio verso x crescenti; fallisce su un anello difettoso o vuoto.
bool _punto_in_anello(double x, double y, const anello& a);
// Dentro il primo anello e fuori da tutti i buchi.
bool _punto_in_poligono(double x, double y, const std::vector<anello>& anelli);
// Distanza piana, in gradi, dal punto alla scatola; 0 dentro o sul bordo.
double _distanza_da_bbox(double lon, double lat, const scatola& bbox);
// Le due passate lineari su tutti i paesi, senza indice: la ricerca con
// l'indice deve rispondere sempre come questa.
paese_trovato _trova_paese_lineare(const std::vector<paese_confini>& paesi, double lat, double lon,
                                   double soglia_vicinanza);
// La stessa ricerca sui dati dati, con l'indice quando serve a qualcosa.
paese_trovato _trova_paese_in(const dati_paesi& dati, double lat, double lon, double soglia_vicinanza);

}  // namespace globoscatti::geo_paesi
