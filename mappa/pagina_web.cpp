#include "mappa/pagina_web.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "mappa/html.hpp"
#include "mappa/risorse.hpp"
#include "testo/utf8.hpp"

namespace globoscatti::mappa {

const std::vector<colore_icona> COLORI_ICONE = {
    {"blue", "#38aadd"},      {"red", "#d63e2a"},        {"green", "#72b026"},
    {"purple", "#d252b9"},    {"orange", "#f69730"},     {"darkred", "#a23336"},
    {"cadetblue", "#436978"}, {"darkgreen", "#728224"},  {"pink", "#ff91ea"},
    {"darkblue", "#0067a3"},  {"darkpurple", "#5b396b"}, {"lightred", "#ff8e7f"},
    {"lightgreen", "#bbf970"}, {"gray", "#575757"},
};

namespace {

// I servizi di tile che la pagina sa usare per nome: l'unico posto dei loro URL.
struct fornitore_tile {
    std::string_view nome;
    std::string_view url_modello;
    std::string_view attribuzione;
};

constexpr fornitore_tile FORNITORI_TILE[] = {
    {"OpenStreetMap", "https://tile.openstreetmap.org/{z}/{x}/{y}.png",
     "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors; "
     "countries: geo-maps, country-coder, i18n-iso-countries"},
    {"Esri grigio chiaro",
     "https://server.arcgisonline.com/ArcGIS/rest/services/Canvas/World_Light_Gray_Base/MapServer/tile/{z}/{y}/{x}",
     "Tiles &copy; Esri"},
};

struct glifo_icona {
    std::string_view prefisso;
    std::string_view nome;
    std::string_view svg;  // disegnato in bianco, centrato in (14, 14)
};

const glifo_icona GLIFI[] = {
    {"fa", "camera",
     "<rect x=\"7\" y=\"9.5\" width=\"14\" height=\"9.5\" rx=\"1.8\" fill=\"#fff\"/>"
     "<rect x=\"11\" y=\"7.5\" width=\"6\" height=\"3\" rx=\"0.8\" fill=\"#fff\"/>"
     "<circle cx=\"14\" cy=\"14.3\" r=\"3.1\" fill=\"COLORE\"/>"
     "<circle cx=\"14\" cy=\"14.3\" r=\"1.6\" fill=\"#fff\"/>"},
};

const colore_icona* trova_colore(std::string_view nome) {
    for (const auto& c : COLORI_ICONE)
        if (c.nome == nome) return &c;
    return nullptr;
}

const glifo_icona* trova_glifo(std::string_view prefisso, std::string_view nome) {
    for (const auto& g : GLIFI)
        if (g.prefisso == prefisso && g.nome == nome) return &g;
    return nullptr;
}

// Lo spillo colorato col glifo bianco sopra, in SVG in linea.
std::string svg_icona(const icona_marcatore& icona) {
    const std::string colore(trova_colore(icona.colore)->esadecimale);
    std::string glifo(trova_glifo(icona.prefisso, icona.glifo)->svg);
    for (std::size_t p; (p = glifo.find("COLORE")) != std::string::npos;) glifo.replace(p, 6, colore);
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"28\" height=\"40\" viewBox=\"0 0 28 40\">"
           "<path d=\"M14 1C6.8 1 1.5 6.5 1.5 13.5 1.5 23 14 39 14 39S26.5 23 26.5 13.5C26.5 6.5 21.2 1 14 1Z\" "
           "fill=\"" + colore + "\" stroke=\"rgba(0,0,0,0.35)\" stroke-width=\"1\"/>" + glifo + "</svg>";
}

// Un'unità UTF-16 come \uXXXX.
void json_unita(std::string& uscita, std::uint32_t unita) {
    static constexpr char esa[] = "0123456789abcdef";
    uscita += "\\u";
    for (int spostamento = 12; spostamento >= 0; spostamento -= 4) uscita += esa[(unita >> spostamento) & 0xF];
}

// Testo JSON fra virgolette, tutto in ASCII. Anche '<' diventa \u003c: nessun
// testo può chiudere l'elemento script che contiene i dati. Ogni carattere oltre
// l'ASCII diventa \uXXXX (due per quelli oltre U+FFFF), le sequenze non valide
// U+FFFD: un testo dei dati tutto ASCII il browser lo tiene a un byte per
// carattere, e con centomila foto la lettura dei dati costa meno.
void json_testo(std::string& uscita, std::string_view testo) {
    const std::string valido = testo::utf8_valido(testo);
    uscita += '"';
    for (std::size_t i = 0; i < valido.size();) {
        const auto u = static_cast<unsigned char>(valido[i]);
        if (u >= 0x80) {
            const std::size_t lunghezza = u >= 0xF0 ? 4 : u >= 0xE0 ? 3 : 2;
            std::uint32_t punto = u & (0x7Fu >> lunghezza);
            for (std::size_t k = 1; k < lunghezza; ++k)
                punto = (punto << 6) | (static_cast<unsigned char>(valido[i + k]) & 0x3Fu);
            i += lunghezza;
            if (punto >= 0x10000) {
                json_unita(uscita, 0xD800 + ((punto - 0x10000) >> 10));
                json_unita(uscita, 0xDC00 + ((punto - 0x10000) & 0x3FF));
            } else {
                json_unita(uscita, punto);
            }
            continue;
        }
        ++i;
        if (u == '"') uscita += "\\\"";
        else if (u == '\\') uscita += "\\\\";
        else if (u == '\n') uscita += "\\n";
        else if (u < 0x20 || u == '<') json_unita(uscita, u);
        else uscita += static_cast<char>(u);
    }
    uscita += '"';
}

void json_numero(std::string& uscita, double valore) {
    char buffer[32];
    const auto esito = std::to_chars(buffer, buffer + sizeof buffer, valore);
    uscita.append(buffer, esito.ptr);
}

// Una coordinata con sei decimali (circa 10 cm), senza gli zeri finali: la
// posizione di una foto non ne chiede di più e la pagina ne porta centomila.
void json_coordinata(std::string& uscita, double valore) {
    char buffer[48];
    const auto esito = std::to_chars(buffer, buffer + sizeof buffer, valore, std::chars_format::fixed, 6);
    char* fine = esito.ptr;
    while (fine[-1] == '0') --fine;
    if (fine[-1] == '.') --fine;
    uscita.append(buffer, static_cast<std::size_t>(fine - buffer));
}

void json_intero(std::string& uscita, long long valore) { uscita += std::to_string(valore); }

// Gli elementi tra parentesi quadre, separati da virgole, ognuno scritto da `scrivi`.
template <class Voce, class Scrivi>
void json_elenco(std::string& uscita, const std::vector<Voce>& voci, const Scrivi& scrivi) {
    uscita += '[';
    for (std::size_t i = 0; i < voci.size(); ++i) {
        if (i) uscita += ',';
        scrivi(voci[i]);
    }
    uscita += ']';
}

// Il testo della pagina a blocchi: si accumula in `testo` e, dove chi scrive
// lo permette, passata la soglia va a `scrivi` e si ricomincia. Con centomila
// foto la pagina è di decine di MB, e così non sta mai tutta in memoria.
struct uscita_a_blocchi {
    static constexpr std::size_t SOGLIA = 256 * 1024;

