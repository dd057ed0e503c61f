// I pezzi diversi dei frammenti dei popup di una pagina, ognuno una volta sola,
// con la sua posizione (l'ordine di prima comparsa). I testi stanno di seguito
// in blocchi grandi e la tabella di ricerca tiene solo posizioni: con centomila
// foto un oggetto per pezzo costerebbe più dei testi stessi.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace globoscatti::mappa {

class pezzi_diversi {
public:
    // La posizione del pezzo, che si registra se è nuovo.
    std::uint32_t registra(std::string_view pezzo);
    // La posizione di un pezzo già registrato; lancia std::logic_error se non lo è.
    std::uint32_t posizione(std::string_view pezzo) const;
    std::size_t size() const { return testi_.size(); }
    std::string_view operator[](std::uint32_t posizione) const { return testi_[posizione]; }

private:
    // Il posto della tabella dove il pezzo sta, o quello vuoto dove andrebbe.
    std::size_t posto(std::string_view pezzo) const;
    std::string_view copia(std::string_view pezzo);
    void allarga_tabella();

    std::vector<std::unique_ptr<char[]>> blocchi_;
    char* libero_ = nullptr;  // nel blocco dei pezzi piccoli in uso
    std::size_t resto_ = 0;   // byte liberi da libero_ in poi
    std::vector<std::string_view> testi_;
    // Indirizzamento aperto: posizione + 1, 0 per un posto vuoto; la dimensione
    // è una potenza di due, piena al più a metà.
    std::vector<std::uint32_t> tabella_;
};

// Il frammento tagliato dopo ogni a capo e dopo ogni '>' che non sia seguito da
// un a capo: `pezzo` riceve i pezzi in ordine; uniti ridanno il frammento. Così
// le righe e i tag uguali in molti popup (anche l'apertura di un elemento col
// suo stile, prima di un testo che cambia) sono pezzi uguali. Un frammento
// vuoto non ha pezzi.
template <class Pezzo>
void per_ogni_pezzo(std::string_view testo, const Pezzo& pezzo) {
    for (std::size_t inizio = 0; inizio < testo.size();) {
        std::size_t fine = inizio;
        while (fine < testo.size() && testo[fine] != '>' && testo[fine] != '\n') ++fine;
        if (fine < testo.size()) ++fine;
        if (testo[fine - 1] == '>' && fine < testo.size() && testo[fine] == '\n') ++fine;
        pezzo(testo.substr(inizio, fine - inizio));
        inizio = fine;
    }
}

}  // namespace globoscatti::mappa
