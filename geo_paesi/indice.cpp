#include "indice.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

#include "confini.hpp"
#include "due_thread.hpp"
#include "interni.hpp"

namespace globoscatti::geo_paesi {

namespace {

// Celle di mezzo grado per il file vero; il lato cresce se l'estensione dei
// dati chiederebbe più celle di così.
constexpr double LATO_CELLA = 0.5;
constexpr double MASSIMO_CELLE = 4.0e6;
constexpr double MASSIMO_VOCI = 16.0e6;
// Oltre questo numero di poligoni (solo in un file ostile) si cerca senza indice.
constexpr std::size_t MASSIMO_POLIGONI = 1u << 20;

// La cella (o la fascia) di un valore, limitata a quelle esistenti. Ogni
// poligono va nelle celle toccate dalla sua scatola allargata di RAGGIO_INDICE
// e di un'altra cella intera per lato: il margine della passata di
// contenimento (0,01) è più piccolo, e gli arrotondamenti nel calcolo delle
// celle restano molto al di sotto di una cella.
std::uint32_t cella(double v, double origine, double lato, std::uint32_t quante) {
    const double t = std::floor((v - origine) / lato);
    if (!(t >= 0.0)) return 0;
    if (t >= double(quante)) return quante - 1;
    return std::uint32_t(t);
}

// Ordina per secchio le voci (secchio, valore) che per_ogni_voce produce, due
// volte nello stesso ordine: la prima si contano, la seconda si mettono al loro
// posto. `inizio` riceve secchi + 1 posizioni in `voci`.
template <class PerOgniVoce>
void distribuisci_per_secchio(std::size_t secchi, const PerOgniVoce& per_ogni_voce,
                              std::vector<std::uint32_t>& inizio, std::vector<std::uint32_t>& voci) {
    std::vector<std::uint32_t> conteggi(secchi + 1, 0);
    per_ogni_voce([&](std::size_t s, std::uint32_t) { ++conteggi[s + 1]; });
    for (std::size_t s = 0; s < secchi; ++s) conteggi[s + 1] += conteggi[s];
    inizio = conteggi;
    voci.resize(conteggi[secchi]);
    per_ogni_voce([&](std::size_t s, std::uint32_t valore) { voci[conteggi[s]++] = valore; });
}

// Le fasce toccate da un lato, dalla prima all'ultima; nessuna (prima oltre
// ultima) per un lato orizzontale.
struct tratto {
    std::uint32_t prima, ultima;
};

// Il tratto del lato dalla posizione k alla seguente (l'ultima torna alla
// prima), con `celle` le fasce delle posizioni: le fasce fra quelle dei suoi
// estremi, perché cella cresce col valore.
tratto tratto_del_lato(const anello& a, const std::vector<std::uint32_t>& celle, std::size_t k) {
    const std::size_t dopo = k + 1 < a.posizioni.size() ? k + 1 : 0;
    if (a.posizioni[k][1] == a.posizioni[dopo][1]) return tratto{1, 0};
    const auto [prima, ultima] = std::minmax(celle[k], celle[dopo]);
    return tratto{prima, ultima};
}

// Con le fasce di f: in `celle` la fascia di ogni posizione dell'anello; in
// f.inizio quanti lati toccano ogni fascia, come differenze (+1 alla prima
// fascia di un lato, -1 a quella dopo l'ultima), in aritmetica senza segno che
// poi si ricompone. Rende il numero di voci.
std::size_t misura_lati(const anello& a, fasce_anello& f, std::vector<std::uint32_t>& celle) {
    const std::size_t n = a.posizioni.size();
    celle.resize(n);
    for (std::size_t k = 0; k < n; ++k) celle[k] = cella(a.posizioni[k][1], f.y_min, f.altezza, f.numero);
    f.inizio.assign(f.numero + 1, 0);
    std::size_t voci = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const tratto t = tratto_del_lato(a, celle, k);
        if (t.prima > t.ultima) continue;
        ++f.inizio[t.prima];
        --f.inizio[t.ultima + 1];
        voci += 1 + t.ultima - t.prima;
    }
    return voci;
}

// Numero e altezza delle fasce, con le celle e le differenze di misura_lati.
// Un lato lungo sta in molte fasce: se le voci sarebbero troppe (un anello a
// zig-zag di un file ostile) le fasce si dimezzano, fino a una sola.
void scegli_fasce(const anello& a, fasce_anello& f, std::vector<std::uint32_t>& celle) {
    const std::size_t n = a.posizioni.size();
    for (f.numero = std::uint32_t(std::clamp<std::size_t>(n / 4, 1, 4096));; f.numero /= 2) {
        f.altezza = (f.y_max - f.y_min) / f.numero;
        if (!(f.altezza > 0.0) || !std::isfinite(f.altezza)) {
            f.numero = 1;
            f.altezza = 1.0;
        }
        if (misura_lati(a, f, celle) <= 16 * n + 64 || f.numero == 1) return;
    }
}

// `celle` è lo spazio di lavoro, riusato da un anello all'altro del poligono.
fasce_anello costruisci_fasce(const anello& a, std::vector<std::uint32_t>& celle) {
    fasce_anello f;
    if (!a.difetto.empty() || a.posizioni.empty()) return f;
    f.y_min = f.y_max = a.posizioni[0][1];
    for (const posizione& p : a.posizioni) {
        f.y_min = std::min(f.y_min, p[1]);
        f.y_max = std::max(f.y_max, p[1]);
    }
    scegli_fasce(a, f, celle);
    // Dalle differenze ai conteggi, e da questi alla fine di ogni fascia in
    // `lati`; i lati, messi dall'ultimo al primo, riportano ogni fine all'inizio
    // della sua fascia e restano in ordine dentro ogni fascia.
    std::uint32_t toccano = 0, fine = 0;
    for (std::uint32_t b = 0; b < f.numero; ++b) {
        toccano += f.inizio[b];
        fine += toccano;
        f.inizio[b] = fine;
    }
    f.inizio[f.numero] = fine;
    f.lati.resize(fine);
    for (std::size_t k = a.posizioni.size(); k-- > 0;) {
        const tratto t = tratto_del_lato(a, celle, k);
        for (std::uint32_t b = t.prima; b <= t.ultima; ++b) f.lati[--f.inizio[b]] = std::uint32_t(k);
    }
    return f;
}

// Le celle toccate da un poligono: la sua scatola allargata di RAGGIO_INDICE e
// di un'altra cella intera per lato.
struct intervallo {
    std::uint32_t c0, c1, r0, r1;
};

intervallo celle_di(const indice_confini& indice, const scatola& b) {
    const double allargamento = RAGGIO_INDICE + indice.griglia.lato;
    return intervallo{cella(b[0] - allargamento, indice.griglia.x0, indice.griglia.lato, indice.griglia.colonne),
                      cella(b[2] + allargamento, indice.griglia.x0, indice.griglia.lato, indice.griglia.colonne),
                      cella(b[1] - allargamento, indice.griglia.y0, indice.griglia.lato, indice.griglia.righe),
                      cella(b[3] + allargamento, indice.griglia.y0, indice.griglia.lato, indice.griglia.righe)};
}

double voci_della_griglia(const indice_confini& indice) {
    double voci = 0.0;
    for (const poligono_indicizzato& pi : indice.poligoni) {
        const intervallo i = celle_di(indice, pi.bbox);
        voci += double(i.c1 - i.c0 + 1) * double(i.r1 - i.r0 + 1);
    }
    return voci;
}

// La griglia sopra l'estensione dei poligoni: il lato delle celle raddoppia
// finché celle e voci restano poche. Falso se nessun lato va bene (coordinate
// enormi o non finite).
bool scegli_griglia(indice_confini& indice, const scatola& estensione) {
    const auto [x_min, y_min, x_max, y_max] = estensione;
    for (int tentativo = 0; tentativo < 64; ++tentativo) {
        const double lato = LATO_CELLA * std::ldexp(1.0, tentativo);
        const double bordo = RAGGIO_INDICE + 2.0 * lato;
        const double colonne = std::ceil((x_max + bordo - (x_min - bordo)) / lato);
        const double righe = std::ceil((y_max + bordo - (y_min - bordo)) / lato);
        if (!std::isfinite(colonne * righe)) return false;
        if (colonne * righe > MASSIMO_CELLE) continue;
        indice.griglia.lato = lato;
        indice.griglia.x0 = x_min - bordo;
        indice.griglia.y0 = y_min - bordo;
        indice.griglia.colonne = std::uint32_t(colonne);
        indice.griglia.righe = std::uint32_t(righe);
        if (voci_della_griglia(indice) <= MASSIMO_VOCI + 16.0 * double(indice.poligoni.size())) return true;
    }
    return false;
}

// I poligoni paese per paese, senza fasce; restituisce la scatola che li
// contiene tutti.
scatola elenca_poligoni(const std::vector<paese_confini>& paesi, std::vector<poligono_indicizzato>& poligoni) {
    scatola estensione{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (std::uint32_t i = 0; i < paesi.size(); ++i) {
        for (std::uint32_t j = 0; j < paesi[i].poligoni.size(); ++j) {
            const scatola& b = paesi[i].poligoni[j].bbox;
            poligoni.push_back(poligono_indicizzato{i, j, b, {}, {}});
            estensione = {std::min(estensione[0], b[0]), std::min(estensione[1], b[1]),
                          std::max(estensione[2], b[2]), std::max(estensione[3], b[3])};
        }
    }
    return estensione;
}

// Un anello con meno posizioni di così si percorre tutto nella passata di
// vicinanza: costa meno delle celle intorno al punto.
constexpr std::size_t POSIZIONI_SENZA_CELLE = 32;

// Celle quadrate, circa QUANTE_CELLE per lato, sulla scatola dell'anello; un
// lato sta nelle celle toccate dalla sua scatola. Come per le fasce, se i lati
// lunghi darebbero troppe voci il lato delle celle raddoppia. `colonna` e
// `riga` sono lo spazio di lavoro, riusato da un anello all'altro.
constexpr double QUANTE_CELLE = 2.0;

griglia_celle costruisci_celle(const anello& a, std::vector<std::uint32_t>& colonna, std::vector<std::uint32_t>& riga) {
    griglia_celle g;
    const std::size_t n = a.posizioni.size();
    if (!a.difetto.empty() || n < POSIZIONI_SENZA_CELLE) return g;
    scatola b{a.posizioni[0][0], a.posizioni[0][1], a.posizioni[0][0], a.posizioni[0][1]};
    for (const posizione& p : a.posizioni)
        b = {std::min(b[0], p[0]), std::min(b[1], p[1]), std::max(b[2], p[0]), std::max(b[3], p[1])};
    const double w = b[2] - b[0], h = b[3] - b[1], quante = QUANTE_CELLE * double(n);
    colonna.resize(n);
    riga.resize(n);
    const auto dopo = [n](std::size_t k) { return k + 1 < n ? k + 1 : 0; };
    for (double lato = std::max(std::sqrt(w * h / quante), std::max(w, h) / quante);; lato *= 2.0) {
        if (!(lato > 0.0) || !std::isfinite(lato) || !(std::max(w, h) / lato <= quante)) return griglia_celle{};
        g.x0 = b[0];
        g.y0 = b[1];
        g.lato = lato;
        g.colonne = std::uint32_t(std::floor(w / lato)) + 1;
        g.righe = std::uint32_t(std::floor(h / lato)) + 1;
        for (std::size_t k = 0; k < n; ++k) {
            colonna[k] = cella(a.posizioni[k][0], g.x0, lato, g.colonne);
            riga[k] = cella(a.posizioni[k][1], g.y0, lato, g.righe);
        }
        std::size_t voci = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t j = dopo(k);
            voci += std::size_t(std::max(colonna[k], colonna[j]) - std::min(colonna[k], colonna[j]) + 1) *
                    (std::max(riga[k], riga[j]) - std::min(riga[k], riga[j]) + 1);
        }
        if (voci <= 16 * n + 64) break;
    }
    const auto per_ogni_voce = [&](auto&& fai) {
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t j = dopo(k);
            const auto [c0, c1] = std::minmax(colonna[k], colonna[j]);
            const auto [r0, r1] = std::minmax(riga[k], riga[j]);
            for (std::uint32_t r = r0; r <= r1; ++r)
                for (std::uint32_t c = c0; c <= c1; ++c) fai(std::size_t(r) * g.colonne + c, std::uint32_t(k));
        }
    };
    distribuisci_per_secchio(std::size_t(g.colonne) * g.righe, per_ogni_voce, g.inizio, g.voci);
    return g;
}