    const std::function<void(std::string_view)>& scrivi;
    std::string testo;

    void forse_svuota() {
        if (testo.size() >= SOGLIA) svuota();
    }
    void svuota() {
        if (testo.empty()) return;
        scrivi(testo);
        testo.clear();
    }
    // Un testo lungo già pronto (le risorse compilate nel programma) va a
    // `scrivi` così com'è, senza passare dal blocco.
    void diretto(std::string_view pronto) {
        svuota();
        if (!pronto.empty()) scrivi(pronto);
    }
};

// Le icone diverse dei marcatori, in ordine di prima comparsa: ogni marcatore
// porta solo la posizione della sua.
struct registro_icone {
    std::vector<const icona_marcatore*> icone;
    std::vector<std::string> svg;

    std::size_t indice(const icona_marcatore& icona) {
        for (std::size_t i = 0; i < icone.size(); ++i) {
            const auto& altra = *icone[i];
            if (altra.colore == icona.colore && altra.glifo == icona.glifo && altra.prefisso == icona.prefisso)
                return i;
        }
        icone.push_back(&icona);
        svg.push_back(svg_icona(icona));
        return icone.size() - 1;
    }
};

// Le posizioni dei pezzi di un marcatore.
void json_pezzi(std::string& uscita, const std::vector<std::uint32_t>& pezzi) {
    uscita += '[';
    for (std::size_t i = 0; i < pezzi.size(); ++i) {
        if (i) uscita += ',';
        json_intero(uscita, static_cast<long long>(pezzi[i]));
    }
    uscita += ']';
}

// I pezzi della pagina nell'ordine delle loro posizioni.
std::vector<const std::string*> pezzi_in_ordine(const pagina_web& pagina) {
    std::vector<const std::string*> ordine(pagina.pezzi_popup.size());
    for (const auto& [pezzo, posizione] : pagina.pezzi_popup) ordine[posizione] = &pezzo;
    return ordine;
}

void json_marcatore(std::string& uscita, const marcatore& m, registro_icone& icone) {
    uscita += '[';
    json_coordinata(uscita, m.lat);
    uscita += ',';
    json_coordinata(uscita, m.lon);
    uscita += ',';
    json_testo(uscita, escapa_html(m.tooltip));
    uscita += ',';
    json_intero(uscita, static_cast<long long>(icone.indice(m.icona)));
    uscita += ',';
    json_pezzi(uscita, m.popup.pezzi);
    for (const int n : {m.popup.larghezza, m.popup.altezza, m.popup.larghezza_massima, m.anno}) {
        uscita += ',';
        json_intero(uscita, n);
    }
    uscita += ',';
    json_testo(uscita, m.collegamento.url);
    uscita += ',';
    json_testo(uscita, m.collegamento.nota);
    uscita += ',';
    json_testo(uscita, m.data.testo);
    uscita += ',';
    json_intero(uscita, m.data.momento);
    uscita += ']';
}

void json_gruppo(uscita_a_blocchi& blocchi, const gruppo_elementi& g, registro_icone& icone) {
    std::string& uscita = blocchi.testo;
    uscita += '[';
    json_testo(uscita, escapa_html(g.nome));
    uscita += g.mostrato ? ",true," : ",false,";
    json_elenco(uscita, g.cluster, [&](const cluster_marcatori& c) {
        json_elenco(uscita, c.marcatori, [&](const marcatore& m) {
            json_marcatore(uscita, m, icone);
            blocchi.forse_svuota();
        });
    });
    if (g.area) {
        uscita += ",[";
        json_testo(uscita, g.area->codice);
        uscita += ',';
        json_testo(uscita, trova_colore(g.area->colore)->esadecimale);
        uscita += "]]";
    } else {
        uscita += ",null]";
    }
}

// Un percorso come elenco piatto: lat, lon, lat, lon, ...
void json_percorso(std::string& uscita, const percorso& p) {
    uscita += '[';
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (i) uscita += ',';
        json_coordinata(uscita, p[i][0]);
        uscita += ',';
        json_coordinata(uscita, p[i][1]);
    }
    uscita += ']';
}

void json_livello(std::string& uscita, const livello_base& l) {
    uscita += '[';
    json_testo(uscita, escapa_html(l.nome));
    uscita += ',';
    json_testo(uscita, l.url_modello);
    uscita += ',';
    json_testo(uscita, l.attribuzione);
    uscita += l.mostrato ? ",true]" : ",false]";
}

// I dati della pagina in JSON compatto, che pagina_mappa.js legge. I nomi e i
// tooltip, che Leaflet scrive come HTML, vi arrivano già escapati perché si
// vedano alla lettera. Con centomila foto la pagina resta piccola perché livelli,
// gruppi e marcatori sono elenchi di posizione e non oggetti con nomi, e perché
// nessuna icona e nessun pezzo di popup si ripete:
//   {"centro": [lat, lon], "zoom": intero,
//    "livelli": [[nome, url_modello, attribuzione, mostrato], ...],
//    "icone": [svg, ...],
//    "gruppi": [[nome, mostrato, [[marcatore, ...], ...un elenco per cluster],
//                null | [codice del paese, colore esadecimale]], ...],
//    "pezzi": [pezzo, ...],
//    "selettore": null | {"compresso": vero o falso},
//    "percorsi": [[lat, lon, lat, lon, ...], ...]}
// e ogni marcatore è
//   [lat, lon, tooltip, posizione in "icone", [posizioni in "pezzi"], larghezza, altezza, larghezza massima,
//    anno (0: senza data), url del collegamento sotto il popup ("": nessuno), nota accanto ("": nessuna),
//    data da mostrare nella striscia delle anteprime, momento per ordinarla (0: senza data)].
// L'html del popup è l'unione dei suoi pezzi, nell'ordine delle posizioni e
// senza nulla fra l'uno e l'altro (aggiungi_marcatore dice dove si taglia):
// "\n<b>x</b>\n" è [i, j, k] con i pezzi "\n", "<b>" e "x</b>\n"; un html vuoto è [].
// Chi cambia quest'ordine cambia anche pagina_mappa.js.
//
// Si scrive a blocchi, come il resto della pagina. Le icone si registrano
// prima, nell'ordine in cui i marcatori le incontrano, perché il loro elenco
// precede i gruppi; i pezzi sono già registrati, uno per uno, con i marcatori, e il
// loro elenco viene dopo i gruppi.
void scrivi_dati_json(uscita_a_blocchi& blocchi, const pagina_web& pagina) {
    std::string& uscita = blocchi.testo;
    registro_icone icone;
    for (const gruppo_elementi& g : pagina.gruppi)
        for (const cluster_marcatori& c : g.cluster)
            for (const marcatore& m : c.marcatori) icone.indice(m.icona);
    uscita += "{\"centro\":[";
    json_numero(uscita, pagina.centro_lat);
    uscita += ',';
    json_numero(uscita, pagina.centro_lon);
    uscita += "],\"zoom\":";
    json_intero(uscita, pagina.zoom);
    uscita += ",\"livelli\":";
    json_elenco(uscita, pagina.livelli_base, [&](const livello_base& l) { json_livello(uscita, l); });
    uscita += ",\"icone\":";
    json_elenco(uscita, icone.svg, [&](const std::string& svg) { json_testo(uscita, svg); });
    uscita += ",\"gruppi\":";
    json_elenco(uscita, pagina.gruppi, [&](const gruppo_elementi& g) { json_gruppo(blocchi, g, icone); });
    uscita += ",\"pezzi\":";
    json_elenco(uscita, pezzi_in_ordine(pagina), [&](const std::string* pezzo) {
        json_testo(uscita, *pezzo);
        blocchi.forse_svuota();
    });
    uscita += ",\"selettore\":";
    uscita += !pagina.selettore_compresso ? "null" : *pagina.selettore_compresso ? "{\"compresso\":true}"
                                                                                 : "{\"compresso\":false}";
    uscita += ",\"percorsi\":";
    json_elenco(uscita, pagina.percorsi, [&](const percorso& p) { json_percorso(uscita, p); });
    uscita += '}';
}

}  // namespace

