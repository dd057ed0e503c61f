#include "lettura_rapida.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

#include <simdjson.h>

#include "due_thread.hpp"

namespace globoscatti::geo_paesi {

namespace od = simdjson::ondemand;

namespace {

// La lettura rapida si ferma: il testo va alla lettura completa.
struct forma_insolita {};

template <class T>
T preso(simdjson::simdjson_result<T>&& risultato) {
    T valore;
    if (std::move(risultato).get(valore)) throw forma_insolita{};
    return valore;
}

// Un numero come lo legge la lettura completa: un intero (senza punto né
// esponente) deve stare in int64 o in uint64 e diventa double da lì; gli altri
// si leggono come double.
double numero(od::value v) {
    const std::string_view testo = v.raw_json_token();
    if (testo.find_first_of(".eE") != std::string_view::npos) return preso(v.get_double());
    if (testo.starts_with('-')) return double(preso(v.get_int64()));
    return double(preso(v.get_uint64()));
}

// fai(chiave, valore) per ogni membro dell'oggetto, nell'ordine del testo.
template <class Fai>
void per_ogni_membro(od::object oggetto, const Fai& fai) {
    for (auto campo : oggetto) {
        od::field f = preso(std::move(campo));
        const std::string_view chiave = preso(f.unescaped_key());
        fai(chiave, f.value());
    }
}

// Percorre tutto un valore che non serve, perché un errore dentro di lui
// (On-Demand salta i valori senza guardarli) fermi la lettura come farebbe
// quella completa.
void valida(od::value v) {
    switch (preso(v.type())) {
        case od::json_type::array:
            for (auto elemento : preso(v.get_array())) valida(preso(std::move(elemento)));
            return;
        case od::json_type::object:
            per_ogni_membro(preso(v.get_object()), [](std::string_view, od::value valore) { valida(valore); });
            return;
        case od::json_type::number:
            numero(v);
            return;
        case od::json_type::string:
            preso(v.get_string());
            return;
        case od::json_type::boolean:
            preso(v.get_bool());
            return;
        case od::json_type::null:
            if (!preso(v.is_null())) throw forma_insolita{};
            return;
    }
    throw forma_insolita{};
}

// Segna un membro come visto; un membro ripetuto è fuori dalla forma consueta.
void primo_incontro(bool& visto) {
    if (visto) throw forma_insolita{};
    visto = true;
}

std::optional<std::string> testo_o_assente(od::value v) {
    if (preso(v.is_null())) return std::nullopt;
    return std::string(preso(v.get_string()));
}

constexpr double INF = std::numeric_limits<double>::infinity();

// Un anello di posizioni di due numeri, non vuoto; `box`, se c'è, si allarga
// alle sue posizioni (il contorno esterno).
anello leggi_anello(od::value v, scatola* box) {
    anello risultato;
    for (auto posizione_json : preso(v.get_array())) {
        posizione p;
        std::size_t quanti = 0;
        for (auto valore : preso(preso(std::move(posizione_json)).get_array())) {
            if (quanti == 2) throw forma_insolita{};
            p[quanti++] = numero(preso(std::move(valore)));
        }
        if (quanti != 2) throw forma_insolita{};
        if (box) {
            (*box)[0] = std::min((*box)[0], p[0]);
            (*box)[1] = std::min((*box)[1], p[1]);
            (*box)[2] = std::max((*box)[2], p[0]);
            (*box)[3] = std::max((*box)[3], p[1]);
        }
        risultato.posizioni.push_back(p);
    }
    if (risultato.posizioni.empty()) throw forma_insolita{};
    return risultato;
}

void aggiungi_poligono(od::value v, paese_confini& paese) {
    poligono p;
    p.bbox = {INF, INF, -INF, -INF};
    for (auto anello_json : preso(v.get_array()))
        p.anelli.push_back(leggi_anello(preso(std::move(anello_json)), p.anelli.empty() ? &p.bbox : nullptr));
    if (p.anelli.empty()) throw forma_insolita{};
    paese.bbox[0] = std::min(paese.bbox[0], p.bbox[0]);
    paese.bbox[1] = std::min(paese.bbox[1], p.bbox[1]);
    paese.bbox[2] = std::max(paese.bbox[2], p.bbox[2]);
    paese.bbox[3] = std::max(paese.bbox[3], p.bbox[3]);
    paese.poligoni.push_back(std::move(p));
}

void leggi_proprieta(od::value v, paese_confini& paese) {
    bool cc = false, nome = false;
    per_ogni_membro(preso(v.get_object()), [&](std::string_view chiave, od::value valore) {
        if (chiave == "cc") {
            primo_incontro(cc);
            paese.cc = testo_o_assente(valore);
        } else if (chiave == "nome_it") {
            primo_incontro(nome);
            paese.nome = testo_o_assente(valore);
        } else {
            valida(valore);
        }
    });
    if (!cc || !nome) throw forma_insolita{};
}

// "type" deve venire prima di "coordinates", che si legge al suo passaggio.
void leggi_geometria(od::value v, paese_confini& paese) {
    bool tipo = false, coordinate = false, multi = false;
    paese.bbox = {INF, INF, -INF, -INF};
    per_ogni_membro(preso(v.get_object()), [&](std::string_view chiave, od::value valore) {
        if (chiave == "type") {
            primo_incontro(tipo);
            multi = preso(valore.get_string()) == "MultiPolygon";
        } else if (chiave == "coordinates") {
            if (!tipo) throw forma_insolita{};
            primo_incontro(coordinate);
            if (multi) {
                for (auto poligono_json : preso(valore.get_array()))
                    aggiungi_poligono(preso(std::move(poligono_json)), paese);
            } else {
                aggiungi_poligono(valore, paese);
            }
        } else {
            valida(valore);
        }
    });
    if (!coordinate) throw forma_insolita{};
}

paese_confini leggi_paese(od::value v) {
    paese_confini paese;
    bool proprieta = false, geometria = false;
    per_ogni_membro(preso(v.get_object()), [&](std::string_view chiave, od::value valore) {
        if (chiave == "properties") {
            primo_incontro(proprieta);
            leggi_proprieta(valore, paese);
        } else if (chiave == "geometry") {
            primo_incontro(geometria);
            leggi_geometria(valore, paese);
        } else {
            valida(valore);
        }
    });
    if (!proprieta || !geometria) throw forma_insolita{};
    return paese;
}

// I paesi degli elementi di "features" che iniziano nel tratto [da, a) del
// testo; gli altri elementi si saltano senza leggerli (li legge chi ha il loro
// tratto), il resto del documento si controlla tutto.
std::vector<paese_confini> leggi_tratto(const char* testo, std::size_t lunghezza, std::size_t capacita,
                                        std::size_t da, std::size_t a) {
    od::parser analizzatore;
    od::document documento = preso(analizzatore.iterate(testo, lunghezza, capacita));
    std::vector<paese_confini> paesi;
    bool features = false;
    per_ogni_membro(preso(documento.get_object()), [&](std::string_view chiave, od::value valore) {
        if (chiave == "features") {
            primo_incontro(features);
            for (auto elemento : preso(valore.get_array())) {
                od::value e = preso(std::move(elemento));
                const std::size_t inizio = std::size_t(e.raw_json_token().data() - testo);
                if (da <= inizio && inizio < a) paesi.push_back(leggi_paese(e));
            }
        } else {
            valida(valore);
        }
    });
    // Dopo l'oggetto il testo deve finire: nessuna posizione resta da leggere.
    if (!features || documento.current_location().error() != simdjson::OUT_OF_BOUNDS) throw forma_insolita{};
    return paesi;
}

}  // namespace

std::optional<std::vector<paese_confini>> _leggi_paesi_rapido(const char* testo, std::size_t lunghezza,
                                                              std::size_t capacita) {
    // Due letture dello stesso testo, una per thread: ognuna fa i paesi che
    // iniziano nella sua metà e salta gli altri, che costano poco da saltare.
    const std::size_t meta = lunghezza / 2;
    std::optional<std::vector<paese_confini>> parti[2];
    _per_ogni_indice_su_due_thread(2, [&](std::size_t i) {
        try {
            parti[i] = leggi_tratto(testo, lunghezza, capacita, i == 0 ? 0 : meta, i == 0 ? meta : lunghezza);
        } catch (const forma_insolita&) {
        }
    });
    if (!parti[0] || !parti[1]) return std::nullopt;
    std::vector<paese_confini> paesi = std::move(*parti[0]);
    paesi.insert(paesi.end(), std::make_move_iterator(parti[1]->begin()), std::make_move_iterator(parti[1]->end()));
    return paesi;
}

}  // namespace globoscatti::geo_paesi
