// Il pannello statistico della pagina: un frammento HTML autonomo (stile e
// markup, con due piccoli script di clic) con paesi, quota del mondo e viaggi.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foto/punto_foto.hpp"

namespace globoscatti::mappa {

// Le voci del conteggio per nome, confrontato punto di codice per punto di
// codice (un nome assente vale il testo vuoto); a nomi uguali resta l'ordine
// del conteggio. Nello stesso ordine stanno i gruppi della mappa.
std::vector<const foto::conteggio_paesi::value_type*> _paesi_per_nome(const foto::conteggio_paesi& paesi);

std::string _pannello_statistiche_html(const foto::conteggio_paesi& paesi, double percentuale_mondo,
                                       std::int64_t totale_foto_geolocalizzate,
                                       const std::vector<foto::viaggio>& viaggi = {},
                                       std::int64_t km_totali = 0);

}  // namespace globoscatti::mappa