pagina_web crea_pagina(double centro_lat, double centro_lon, int zoom) {
    if (!std::isfinite(centro_lat) || !std::isfinite(centro_lon))
        throw std::invalid_argument("centro della mappa non valido");
    pagina_web pagina;
    pagina.centro_lat = centro_lat;
    pagina.centro_lon = centro_lon;
    pagina.zoom = zoom;
    return pagina;
}

void aggiungi_livello_fornitore(pagina_web& pagina, std::string_view fornitore, std::string nome,
                                bool mostrato) {
    const auto noto = std::find_if(std::begin(FORNITORI_TILE), std::end(FORNITORI_TILE),
                                   [&](const fornitore_tile& f) { return f.nome == fornitore; });
    if (noto == std::end(FORNITORI_TILE))
        throw std::invalid_argument("fornitore di tile sconosciuto: " + std::string(fornitore));
    aggiungi_livello_tile(pagina, std::string(noto->url_modello), std::string(noto->attribuzione), std::move(nome),
                          mostrato);
}

void aggiungi_livello_tile(pagina_web& pagina, std::string url_modello, std::string attribuzione,
                           std::string nome, bool mostrato) {
    pagina.livelli_base.push_back({std::move(nome), std::move(url_modello), std::move(attribuzione), mostrato});
}

