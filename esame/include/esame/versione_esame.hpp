// Quale esame ha prodotto un esito: la cache degli esami tiene solo gli esiti
// della versione attuale, e li cancella tutti quando la versione cambia.
#pragma once

#include <string>

namespace globoscatti::esame {

// Si alza a ogni cambio che può cambiare l'esito dell'esame di un file: regole
// dei metadati (posizione, data), lato, qualità o impostazioni dell'encoder
// della miniatura (miniature.hpp), formati ammessi.
inline constexpr int VERSIONE_ESAME = 5;

// VERSIONE_ESAME con le versioni delle librerie che leggono le foto e fanno le
// miniature (libvips, Exiv2, libheif, libjpeg-turbo) e con il codice vettoriale di libvips,
// acceso o spento: anche questi cambiano i byte di un'anteprima.
std::string versione_esame();

}  // namespace globoscatti::esame
