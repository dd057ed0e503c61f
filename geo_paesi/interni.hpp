// Interni della componente geo_paesi: le prove geometriche e le due ricerche,
// con l'indice e lineare. Li includono solo i sorgenti della componente e i
// suoi test; fuori si usa paesi.hpp.
#pragma once

#include <vector>

#include "geo_paesi/confini.hpp"
#include "geo_paesi/paesi.hpp"

namespace globoscatti::geo_paesi {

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