std::size_t aggiungi_gruppo(pagina_web& pagina, std::string nome, bool mostrato) {
    pagina.gruppi.push_back({std::move(nome), mostrato, {}, {}});
    return pagina.gruppi.size() - 1;
}

rif_cluster aggiungi_cluster(pagina_web& pagina, std::size_t gruppo) {
    auto& cluster = pagina.gruppi.at(gruppo).cluster;
    cluster.emplace_back();
    return {gruppo, cluster.size() - 1};
}

popup_cornice crea_popup_cornice(std::string html, int larghezza, int altezza, int larghezza_massima) {
    return {std::move(html), larghezza, altezza, larghezza_massima};
}

icona_marcatore crea_icona(std::string colore, std::string glifo, std::string prefisso) {
    if (!trova_colore(colore)) throw std::invalid_argument("colore dell'icona sconosciuto: " + colore);
    if (!trova_glifo(prefisso, glifo))
        throw std::invalid_argument("glifo dell'icona sconosciuto: " + prefisso + "/" + glifo);
    return {std::move(colore), std::move(glifo), std::move(prefisso)};
}

namespace {

// La posizione del pezzo fra quelli della pagina, che lo registra se è nuovo.
std::uint32_t posizione_pezzo(pagina_web& pagina, std::string_view pezzo) {
    if (const auto trovato = pagina.pezzi_popup.find(pezzo); trovato != pagina.pezzi_popup.end())
        return trovato->second;
    const auto posizione = static_cast<std::uint32_t>(pagina.pezzi_popup.size());
    pagina.pezzi_popup.emplace(std::string(pezzo), posizione);
    return posizione;
}

// Un frammento si taglia dopo ogni a capo e dopo ogni '>' che non sia seguito
// da un a capo, e diventa l'elenco delle posizioni dei suoi pezzi: le righe e i
// tag uguali in molti popup (anche l'apertura di un elemento col suo stile,
// prima di un testo che cambia) si tengono una volta sola. Un html vuoto non ha
// pezzi.
cornice_marcatore cornice_a_pezzi(pagina_web& pagina, const popup_cornice& popup) {
    cornice_marcatore cornice{{}, popup.larghezza, popup.altezza, popup.larghezza_massima};
    const std::string_view testo = popup.html;
    for (std::size_t inizio = 0; inizio < testo.size();) {
        std::size_t fine = inizio;
        while (fine < testo.size() && testo[fine] != '>' && testo[fine] != '\n') ++fine;
        if (fine < testo.size()) ++fine;
        if (testo[fine - 1] == '>' && fine < testo.size() && testo[fine] == '\n') ++fine;
        cornice.pezzi.push_back(posizione_pezzo(pagina, testo.substr(inizio, fine - inizio)));
        inizio = fine;
    }
    return cornice;
}

}  // namespace

