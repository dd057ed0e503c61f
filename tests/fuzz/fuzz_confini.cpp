// Il caricamento dei confini su byte qualsiasi: con il primo byte pari il resto
// è il file così com'è (prova gzip), con il primo byte dispari il resto è il
// testo JSON che il bersaglio comprime da sé (prova il lettore del GeoJSON).
// Un file caricato ha scatole coerenti e la ricerca con l'indice risponde come
// quella lineare, fallimenti compresi; sul testo JSON la lettura rapida, quando
// risponde, dà i record di quella completa.
#include <zlib.h>

#include <limits>
#include <utility>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "comune.hpp"
#include "interni.hpp"
#include "lettura_rapida.hpp"

using namespace globoscatti::geo_paesi;
using globoscatti::fuzz::fallisci;

namespace {

std::vector<std::uint8_t> comprimi_gzip(const std::uint8_t* dati, std::size_t dimensione) {
    z_stream flusso{};
    if (deflateInit2(&flusso, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fallisci("zlib non si avvia");
    std::vector<std::uint8_t> uscita(deflateBound(&flusso, static_cast<uLong>(dimensione)));
    flusso.next_in = const_cast<Bytef*>(dati);
    flusso.avail_in = static_cast<uInt>(dimensione);
    flusso.next_out = uscita.data();
    flusso.avail_out = static_cast<uInt>(uscita.size());
    if (deflate(&flusso, Z_FINISH) != Z_STREAM_END) fallisci("compressione gzip non finita");
    uscita.resize(flusso.total_out);
    deflateEnd(&flusso);
    return uscita;
}

bool contiene(const scatola& fuori, const scatola& dentro) {
    return fuori[0] <= dentro[0] && fuori[1] <= dentro[1] && fuori[2] >= dentro[2] && fuori[3] >= dentro[3];
}

// Il risultato di una ricerca, o il fatto che è fallita.
std::optional<paese_trovato> cerca(auto&& ricerca) {
    try {
        return ricerca();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void confronta(const dati_paesi& dati, double lon, double lat) {
    for (double soglia : {0.01, 0.3}) {
        const auto con_indice = cerca([&] { return _trova_paese_in(dati, lat, lon, soglia); });
        const auto lineare = cerca([&] { return _trova_paese_lineare(dati.paesi, lat, lon, soglia); });
        if (con_indice.has_value() != lineare.has_value() ||
            (con_indice && (con_indice->cc != lineare->cc || con_indice->nome != lineare->nome)))
            fallisci("la ricerca con l'indice risponde diversamente da quella lineare",
                     std::to_string(lat) + " " + std::to_string(lon));
    }
}

// Le due letture dello stesso testo JSON: quando la rapida risponde, la
// completa lo accetta e dà gli stessi record.
void confronta_letture(const std::uint8_t* dati, std::size_t dimensione) {
    std::string testo(reinterpret_cast<const char*>(dati), dimensione);
    testo.append(SPAZIO_DOPO_IL_TESTO, '\0');
    const std::optional<std::vector<paese_confini>> rapida = _leggi_paesi_rapido(testo.data(), dimensione, testo.size());
    if (!rapida) return;
    std::vector<paese_confini> completa;
    try {
        completa = _leggi_paesi_completo(testo.data(), dimensione);
    } catch (const std::exception& e) {
        fallisci("la lettura rapida accetta un testo che quella completa rifiuta", e.what());
    }
    if (*rapida != completa) fallisci("la lettura rapida e quella completa danno record diversi");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    if (dimensione == 0) return 0;
    const bool da_comprimere = dati[0] & 1;
    if (da_comprimere) confronta_letture(dati + 1, dimensione - 1);
    const std::vector<std::uint8_t> contenuto =
        da_comprimere ? comprimi_gzip(dati + 1, dimensione - 1)
                      : std::vector<std::uint8_t>(dati + 1, dati + dimensione);
    const auto percorso =
        globoscatti::fuzz::scrivi_temporaneo(contenuto.data(), contenuto.size(), "paesi.geojson.gz");
    std::optional<dati_paesi> letti;
    try {
        letti = _carica_paesi_da(percorso);
    } catch (const std::exception&) {
        return 0;  // un file danneggiato: ogni ricerca fallisce in modo pulito
    }
    if (!letti) fallisci("file presente trattato come mancante");

    std::size_t punti = 0;
    for (const paese_confini& p : letti->paesi) {
        for (const poligono& pol : p.poligoni) {
            if (pol.anelli.empty() || pol.anelli[0].posizioni.empty()) fallisci("poligono senza contorno esterno");
            if (!contiene(p.bbox, pol.bbox)) fallisci("la scatola del paese non contiene quella di un poligono");
            for (const posizione& q : pol.anelli[0].posizioni)
                if (!contiene(pol.bbox, {q[0], q[1], q[0], q[1]}))
                    fallisci("una posizione del contorno esterno sta fuori dalla sua scatola");
            // Qualche punto per paese: un vertice, il centro della scatola e un
            // punto appena fuori, dove conta la soglia di vicinanza.
            if (punti < 64) {
                const posizione& v = pol.anelli[0].posizioni[0];
                confronta(*letti, v[0], v[1]);
                confronta(*letti, pol.bbox[0] / 2 + pol.bbox[2] / 2, pol.bbox[1] / 2 + pol.bbox[3] / 2);
                confronta(*letti, pol.bbox[2] + 0.2, pol.bbox[3] + 0.005);
                punti += 3;
            }
        }
    }
    // Una foto può dare coordinate infinite o NaN (razionali con denominatore 0)
    // o enormi: la ricerca deve reggerle come le altre.
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const auto& [lon, lat] : {std::pair{0.0, 0.0}, {nan, 10.0}, {10.0, nan}, {inf, 0.0}, {-inf, -inf},
                                   {1e300, -1e300}, {5e9, 5e9}, {-2147483649.0, 0.5}})
        confronta(*letti, lon, lat);
    return 0;
}
