#include "geo_paesi/paesi.hpp"

namespace globoscatti::geo_paesi {

paese_trovato trova_paese(double, double, double) { return {}; }
std::string bandiera_emoji(std::optional<std::string_view>) { return {}; }

}  // namespace globoscatti::geo_paesi
