// Riconoscimento del paese: in quale paese cade una posizione (dai confini
// installati col programma) e la bandiera di un codice ISO 3166-1 alpha-2.
// Il volto pubblico della componente: gli interni stanno in interni.hpp.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace globoscatti::geo_paesi