void aggiungi_marcatore(pagina_web& pagina, rif_cluster cluster, double lat, double lon,
                        popup_cornice popup, std::string tooltip, icona_marcatore icona, int anno,
                        collegamento_popup collegamento, data_marcatore data) {
    if (!std::isfinite(lat) || !std::isfinite(lon))
        throw std::invalid_argument("posizione del marcatore non valida: " + tooltip);
    auto& marcatori = pagina.gruppi.at(cluster.gruppo).cluster.at(cluster.cluster).marcatori;
    marcatori.push_back({lat, lon, cornice_a_pezzi(pagina, popup), std::move(tooltip), std::move(icona), anno,
                         std::move(collegamento), std::move(data)});
}

void riserva_marcatori(pagina_web& pagina, rif_cluster cluster, std::size_t numero) {
    pagina.gruppi.at(cluster.gruppo).cluster.at(cluster.cluster).marcatori.reserve(numero);
}

void aggiungi_selettore_livelli(pagina_web& pagina, bool compresso) { pagina.selettore_compresso = compresso; }

void aggiungi_area_gruppo(pagina_web& pagina, std::size_t gruppo, std::string codice, std::string colore) {
    if (!trova_colore(colore)) throw std::invalid_argument("colore dell'area sconosciuto: " + colore);
    pagina.gruppi.at(gruppo).area = area_gruppo{std::move(codice), std::move(colore)};
}