// Le fasce e le celle degli anelli di un poligono.
void costruisci_fasce_del_poligono(const std::vector<paese_confini>& paesi, poligono_indicizzato& pi) {
    const poligono& p = paesi[pi.paese].poligoni[pi.poligono];
    std::vector<std::uint32_t> celle, colonna, riga;
    pi.fasce.reserve(p.anelli.size());
    pi.celle.reserve(p.anelli.size());
    for (const anello& a : p.anelli) {
        pi.fasce.push_back(costruisci_fasce(a, celle));
        pi.celle.push_back(costruisci_celle(a, colonna, riga));
    }
}

// I poligoni nelle celle della griglia.
void riempi_griglia(indice_confini& indice) {
    const auto per_ogni_cella = [&](auto&& fai) {
        for (std::uint32_t g = 0; g < indice.poligoni.size(); ++g) {
            const intervallo i = celle_di(indice, indice.poligoni[g].bbox);
            for (std::uint32_t r = i.r0; r <= i.r1; ++r)
                for (std::uint32_t c = i.c0; c <= i.c1; ++c) fai(std::size_t(r) * indice.griglia.colonne + c, g);
        }
    };
    distribuisci_per_secchio(std::size_t(indice.griglia.colonne) * indice.griglia.righe, per_ogni_cella, indice.griglia.inizio,
                             indice.griglia.voci);
}

}  // namespace

