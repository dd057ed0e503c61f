#include "geo_paesi/paesi.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "interni.hpp"
#include "testo/ascii.hpp"

namespace globoscatti::geo_paesi {

namespace {

constexpr double MARGINE = 0.01;
constexpr char32_t BASE_INDICATORI = 127462;  // U+1F1E6, la lettera A

bool in_scatola_allargata(double lon, double lat, const scatola& b) {
    return b[0] - MARGINE <= lon && lon <= b[2] + MARGINE && b[1] - MARGINE <= lat && lat <= b[3] + MARGINE;
}

paese_trovato risposta(const paese_confini& p) { return {p.cc, p.nome}; }

// La passata di vicinanza misura fino al lato più vicino del poligono, che non
// è mai più vicino della sua scatola: un poligono con la scatola oltre la
// soglia, o non più vicina del migliore trovato, non può vincere.
bool vale_la_pena(double distanza_scatola, double soglia, const paese_confini* migliore, double distanza_migliore) {
    return distanza_scatola <= soglia && (!migliore || distanza_scatola < distanza_migliore);
}

void aggiungi_utf8(std::string& testo, char32_t c) {
    testo += char(0xF0 | (c >> 18));
    testo += char(0x80 | ((c >> 12) & 0x3F));
    testo += char(0x80 | ((c >> 6) & 0x3F));
    testo += char(0x80 | (c & 0x3F));
}

}  // namespace

bool _punto_in_anello(double x, double y, const anello& a) {
    if (!a.difetto.empty()) throw std::runtime_error(a.difetto);
    const std::size_t n = a.posizioni.size();
    if (n == 0) throw std::runtime_error("un anello non ha posizioni");
    bool dentro = false;
    auto [x1, y1] = a.posizioni[0];
    for (std::size_t i = 1; i <= n; ++i) {
        const auto [x2, y2] = a.posizioni[i % n];
        if (_lato_incrociato(x, y, x1, y1, x2, y2)) dentro = !dentro;
        x1 = x2;
        y1 = y2;
    }
    return dentro;
}

bool _punto_in_poligono(double x, double y, const std::vector<anello>& anelli) {
    if (!_punto_in_anello(x, y, anelli.at(0))) return false;
    for (std::size_t i = 1; i < anelli.size(); ++i) {
        if (_punto_in_anello(x, y, anelli[i])) return false;
    }
    return true;
}

double _distanza_da_bbox(double lon, double lat, const scatola& b) {
    // Il più grande dei tre valori; un NaN resta NaN (std::fmax lo scarterebbe).
    auto scarto = [](double sotto, double sopra) {
        return std::isnan(sotto) || std::isnan(sopra) ? sotto + sopra : std::max({sotto, 0.0, sopra});
    };
    const double dx = scarto(b[0] - lon, lon - b[2]);
    const double dy = scarto(b[1] - lat, lat - b[3]);
    return std::sqrt(dx * dx + dy * dy);
}

double _distanza_dal_lato(double x, double y, double x1, double y1, double x2, double y2) {
    const double dx = x2 - x1, dy = y2 - y1;
    const double l2 = dx * dx + dy * dy;
    const double t = l2 > 0.0 ? std::clamp(((x - x1) * dx + (y - y1) * dy) / l2, 0.0, 1.0) : 0.0;
    const double ex = x1 + t * dx - x, ey = y1 + t * dy - y;
    return std::sqrt(ex * ex + ey * ey);
}

double _distanza_dall_anello(double x, double y, const anello& a) {
    if (!a.difetto.empty()) throw std::runtime_error(a.difetto);
    const std::size_t n = a.posizioni.size();
    if (n == 0) throw std::runtime_error("un anello non ha posizioni");
    double migliore = INFINITY;
    for (std::size_t k = 0; k < n; ++k) {
        const auto [x1, y1] = a.posizioni[k];
        const auto [x2, y2] = a.posizioni[(k + 1) % n];
        migliore = std::min(migliore, _distanza_dal_lato(x, y, x1, y1, x2, y2));
    }
    return migliore;
}

double _distanza_dal_poligono(double lon, double lat, const std::vector<anello>& anelli) {
    double migliore = INFINITY;
    for (const anello& a : anelli) migliore = std::min(migliore, _distanza_dall_anello(lon, lat, a));
    return migliore;
}

paese_trovato _trova_paese_lineare(const std::vector<paese_confini>& paesi, double lat, double lon,
                                   double soglia_vicinanza) {
    for (const paese_confini& paese : paesi) {
        if (!in_scatola_allargata(lon, lat, paese.bbox)) continue;
        for (const poligono& p : paese.poligoni) {
            if (in_scatola_allargata(lon, lat, p.bbox) && _punto_in_poligono(lon, lat, p.anelli)) return risposta(paese);
        }
    }
    const paese_confini* migliore = nullptr;
    double distanza_migliore = 0.0;
    for (const paese_confini& paese : paesi) {
        for (const poligono& p : paese.poligoni) {
            if (!vale_la_pena(_distanza_da_bbox(lon, lat, p.bbox), soglia_vicinanza, migliore, distanza_migliore))
                continue;
            const double d = _distanza_dal_poligono(lon, lat, p.anelli);
            if (d <= soglia_vicinanza && (!migliore || d < distanza_migliore)) {
                migliore = &paese;
                distanza_migliore = d;
            }
        }
    }
    return migliore ? risposta(*migliore) : paese_trovato{};
}

paese_trovato _trova_paese_in(const dati_paesi& dati, double lat, double lon, double soglia_vicinanza) {
    if (dati.paesi.empty()) return {};
    // L'indice elenca per ogni cella tutti i poligoni con la scatola allargata
    // che può contenere il punto e tutti quelli entro RAGGIO_INDICE, nell'ordine
    // del file. Basta: la scatola di un paese contiene quelle dei suoi poligoni,
    // e un poligono fuori dall'elenco non passerebbe né l'una né l'altra prova.
    const auto candidati = soglia_vicinanza <= RAGGIO_INDICE ? _candidati(dati.indice, lon, lat) : std::nullopt;
    if (!candidati) return _trova_paese_lineare(dati.paesi, lat, lon, soglia_vicinanza);
    for (const std::uint32_t g : *candidati) {
        const poligono_indicizzato& pi = dati.indice.poligoni[g];
        if (!in_scatola_allargata(lon, lat, pi.bbox)) continue;
        const paese_confini& paese = dati.paesi[pi.paese];
        if (_punto_in_poligono_a_fasce(lon, lat, paese.poligoni[pi.poligono], pi)) return risposta(paese);
    }
    const paese_confini* migliore = nullptr;
    double distanza_migliore = 0.0;
    for (const std::uint32_t g : *candidati) {
        const poligono_indicizzato& pi = dati.indice.poligoni[g];
        if (!vale_la_pena(_distanza_da_bbox(lon, lat, pi.bbox), soglia_vicinanza, migliore, distanza_migliore))
            continue;
        const double raggio = migliore ? std::min(distanza_migliore, soglia_vicinanza) : soglia_vicinanza;
        const poligono& p = dati.paesi[pi.paese].poligoni[pi.poligono];
        const double d = _distanza_dal_poligono_a_celle(lon, lat, p, pi, raggio);
        if (d <= soglia_vicinanza && (!migliore || d < distanza_migliore)) {
            migliore = &dati.paesi[pi.paese];
            distanza_migliore = d;
        }
    }
    return migliore ? risposta(*migliore) : paese_trovato{};
}

paese_trovato trova_paese(double lat, double lon, double soglia_vicinanza) {
    return _trova_paese_in(_carica_paesi(), lat, lon, soglia_vicinanza);
}

// Bastano le lettere da A a Z: un testo di due byte che non sono due lettere
// ASCII (anche un solo carattere di due byte) dà il testo vuoto.
std::string bandiera_emoji(std::optional<std::string_view> codice_iso2) {
    if (!codice_iso2 || codice_iso2->size() != 2) return {};
    std::string bandiera;
    for (const char c : *codice_iso2) {
        const char maiuscola = testo::maiuscola_ascii(c);
        if (maiuscola < 'A' || maiuscola > 'Z') return {};
        aggiungi_utf8(bandiera, BASE_INDICATORI + char32_t(maiuscola - 'A'));
    }
    return bandiera;
}

}  // namespace globoscatti::geo_paesi
