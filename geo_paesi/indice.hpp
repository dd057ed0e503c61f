// Indice dei confini: una griglia sulle scatole dei poligoni e, per ogni anello,
// fasce orizzontali dei suoi lati (per la prova del raggio) e una griglia di
// celle (per la distanza dal lato più vicino). Dà alla ricerca esattamente le
// stesse risposte delle due passate lineari, solo guardando meno poligoni e
// meno lati.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace globoscatti::geo_paesi {

struct paese_confini;
struct anello;
struct poligono;

// Distanza dalle scatole entro cui la griglia elenca i poligoni candidati: una
// soglia di vicinanza più grande fa cercare senza indice.
inline constexpr double RAGGIO_INDICE = 0.3;

// I lati di un anello divisi per fasce di latitudine. Un lato (dalla posizione
// k alla k+1, l'ultimo torna alla prima) sta in ogni fascia che il suo tratto
// di latitudini tocca; i lati orizzontali non stanno in nessuna.
struct fasce_anello {
    double y_min = 0.0;
    double y_max = 0.0;
    double altezza = 1.0;
    std::uint32_t numero = 0;
    std::vector<std::uint32_t> inizio;  // numero + 1 posizioni in `lati`
    std::vector<std::uint32_t> lati;
};

// Celle quadrate di lato `lato` da (x0, y0), `colonne` × `righe`, ciascuna
// con le sue voci: quelle della cella r * colonne + c stanno in `voci` da
// inizio[cella] a inizio[cella + 1].
struct griglia_celle {
    double x0 = 0.0;
    double y0 = 0.0;
    double lato = 1.0;
    std::uint32_t colonne = 0;
    std::uint32_t righe = 0;
    std::vector<std::uint32_t> inizio;  // colonne * righe + 1 posizioni in `voci`
    std::vector<std::uint32_t> voci;
};

struct poligono_indicizzato {
    std::uint32_t paese = 0;
    std::uint32_t poligono = 0;
    std::array<double, 4> bbox{};
    std::vector<fasce_anello> fasce;  // una per anello; nessuna se l'indice non è attivo
    // Una per anello, come le fasce: i lati dell'anello in celle sopra la sua
    // scatola, per la passata di vicinanza. Un lato (orizzontali compresi) sta
    // in ogni cella toccata dalla sua scatola. Vuota (nessuna voce) per un
    // anello corto o difettoso, che si percorre tutto.
    std::vector<griglia_celle> celle;
};

struct indice_confini {
    // Falso quando le coordinate del file non stanno in una griglia ragionevole.
    bool attivo = false;
    griglia_celle griglia;  // voci: posizioni in `poligoni`, in ordine crescente
    std::vector<poligono_indicizzato> poligoni;  // paese per paese, nell'ordine del file
};

// Un passo della prova del raggio verso x crescenti: se il lato da (x1, y1) a
// (x2, y2) taglia il raggio del punto. Conta solo un lato con esattamente un
// estremo sopra y; un incrocio proprio nel punto non conta.
inline bool _lato_incrociato(double x, double y, double x1, double y1, double x2, double y2) {
    if ((y1 > y) == (y2 > y)) return false;
    const double xin = (x2 - x1) * (y - y1) / (y2 - y1) + x1;
    return x < xin;
}

indice_confini _costruisci_indice(const std::vector<paese_confini>& paesi);

// I poligoni (posizioni in `poligoni`, in ordine) che possono contenere il
// punto o avere la scatola entro RAGGIO_INDICE da esso; nessun valore se il
// punto cade fuori dalla griglia o l'indice non è attivo.
std::optional<std::span<const std::uint32_t>> _candidati(const indice_confini& indice, double x, double y);

// Come _punto_in_anello e _punto_in_poligono, percorrendo solo i lati della fascia del punto.
bool _punto_in_anello_a_fasce(double x, double y, const anello& a, const fasce_anello& fasce);
bool _punto_in_poligono_a_fasce(double x, double y, const poligono& p, const poligono_indicizzato& indicizzato);

// La distanza dal lato più vicino del poligono, come _distanza_dal_poligono,
// guardando solo i lati delle celle entro `raggio` dal punto: esatta quando è
// al più `raggio`, altrimenti un valore più grande di `raggio`.
double _distanza_dal_poligono_a_celle(double x, double y, const poligono& p, const poligono_indicizzato& indicizzato,
                                      double raggio);

}  // namespace globoscatti::geo_paesi