indice_confini _costruisci_indice(const std::vector<paese_confini>& paesi) {
    indice_confini indice;
    const scatola dati = elenca_poligoni(paesi, indice.poligoni);
    if (indice.poligoni.empty() || indice.poligoni.size() > MASSIMO_POLIGONI) return indice;
    // La griglia copre almeno il globo: un punto vicino ai poli, lontano da ogni
    // scatola, trova la sua cella vuota invece delle due passate lineari.
    const scatola estensione{std::min(dati[0], -180.0), std::min(dati[1], -90.0), std::max(dati[2], 180.0),
                             std::max(dati[3], 90.0)};
    if (!scegli_griglia(indice, estensione)) return indice;
    // La griglia legge solo le scatole dei poligoni e le fasce solo i loro
    // anelli: su due thread, il lavoro 0 è la griglia, ogni altro le fasce di
    // un poligono.
    _per_ogni_indice_su_due_thread(indice.poligoni.size() + 1, [&](std::size_t i) {
        if (i == 0) {
            riempi_griglia(indice);
        } else {
            costruisci_fasce_del_poligono(paesi, indice.poligoni[i - 1]);
        }
    });
    indice.attivo = true;
    return indice;
}

std::optional<std::span<const std::uint32_t>> _candidati(const indice_confini& indice, double x, double y) {
    if (!indice.attivo) return std::nullopt;
    const double tx = (x - indice.griglia.x0) / indice.griglia.lato;
    const double ty = (y - indice.griglia.y0) / indice.griglia.lato;
    if (!(tx >= 0.0 && tx < indice.griglia.colonne && ty >= 0.0 && ty < indice.griglia.righe)) return std::nullopt;
    const std::size_t c = std::size_t(std::uint32_t(ty)) * indice.griglia.colonne + std::uint32_t(tx);
    return std::span<const std::uint32_t>(indice.griglia.voci.data() + indice.griglia.inizio[c],
                                          indice.griglia.inizio[c + 1] - indice.griglia.inizio[c]);
}

