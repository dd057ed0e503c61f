#include "mappa/pagina_web.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#include "html.hpp"
#include "pezzi_popup.hpp"
#include "risorse.hpp"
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
     "&copy; <a href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap</a> contributors"},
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
    // I tratti che non chiedono nulla (quasi tutto, per esempio un'anteprima in
    // base64) si copiano interi.
    const auto semplice = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x80 && u != '"' && u != '\\' && u != '<';
    };
    uscita += '"';
    for (std::size_t i = 0; i < testo.size();) {
        const std::size_t fine = static_cast<std::size_t>(
            std::find_if_not(testo.begin() + static_cast<std::ptrdiff_t>(i), testo.end(), semplice) - testo.begin());
        uscita.append(testo, i, fine - i);
        i = fine;
        if (i == testo.size()) break;
        const auto u = static_cast<unsigned char>(testo[i]);
        if (u >= 0x80) {
            const testo::carattere_utf8 c = testo::leggi_utf8(testo, i);
            const std::uint32_t punto = c.punto;
            i += c.lunghezza;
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
        else json_unita(uscita, u);  // '<' e i caratteri di controllo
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
template <class Voci, class Scrivi>
void json_elenco(std::string& uscita, const Voci& voci, const Scrivi& scrivi) {
    uscita += '[';
    bool primo = true;
    for (const auto& voce : voci) {
        if (!primo) uscita += ',';
        primo = false;
        scrivi(voce);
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

bool stessa_icona(const icona_marcatore& a, const icona_marcatore& b) {
    return a.colore == b.colore && a.glifo == b.glifo && a.prefisso == b.prefisso;
}

// Le icone diverse dei marcatori, nell'ordine in cui le incontra chi scorre i
// gruppi: ogni marcatore porta solo la posizione della sua. Si registrano
// nell'ordine di aggiunta dei marcatori, con il posto di ognuno nell'ordine dei
// gruppi (il cluster, nell'ordine dei gruppi, e il numero del marcatore, che
// nel suo cluster cresce); ordina() le mette nell'ordine dei gruppi.
struct registro_icone {
    struct voce {
        icona_marcatore icona;
        std::pair<std::size_t, std::size_t> primo;  // il primo marcatore che la porta, nell'ordine dei gruppi
    };
    std::vector<voce> voci;
    std::vector<std::string> svg;

    void registra(const icona_marcatore& icona, std::pair<std::size_t, std::size_t> dove) {
        for (voce& v : voci)
            if (stessa_icona(v.icona, icona)) {
                v.primo = std::min(v.primo, dove);
                return;
            }
        voci.push_back({icona, dove});
    }
    void ordina() {
        std::sort(voci.begin(), voci.end(), [](const voce& a, const voce& b) { return a.primo < b.primo; });
        for (const voce& v : voci) svg.push_back(svg_icona(v.icona));
    }
    std::size_t indice(const icona_marcatore& icona) const {
        for (std::size_t i = 0; i < voci.size(); ++i)
            if (stessa_icona(voci[i].icona, icona)) return i;
        throw std::logic_error("icona non registrata");
    }
};

// Il marcatore numero n, chiesto a chi descrive i marcatori, dato a `usa`. Un
// marcatore con una posizione non finita o un'icona che non si sa disegnare
// ferma la scrittura.
template <class Usa>
void con_marcatore(const pagina_web& pagina, std::size_t n, const Usa& usa) {
    if (!pagina.descrivi) throw std::logic_error("marcatori senza chi li descrive");
    const marcatore m = pagina.descrivi(n);
    if (!std::isfinite(m.lat) || !std::isfinite(m.lon))
        throw std::invalid_argument("posizione del marcatore non valida: " + m.tooltip);
    if (!trova_colore(m.icona.colore) || !trova_glifo(m.icona.prefisso, m.icona.glifo))
        throw std::invalid_argument("icona del marcatore sconosciuta: " + m.tooltip);
    usa(m);
}

// Il testo di un pezzo di un marcatore già visto, dal suo frammento rifatto;
// l'ultimo frammento rifatto si tiene, perché i pezzi nuovi di un marcatore
// vengono di seguito.
class rifacitore {
public:
    explicit rifacitore(const pagina_web& pagina) : pagina_(&pagina) {}

    std::string_view operator()(origine_pezzo dove) {
        if (dove.marcatore != numero_) {
            numero_ = dove.marcatore;
            con_marcatore(*pagina_, numero_, [&](const marcatore& m) { tenuto_ = m.popup.html; });
        }
        std::string_view trovato;
        std::uint32_t k = 0;
        per_ogni_pezzo(tenuto_, [&](std::string_view pezzo) {
            if (k++ == dove.ordinale) trovato = pezzo;
        });
        return trovato;
    }

private:
    const pagina_web* pagina_;
    std::size_t numero_ = std::numeric_limits<std::size_t>::max();
    std::string tenuto_;  // il frammento dell'ultimo marcatore rifatto
};

// Quello che la scrittura sa dei marcatori prima di scriverli: i pezzi dei
// popup, registrati nell'ordine di aggiunta dei marcatori, e le icone.
struct registri {
    pezzi_diversi pezzi;
    registro_icone icone;
};

// Ogni pezzo del frammento di un marcatore, con la sua origine, dato a `usa`.
template <class Usa>
void per_ogni_pezzo_di(std::size_t n, std::string_view html, const Usa& usa) {
    std::uint32_t k = 0;
    per_ogni_pezzo(html, [&](std::string_view pezzo) { usa(pezzo, origine_pezzo{static_cast<std::uint32_t>(n), k++}); });
}

// Un giro su tutti i marcatori nell'ordine di aggiunta.
registri registra_marcatori(const pagina_web& pagina) {
    // Il posto di ogni marcatore nell'ordine dei gruppi: il numero del suo cluster.
    std::vector<std::uint32_t> cluster_di(pagina.numero_marcatori);
    std::size_t numero_cluster = 0;
    for (const gruppo_elementi& g : pagina.gruppi)
        for (const cluster_marcatori& c : g.cluster) {
            for (const std::uint32_t n : c.marcatori) cluster_di[n] = static_cast<std::uint32_t>(numero_cluster);
            ++numero_cluster;
        }
    registri r{pezzi_diversi(rifacitore(pagina)), {}};
    for (std::size_t n = 0; n < pagina.numero_marcatori; ++n)
        con_marcatore(pagina, n, [&](const marcatore& m) {
            per_ogni_pezzo_di(n, m.popup.html,
                              [&](std::string_view pezzo, origine_pezzo dove) { r.pezzi.registra(pezzo, dove); });
            r.icone.registra(m.icona, {cluster_di[n], n});
        });
    r.icone.ordina();
    return r;
}

// Le posizioni dei pezzi del frammento di un popup.
void json_pezzi(std::string& uscita, std::size_t n, std::string_view html, pezzi_diversi& pezzi) {
    uscita += '[';
    per_ogni_pezzo_di(n, html, [&](std::string_view pezzo, origine_pezzo dove) {
        if (dove.ordinale) uscita += ',';
        json_intero(uscita, static_cast<long long>(pezzi.posizione(pezzo, dove)));
    });
    uscita += ']';
}

// Un marcatore mentre si scrive: il suo numero, i suoi dati e i registri della pagina.
struct marcatore_in_scrittura {
    std::size_t numero;
    const marcatore& m;
    registri& r;
};

// Il record di un marcatore nei dati: i suoi campi in quest'ordine, ognuno col
// suo nome e con ciò che scrive. È l'unico posto che li elenca: la pagina porta
// i nomi in "campi", e lo script (e chi prova la pagina) legge ogni campo col
// suo nome.
struct campo_marcatore {
    std::string_view nome;
    void (*scrivi)(std::string& uscita, const marcatore_in_scrittura& s);
};

const campo_marcatore CAMPI_MARCATORE[] = {
    {"lat", [](std::string& u, const marcatore_in_scrittura& s) { json_coordinata(u, s.m.lat); }},
    {"lon", [](std::string& u, const marcatore_in_scrittura& s) { json_coordinata(u, s.m.lon); }},
    {"tooltip", [](std::string& u, const marcatore_in_scrittura& s) { json_testo(u, escapa_html(s.m.tooltip)); }},
    // La posizione in "icone".
    {"icona",
     [](std::string& u, const marcatore_in_scrittura& s) {
         json_intero(u, static_cast<long long>(s.r.icone.indice(s.m.icona)));
     }},
    // Le posizioni in "pezzi" dei pezzi del frammento del popup.
    {"pezzi", [](std::string& u, const marcatore_in_scrittura& s) { json_pezzi(u, s.numero, s.m.popup.html, s.r.pezzi); }},
    {"larghezza", [](std::string& u, const marcatore_in_scrittura& s) { json_intero(u, s.m.popup.larghezza); }},
    {"altezza", [](std::string& u, const marcatore_in_scrittura& s) { json_intero(u, s.m.popup.altezza); }},
    {"larghezza_massima",
     [](std::string& u, const marcatore_in_scrittura& s) { json_intero(u, s.m.popup.larghezza_massima); }},
    // 0: senza data.
    {"anno", [](std::string& u, const marcatore_in_scrittura& s) { json_intero(u, s.m.anno); }},
    // L'URL del collegamento sotto il popup ("": nessuno) e la nota accanto ("": nessuna).
    {"url", [](std::string& u, const marcatore_in_scrittura& s) { json_testo(u, s.m.collegamento.url); }},
    {"nota", [](std::string& u, const marcatore_in_scrittura& s) { json_testo(u, s.m.collegamento.nota); }},
    // La data da mostrare nella striscia delle anteprime e il momento per ordinarla (0: senza data).
    {"data", [](std::string& u, const marcatore_in_scrittura& s) { json_testo(u, s.m.data.testo); }},
    {"momento", [](std::string& u, const marcatore_in_scrittura& s) { json_intero(u, s.m.data.momento); }},
};

void json_marcatore(std::string& uscita, std::size_t n, const marcatore& m, registri& r) {
    const marcatore_in_scrittura s{n, m, r};
    json_elenco(uscita, CAMPI_MARCATORE, [&](const campo_marcatore& campo) { campo.scrivi(uscita, s); });
}

void json_gruppo(uscita_a_blocchi& blocchi, const pagina_web& pagina, const gruppo_elementi& g,
                 registri& r) {
    std::string& uscita = blocchi.testo;
    uscita += '[';
    json_testo(uscita, escapa_html(g.nome));
    uscita += g.mostrato ? ",true," : ",false,";
    json_elenco(uscita, g.cluster, [&](const cluster_marcatori& c) {
        json_elenco(uscita, c.marcatori, [&](std::uint32_t n) {
            con_marcatore(pagina, n, [&](const marcatore& m) { json_marcatore(uscita, n, m, r); });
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
//    "campi": [nome, ...],
//    "gruppi": [[nome, mostrato, [[marcatore, ...], ...un elenco per cluster],
//                null | [codice del paese, colore esadecimale]], ...],
//    "pezzi": [pezzo, ...],
//    "selettore": null | {"compresso": vero o falso},
//    "percorsi": [[lat, lon, lat, lon, ...], ...]}
// e ogni marcatore è l'elenco dei suoi campi, nell'ordine dei nomi di "campi"
// (CAMPI_MARCATORE).
// L'html del popup è l'unione dei suoi pezzi, nell'ordine delle posizioni e
// senza nulla fra l'uno e l'altro (per_ogni_pezzo dice dove si taglia):
// "\n<b>x</b>\n" è [i, j, k] con i pezzi "\n", "<b>" e "x</b>\n"; un html vuoto è [].
// Chi cambia quest'ordine (tranne quello dei campi) cambia anche pagina_mappa.js.
//
// Si scrive a blocchi, come il resto della pagina. Un primo giro sui marcatori,
// nell'ordine in cui si sono aggiunti, registra le icone, il cui elenco precede
// i gruppi, e i pezzi dei popup; il secondo scrive i gruppi; l'elenco dei pezzi,
// dopo, ridà i testi dei pezzi che compaiono una volta sola rifacendo i loro
// marcatori. I marcatori non stanno mai tutti in memoria.
void scrivi_dati_json(uscita_a_blocchi& blocchi, const pagina_web& pagina) {
    std::string& uscita = blocchi.testo;
    registri r = registra_marcatori(pagina);
    const registro_icone& icone = r.icone;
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
    uscita += ",\"campi\":";
    json_elenco(uscita, CAMPI_MARCATORE, [&](const campo_marcatore& campo) { json_testo(uscita, campo.nome); });
    uscita += ",\"gruppi\":";
    json_elenco(uscita, pagina.gruppi, [&](const gruppo_elementi& g) { json_gruppo(blocchi, pagina, g, r); });
    uscita += ",\"pezzi\":[";
    for (std::uint32_t p = 0; p < r.pezzi.size(); ++p) {
        if (p) uscita += ',';
        json_testo(uscita, r.pezzi[p]);
        blocchi.forse_svuota();
    }
    uscita += ']';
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

void descrivi_marcatori(pagina_web& pagina, std::function<marcatore(std::size_t numero)> descrivi) {
    pagina.descrivi = std::move(descrivi);
}

std::size_t aggiungi_marcatore(pagina_web& pagina, rif_cluster cluster) {
    auto& marcatori = pagina.gruppi.at(cluster.gruppo).cluster.at(cluster.cluster).marcatori;
    if (pagina.numero_marcatori >= std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("troppi marcatori nella pagina");
    marcatori.push_back(static_cast<std::uint32_t>(pagina.numero_marcatori));
    return pagina.numero_marcatori++;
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
