// Interni della componente geo_paesi: le prove geometriche e le due ricerche,
// con l'indice e lineare. Li includono solo i sorgenti della componente e i
// suoi test; fuori si usa paesi.hpp.
#pragma once

#include <vector>

#include "confini.hpp"
#include "geo_paesi/paesi.hpp"

namespace globoscatti::geo_paesi {

// Prova del raggio verso x crescenti; fallisce su un anello difettoso o vuoto.
bool _punto_in_anello(double x, double y, const anello& a);
// Dentro il primo anello e fuori da tutti i buchi.
bool _punto_in_poligono(double x, double y, const std::vector<anello>& anelli);
// Distanza piana, in gradi, dal punto alla scatola; 0 dentro o sul bordo.
double _distanza_da_bbox(double lon, double lat, const scatola& bbox);
// Distanza piana, in gradi, dal punto al segmento da (x1, y1) a (x2, y2).
double _distanza_dal_lato(double x, double y, double x1, double y1, double x2, double y2);
// Distanza piana dal punto al lato più vicino dell'anello (l'ultimo torna al
// primo); fallisce come la prova del raggio su un anello difettoso o vuoto.
double _distanza_dall_anello(double x, double y, const anello& a);
// Distanza piana dal punto al lato più vicino di tutti gli anelli del
// poligono, buchi compresi.
double _distanza_dal_poligono(double lon, double lat, const std::vector<anello>& anelli);
// Le due passate lineari su tutti i paesi, senza indice: la ricerca con
// l'indice deve rispondere sempre come questa.
paese_trovato _trova_paese_lineare(const std::vector<paese_confini>& paesi, double lat, double lon,
                                   double soglia_vicinanza);
// La stessa ricerca sui dati dati, con l'indice quando serve a qualcosa.
paese_trovato _trova_paese_in(const dati_paesi& dati, double lat, double lon, double soglia_vicinanza);

}  // namespace globoscatti::geo_paesi
