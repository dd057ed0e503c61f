// Le librerie web della pagina (Leaflet e Leaflet.markercluster, JS e CSS, da
// third_party/) e lo script e lo stile della pagina stessa (pagina_mappa.js e
// pagina_mappa.css), compilati nel programma e scritti in linea in ogni pagina.
#pragma once

#include <string_view>

namespace globoscatti::mappa {

extern const std::string_view LEAFLET_JS;
extern const std::string_view LEAFLET_CSS;
extern const std::string_view MARKERCLUSTER_JS;
extern const std::string_view MARKERCLUSTER_CSS;
extern const std::string_view MARKERCLUSTER_DEFAULT_CSS;
extern const std::string_view PAGINA_JS;
extern const std::string_view PAGINA_CSS;
// I contorni semplificati dei paesi (tools/semplifica_confini.mjs sui dati dei
// confini), una riga di JavaScript che precede lo script della pagina.
extern const std::string_view CONTORNI_PAESI_JS;

}  // namespace globoscatti::mappa