bool _punto_in_anello_a_fasce(double x, double y, const anello& a, const fasce_anello& fasce) {
    if (!a.difetto.empty()) throw std::runtime_error(a.difetto);
    if (a.posizioni.empty()) throw std::runtime_error("un anello non ha posizioni");
    // Un lato conta solo se y sta nel suo tratto [minimo, massimo): fuori dal
    // tratto dell'anello nessun lato conta.
    if (!(y >= fasce.y_min && y < fasce.y_max)) return false;
    const std::uint32_t b = cella(y, fasce.y_min, fasce.altezza, fasce.numero);
    const std::size_t n = a.posizioni.size();
    bool dentro = false;
    for (std::uint32_t i = fasce.inizio[b]; i < fasce.inizio[b + 1]; ++i) {
        const std::uint32_t k = fasce.lati[i];
        const auto [x1, y1] = a.posizioni[k];
        const auto [x2, y2] = a.posizioni[(k + 1) % n];
        if (_lato_incrociato(x, y, x1, y1, x2, y2)) dentro = !dentro;
    }
    return dentro;
}

bool _punto_in_poligono_a_fasce(double x, double y, const poligono& p, const poligono_indicizzato& indicizzato) {
    if (!_punto_in_anello_a_fasce(x, y, p.anelli[0], indicizzato.fasce[0])) return false;
    for (std::size_t i = 1; i < p.anelli.size(); ++i) {
        if (_punto_in_anello_a_fasce(x, y, p.anelli[i], indicizzato.fasce[i])) return false;
    }
    return true;
}

