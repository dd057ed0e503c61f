// Riconoscimento del paese sul file vero: quota di città reali riconosciute
// (a caso, vicino ai confini, sulle coste, entro 5 km da un confine di terra)
// e di punti di mare e di lago (mare aperto, mari chiusi, al largo delle coste,
// laghi) con l'elenco degli errori, tempo di caricamento del file e velocità della
// ricerca, con l'indice e con le due passate lineari. Il paese atteso è quello
// secondo ISO 3166-1, come nel file dei confini; la quota sul paese scritto da
// GeoNames (che nelle aree contese dà il paese che le amministra) è accanto.
// Uso: bench_paesi [città.tsv [mare.tsv]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "interni.hpp"

using namespace globoscatti::geo_paesi;
using orologio = std::chrono::steady_clock;

namespace {

// A point of either sample, on land or at sea. Where no country is expected the code must be "-",
// because valuta compares it as text with the result of the search.
struct citta {
    std::string gruppo, cc, cc_iso, nome;  // cc da GeoNames, cc_iso secondo ISO 3166-1
    double lat, lon;
};

// Reads tab-separated lines in the order gruppo, cc, cc_iso, lat, lon, nome, skipping empty ones
// and those starting with "#". An unreadable file throws, and so does a coordinate that std::stod
// cannot convert.
std::vector<citta> leggi_campione(const std::string& percorso) {
    std::ifstream file(percorso);
    if (!file) throw std::runtime_error("campione non leggibile: " + percorso);
    std::vector<citta> elenco;
    std::string riga;
    while (std::getline(file, riga)) {
        if (riga.empty() || riga[0] == '#') continue;
        std::istringstream campi(riga);
        citta c;
        std::string lat, lon;
        std::getline(campi, c.gruppo, '\t');
        std::getline(campi, c.cc, '\t');
        std::getline(campi, c.cc_iso, '\t');
        std::getline(campi, lat, '\t');
        std::getline(campi, lon, '\t');
        // The name comes last and runs to the end of the line, so it may itself contain tabs.
        std::getline(campi, c.nome);
        c.lat = std::stod(lat);
        c.lon = std::stod(lon);
        elenco.push_back(c);
    }
    return elenco;
}

// Takes the vector by value, so sorting leaves the caller's order alone: main still reads
// caricamenti[0] as the first load afterwards. It needs at least one value; with 15 it returns the
// eighth, with an even number the upper of the two middle ones.
double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times each search on its own for the median and the 99th percentile, and the whole loop for the
// searches per second. The loop time also holds the clock readings and the storing of the times,
// so the rate is somewhat lower than the single times suggest.
template <typename F>
void misura_ricerca(const char* nome, const std::vector<std::pair<double, double>>& punti, F&& cerca) {
    std::vector<double> tempi;
    tempi.reserve(punti.size());
    std::size_t trovati = 0;
    const auto inizio = orologio::now();
    for (const auto& [lat, lon] : punti) {
        const auto t0 = orologio::now();
        trovati += cerca(lat, lon).cc.has_value();
        tempi.push_back(std::chrono::duration<double, std::nano>(orologio::now() - t0).count());
    }
    const double secondi = std::chrono::duration<double>(orologio::now() - inizio).count();
    // The lambda sorts tempi while the arguments are being evaluated, in an order the language
    // leaves open; this is harmless because mediana works on its own copy. With 90000 points the
    // 99th percentile is element 89100.
    std::printf("  %-34s %10.0f ricerche/s, mediana %7.0f ns, 99%% sotto %7.0f ns (%zu con paese)\n", nome,
                punti.size() / secondi, mediana(tempi),
                [&] { std::sort(tempi.begin(), tempi.end()); return tempi[tempi.size() * 99 / 100]; }(), trovati);
}

// Per gruppo, la quota di punti col paese atteso secondo ISO 3166-1 e secondo
// GeoNames, gli errori più frequenti e l'elenco di tutti.
void valuta(const dati_paesi& dati, const std::vector<citta>& campione) {
    struct conti {
        int iso = 0, geonames = 0, totale = 0;
    };
    std::map<std::string, conti> per_gruppo;
    std::map<std::string, int> errori, cambiate;
    std::vector<std::string> elenco_errori, elenco_cambiate;
    auto riga_di = [](const citta& c, const std::string& atteso, const std::string& trovato) {
        char riga[256];
        // Only the fixed columns go through the buffer, where snprintf would cut anything too
        // long; the name is appended afterwards as a string and keeps its full length.
        std::snprintf(riga, sizeof riga, "    %-8s %s -> %-2s  %9.5f %10.5f  ", c.gruppo.c_str(), atteso.c_str(),
                      trovato.c_str(), c.lat, c.lon);
        return riga + c.nome;
    };
    for (const citta& c : campione) {
        // A search without a country becomes "-", the same mark the samples use, so a correct
        // "nothing here" at sea counts as a hit. The 0.3 is the value the speed tests in main pass
        // too: change them together, or precision and speed describe different searches.
        const std::string trovato = _trova_paese_in(dati, c.lat, c.lon, 0.3).cc.value_or("-");
        conti& g = per_gruppo[c.gruppo];
        ++g.totale;
        g.geonames += trovato == c.cc;
        // Lists the points where the two sources disagree, whether or not the search was right.
        // With cc AA, cc_iso BB and BB found, the point is listed here, raises iso but not
        // geonames, and is no error.
        if (c.cc_iso != c.cc) {
            ++cambiate[c.cc + " -> " + c.cc_iso];
            elenco_cambiate.push_back(riga_di(c, c.cc + " -> " + c.cc_iso + ", trovato", trovato));
        }
        if (trovato == c.cc_iso) {
            ++g.iso;
        } else {
            ++errori[c.cc_iso + " -> " + trovato];
            elenco_errori.push_back(riga_di(c, c.cc_iso, trovato));
        }
    }
    if (!elenco_cambiate.empty()) {
        std::printf("  paese atteso secondo ISO 3166-1 (tools/dati/aree_contese.mjs) invece che GeoNames in %zu punti:",
                    elenco_cambiate.size());
        for (const auto& [coppia, n] : cambiate) std::printf(" %s x%d;", coppia.c_str(), n);
        std::printf("\n  (GeoNames vi scrive il paese che le amministra; gruppo, GeoNames -> ISO, paese trovato, lat, lon)\n");
        for (const std::string& riga : elenco_cambiate) std::printf("%s\n", riga.c_str());
    }
    std::printf("  %-8s %-24s %s\n", "gruppo", "secondo ISO 3166-1", "secondo GeoNames");
    // Sums counts rather than averaging percentages, so large groups weigh more: 9 of 10 and 50 of
    // 100 give 59 of 110, that is 53.64 %.
    conti tutte;
    for (const auto& [gruppo, g] : per_gruppo) {
        std::printf("  %-8s %5d su %5d  %6.2f %%   %5d su %5d  %6.2f %%\n", gruppo.c_str(), g.iso, g.totale,
                    100.0 * g.iso / g.totale, g.geonames, g.totale, 100.0 * g.geonames / g.totale);
        tutte.iso += g.iso;
        tutte.geonames += g.geonames;
        tutte.totale += g.totale;
    }
    std::printf("  %-8s %5d su %5d  %6.2f %%   %5d su %5d  %6.2f %%\n", "tutti", tutte.iso, tutte.totale,
                100.0 * tutte.iso / tutte.totale, tutte.geonames, tutte.totale, 100.0 * tutte.geonames / tutte.totale);
    std::vector<std::pair<int, std::string>> ordinati;
    // The negated count makes an ascending sort put the most frequent pairs first, with ties in
    // alphabetical order; printing turns the sign back.
    for (const auto& [coppia, n] : errori) ordinati.push_back({-n, coppia});
    std::sort(ordinati.begin(), ordinati.end());
    std::printf("  errori più frequenti secondo ISO 3166-1 (atteso -> trovato):");
    for (std::size_t i = 0; i < std::min<std::size_t>(ordinati.size(), 15); ++i)
        std::printf(" %s x%d;", ordinati[i].second.c_str(), -ordinati[i].first);
    std::printf("\n  tutti gli errori (gruppo, atteso -> trovato, lat, lon, nome):\n");
    for (const std::string& riga : elenco_errori) std::printf("%s\n", riga.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string percorso_campione = argc > 1 ? argv[1] : GLOBOSCATTI_CAMPIONE_CITTA;
    const std::string percorso_mare = argc > 2 ? argv[2] : GLOBOSCATTI_CAMPIONE_MARE;

    // Caricamento: lettura, gzip, JSON, scatole e indice.
    std::vector<double> caricamenti;
    // The time is taken while dati is still alive, so freeing it is not measured. Each pass loads
    // the file from scratch.
    for (int i = 0; i < 15; ++i) {
        const auto t0 = orologio::now();
        const auto dati = _carica_paesi_da(_percorso_dati);
        caricamenti.push_back(std::chrono::duration<double, std::milli>(orologio::now() - t0).count());
        if (!dati) throw std::runtime_error("manca " + _percorso_dati.string());
    }
    // The copy used by everything below. It is dereferenced without a test because the loop above
    // has already thrown if the file was missing.
    const dati_paesi dati = *_carica_paesi_da(_percorso_dati);
    std::size_t poligoni = 0, posizioni = 0;
    // A polygon is counted at its first ring, while the positions of all its rings are added: one
    // with three rings adds 1 to poligoni and three sizes to posizioni.
    for (const paese_confini& p : dati.paesi)
        for (const poligono& q : p.poligoni)
            for (const anello& a : q.anelli) poligoni += (&a == &q.anelli[0]), posizioni += a.posizioni.size();
    std::printf("File %s: %ju byte, %zu paesi, %zu poligoni, %zu posizioni\n", _percorso_dati.c_str(),
                std::uintmax_t(std::filesystem::file_size(_percorso_dati)), dati.paesi.size(), poligoni, posizioni);
    // Il primo caricamento è quello del programma vero, una volta per processo:
    // trova la memoria ancora tutta da chiedere al sistema.
    std::printf("Caricamento: mediana %.1f ms, minimo %.1f ms, primo del processo %.1f ms (obiettivo sotto 50 ms)\n",
                mediana(caricamenti), *std::min_element(caricamenti.begin(), caricamenti.end()), caricamenti[0]);
    std::vector<double> indici;
    // Rebuilds just the index from countries already in memory, to show its share of the loading
    // time above.
    for (int i = 0; i < 15; ++i) {
        const auto t0 = orologio::now();
        const indice_confini indice = _costruisci_indice(dati.paesi);
        indici.push_back(std::chrono::duration<double, std::milli>(orologio::now() - t0).count());
    }
    std::printf("  di cui l'indice: mediana %.1f ms\n\n", mediana(indici));

    const std::vector<citta> campione = leggi_campione(percorso_campione);
    const std::vector<citta> mare = leggi_campione(percorso_mare);
    std::printf("Precisione sulle città di GeoNames (%s)\n", percorso_campione.c_str());
    valuta(dati, campione);
    std::printf("  (obiettivo almeno 99,7 %% su tutte, vicino ai confini almeno 99,5 %%)\n\n");
    std::printf("Precisione in mare e nei laghi (%s; \"-\" è nessun paese)\n", percorso_mare.c_str());
    valuta(dati, mare);
    std::printf("  (obiettivo: nessun paese in largo, oceano e chiuso; il paese della costa in riva, del lago in lago)\n\n");

    // Velocità: sulle città e su punti uniformi del globo.
    std::vector<std::pair<double, double>> sulle_citta, in_mare, uniformi;
    std::map<std::string, std::vector<std::pair<double, double>>> per_gruppo;
    // Whole samples are repeated, not single points, so consecutive searches keep moving from
    // place to place as in the file. The sea points are also split by group, to time each kind of
    // water separately.
    for (int giro = 0; giro < 20; ++giro) {
        for (const citta& c : campione) sulle_citta.push_back({c.lat, c.lon});
        for (const citta& c : mare) {
            in_mare.push_back({c.lat, c.lon});
            per_gruppo[c.gruppo].push_back({c.lat, c.lon});
        }
    }
    // The fixed seed gives the same points at every run with the same standard library, so times
    // can be compared between runs.
    std::mt19937_64 caso(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Uniform in degrees, not in area: the bands near the poles get as many points as equally tall
    // ones at the equator. A draw of 0.25 gives latitude -45, one of 0.75 gives longitude 90.
    for (int i = 0; i < 90000; ++i) uniformi.push_back({-90 + 180 * u(caso), -180 + 360 * u(caso)});
    // The two lambdas give both searches the same form for misura_ricerca; the linear one receives
    // the countries without the index.
    auto con_indice = [&](double lat, double lon) { return _trova_paese_in(dati, lat, lon, 0.3); };
    auto lineare = [&](double lat, double lon) { return _trova_paese_lineare(dati.paesi, lat, lon, 0.3); };
    std::printf("Ricerca (obiettivo: mediana sotto 2 us)\n");
    // Each pair of rows uses the same points, so besides the speed the "con paese" counts can be
    // compared: a difference means the two searches disagree somewhere.
    misura_ricerca("città, con l'indice", sulle_citta, con_indice);
    misura_ricerca("città, due passate lineari", sulle_citta, lineare);
    misura_ricerca("mare e laghi, con l'indice", in_mare, con_indice);
    misura_ricerca("mare e laghi, due passate lineari", in_mare, lineare);
    for (const auto& [gruppo, punti] : per_gruppo)
        misura_ricerca(("  " + gruppo + ", con l'indice").c_str(), punti, con_indice);
    misura_ricerca("uniformi sul globo, con l'indice", uniformi, con_indice);
    misura_ricerca("uniformi sul globo, lineari", uniformi, lineare);
    return 0;
}
