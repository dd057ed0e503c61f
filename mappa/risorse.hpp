// Le librerie web della pagina (Leaflet e Leaflet.markercluster, JS e CSS),
// compilate nel programma da third_party/ e scritte in linea in ogni pagina.
#pragma once

#include <string_view>

namespace globoscatti::mappa {

extern const std::string_view LEAFLET_JS;
extern const std::string_view LEAFLET_CSS;
extern const std::string_view MARKERCLUSTER_JS;
extern const std::string_view MARKERCLUSTER_CSS;
extern const std::string_view MARKERCLUSTER_DEFAULT_CSS;

}  // namespace globoscatti::mappa