namespace {

// Il lato più vicino di un anello fra quelli a distanza al più `raggio`: esatto
// se ce n'è uno, altrimenti un valore più grande di `raggio`. Le celle si
// percorrono a quadrati sempre più larghi intorno a quella del punto: una cella
// a L passi (in colonne o in righe) dista almeno L - 1 celle, e ci si ferma
// quando anche così è più lontana del migliore; una cella in più copre gli
// arrotondamenti.
double distanza_anello_a_celle(double x, double y, const anello& a, const griglia_celle& g, double raggio) {
    const double tx = std::floor((x - g.x0) / g.lato), ty = std::floor((y - g.y0) / g.lato);
    if (g.voci.empty() || !(std::abs(tx) < 1e15 && std::abs(ty) < 1e15)) return _distanza_dall_anello(x, y, a);
    const std::int64_t colonne = g.colonne, righe = g.righe, px = std::int64_t(tx), py = std::int64_t(ty);
    const std::size_t n = a.posizioni.size();
    double migliore = INFINITY;
    const auto percorri = [&](std::int64_t c, std::int64_t r) {
        const std::size_t i = std::size_t(r * colonne + c);
        for (std::uint32_t j = g.inizio[i]; j < g.inizio[i + 1]; ++j) {
            const std::uint32_t k = g.voci[j];
            const auto [x1, y1] = a.posizioni[k];
            const auto [x2, y2] = a.posizioni[k + 1 < n ? k + 1 : 0];
            migliore = std::min(migliore, _distanza_dal_lato(x, y, x1, y1, x2, y2));
        }
    };
    // Il primo quadrato che tocca la griglia.
    const std::int64_t fuori = std::max({std::int64_t(0), -px, px - (colonne - 1), -py, py - (righe - 1)});
    for (std::int64_t passo = fuori;; ++passo) {
        if (double(passo - 2) * g.lato > std::min(migliore, raggio)) break;
        const std::int64_t c0 = px - passo, c1 = px + passo, r0 = py - passo, r1 = py + passo;
        if (c0 < 0 && r0 < 0 && c1 >= colonne && r1 >= righe) break;
        const std::int64_t da = std::max<std::int64_t>(c0, 0), fino = std::min(c1, colonne - 1);
        for (const std::int64_t r : {r0, r1}) {
            if (r >= 0 && r < righe)
                for (std::int64_t c = da; c <= fino; ++c) percorri(c, r);
            if (passo == 0) break;
        }
        if (passo == 0) continue;
        const std::int64_t sotto = std::max<std::int64_t>(r0 + 1, 0), sopra = std::min(r1 - 1, righe - 1);
        for (const std::int64_t c : {c0, c1}) {
            if (c >= 0 && c < colonne)
                for (std::int64_t r = sotto; r <= sopra; ++r) percorri(c, r);
        }
    }
    return migliore;
}

}  // namespace

double _distanza_dal_poligono_a_celle(double x, double y, const poligono& p, const poligono_indicizzato& indicizzato,
                                      double raggio) {
    double migliore = INFINITY;
    for (std::size_t i = 0; i < p.anelli.size(); ++i) {
        migliore = std::min(migliore, distanza_anello_a_celle(x, y, p.anelli[i], indicizzato.celle[i],
                                                             std::min(migliore, raggio)));
    }
    return migliore;
}

}  // namespace globoscatti::geo_paesi
