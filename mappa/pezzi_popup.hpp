// I pezzi diversi dei frammenti dei popup di una pagina, ognuno una volta sola,
// con la sua posizione (l'ordine di prima comparsa). Di un pezzo si tengono
// solo l'hash e dove compare la prima volta; il testo lo ridà chi scrive la
// pagina rifacendo quel frammento, e si tiene solo per i pezzi che si ripetono.
// Con centomila foto quasi tutti i pezzi diversi compaiono una volta sola (il
// nome del file, la data, l'anteprima), e i loro testi costerebbero decine di MB.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace globoscatti::mappa {

// Dove un pezzo compare: il numero del marcatore e il posto del pezzo fra
// quelli del suo frammento (da 0).
struct origine_pezzo {
    std::uint32_t marcatore = 0;
    std::uint32_t ordinale = 0;
};

class pezzi_diversi {
public:
    // Il testo del pezzo all'origine data, valido fino alla chiamata seguente.
    using rifai_pezzo = std::function<std::string_view(origine_pezzo)>;
    using funzione_hash = std::size_t (*)(std::string_view);
    // L'hash si sceglie solo nelle prove, per avere pezzi diversi con lo stesso hash.
    explicit pezzi_diversi(rifai_pezzo rifai, funzione_hash hash = hash_predefinito)
        : rifai_(std::move(rifai)), hash_(hash) {}
    static std::size_t hash_predefinito(std::string_view testo) { return std::hash<std::string_view>{}(testo); }

    // La posizione del pezzo, che compare in `dove`; lo registra se è nuovo.
    std::uint32_t registra(std::string_view pezzo, origine_pezzo dove);
    // La posizione di un pezzo già registrato, che compare davvero in `dove`
    // (lì non si confronta); lancia std::logic_error se non è registrato.
    std::uint32_t posizione(std::string_view pezzo, origine_pezzo dove);
    std::size_t size() const { return voci_.size(); }
    // Il testo del pezzo in quella posizione, valido fino alla chiamata seguente.
    std::string_view operator[](std::uint32_t posizione);

private:
    struct voce {
        std::size_t hash;
        origine_pezzo prima;  // dove il pezzo compare la prima volta
    };
    // Il posto della tabella dove il pezzo sta, o quello vuoto dove andrebbe;
    // con `ricorda` il testo di un pezzo trovato che si ripete si tiene.
    std::size_t posto(std::string_view pezzo, std::size_t hash, origine_pezzo dove, bool ricorda);
    void allarga_tabella();

    rifai_pezzo rifai_;
    funzione_hash hash_;
    std::vector<voce> voci_;
    // Indirizzamento aperto: posizione + 1, 0 per un posto vuoto; la dimensione
    // è una potenza di due, piena al più a metà.
    std::vector<std::uint32_t> tabella_;
    // I testi dei pezzi che si ripetono, per posizione: sono pochi, e così non
    // si rifà un frammento per ogni ripetizione.
    std::unordered_map<std::uint32_t, std::string> ripetuti_;
};

// Il frammento tagliato dopo ogni a capo e dopo ogni '>' che non sia seguito da
// un a capo: `pezzo` riceve i pezzi in ordine; uniti ridanno il frammento. Così
// le righe e i tag uguali in molti popup (anche l'apertura di un elemento col
// suo stile, prima di un testo che cambia) sono pezzi uguali. Un frammento
// vuoto non ha pezzi.
template <class Pezzo>
void per_ogni_pezzo(std::string_view testo, const Pezzo& pezzo) {
    // Il primo '>' e il primo a capo da `da` in poi (o la fine): si cercano di
    // nuovo solo quando il taglio li ha passati, così un tratto lungo senza
    // tagli (un'anteprima in base64) si scorre una volta con memchr.
    const auto primo = [&](char c, std::size_t da) {
        const void* trovato = std::memchr(testo.data() + da, c, testo.size() - da);
        return trovato ? static_cast<std::size_t>(static_cast<const char*>(trovato) - testo.data()) : testo.size();
    };
    if (testo.empty()) return;
    std::size_t maggiore = primo('>', 0), a_capo = primo('\n', 0);
    for (std::size_t inizio = 0; inizio < testo.size();) {
        if (maggiore < inizio) maggiore = primo('>', inizio);
        if (a_capo < inizio) a_capo = primo('\n', inizio);
        std::size_t fine = std::min(maggiore, a_capo);
        if (fine < testo.size()) ++fine;
        if (testo[fine - 1] == '>' && fine < testo.size() && testo[fine] == '\n') ++fine;
        pezzo(testo.substr(inizio, fine - inizio));
        inizio = fine;
    }
}

}  // namespace globoscatti::mappa