void aggiungi_percorso(pagina_web& pagina, percorso posizioni) {
    for (const auto& p : posizioni)
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
            throw std::invalid_argument("posizione del percorso non valida");
    pagina.percorsi.push_back(std::move(posizioni));
}

void aggiungi_contorni_paesi(pagina_web& pagina) { pagina.contorni_paesi = true; }

void aggiungi_html_corpo(pagina_web& pagina, std::string html) { pagina.html_corpo.push_back(std::move(html)); }

void scrivi_html_pagina(const pagina_web& pagina, const std::function<void(std::string_view)>& scrivi) {
    uscita_a_blocchi blocchi{scrivi, {}};
    blocchi.testo.reserve(uscita_a_blocchi::SOGLIA + 64 * 1024);
    std::string& html = blocchi.testo;
    html += "<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Mappa delle foto</title>\n<style>\n";
    blocchi.diretto(LEAFLET_CSS);
    html += "\n</style>\n<style>\n";
    blocchi.diretto(MARKERCLUSTER_CSS);
    blocchi.diretto(MARKERCLUSTER_DEFAULT_CSS);
    html += "\n</style>\n<style>";
    blocchi.diretto(PAGINA_CSS);
    html += "</style>\n<script>\n";
    blocchi.diretto(LEAFLET_JS);
    html += "\n</script>\n<script>\n";
    blocchi.diretto(MARKERCLUSTER_JS);
    html += "\n</script>\n</head>\n<body>\n<div id=\"mappa\"></div>\n"
            "<script type=\"application/json\" id=\"dati-mappa\">";
    scrivi_dati_json(blocchi, pagina);
    html += "</script>\n<script>\n";
    if (pagina.contorni_paesi) blocchi.diretto(CONTORNI_PAESI_JS);
    blocchi.diretto(PAGINA_JS);
    html += "</script>\n";
    for (const auto& frammento : pagina.html_corpo) {
        html += frammento;
        html += '\n';
    }
    html += "</body>\n</html>\n";
    blocchi.svuota();
}

std::string _html_pagina(const pagina_web& pagina) {
    std::string html;
    scrivi_html_pagina(pagina, [&](std::string_view pezzo) { html += pezzo; });
    return html;
}

}  // namespace globoscatti::mappa
