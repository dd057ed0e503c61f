/*
 * Gives each distinct piece a number through a hash table that holds no text. When hashes match,
 * the text is compared with a kept copy or with the piece rebuilt by rifai_. Pieces are registered
 * first; after that their positions and texts can be looked up.
 */
#include "pezzi_popup.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace globoscatti::mappa {

namespace {

bool stessa_origine(origine_pezzo a, origine_pezzo b) { return a.marcatore == b.marcatore && a.ordinale == b.ordinale; }

}  // namespace

// Needs a table that is not empty, which both callers check. The probing ends because at least
// half of the slots are free. The cheap tests come first, hash and then origin, so that a fragment
// is rebuilt only when nothing else can decide.
std::size_t pezzi_diversi::posto(std::string_view pezzo, std::size_t hash, origine_pezzo dove, bool ricorda) {
    const std::size_t maschera = tabella_.size() - 1;
    for (std::size_t i = hash & maschera;; i = (i + 1) & maschera) {
        if (tabella_[i] == 0) return i;
        const std::uint32_t p = tabella_[i] - 1;
        const voce& v = voci_[p];
        if (v.hash != hash) continue;
        // Lo stesso posto dello stesso frammento è lo stesso pezzo.
        if (stessa_origine(v.prima, dove)) return i;
        if (const auto tenuto = ripetuti_.find(p); tenuto != ripetuti_.end()) {
            if (tenuto->second == pezzo) return i;
            continue;
        }
        if (rifai_(v.prima) != pezzo) continue;
        // From the second occurrence on, the kept text answers the comparison without another
        // rebuild.
        if (ricorda) ripetuti_.emplace(p, std::string(pezzo));
        return i;
    }
}

// Slots depend on the table size, so every entry is placed again, using its stored hash and no
// text. Starting at 64 slots, the 33rd piece doubles the table to 128.
void pezzi_diversi::allarga_tabella() {
    std::vector<std::uint32_t> nuova(std::max<std::size_t>(64, tabella_.size() * 2), 0);
    const std::size_t maschera = nuova.size() - 1;
    for (std::size_t p = 0; p < voci_.size(); ++p) {
        std::size_t i = voci_[p].hash & maschera;
        while (nuova[i] != 0) i = (i + 1) & maschera;
        nuova[i] = static_cast<std::uint32_t>(p + 1);
    }
    tabella_.swap(nuova);
}

std::uint32_t pezzi_diversi::registra(std::string_view pezzo, origine_pezzo dove) {
    const std::size_t hash = hash_(pezzo);
    if (!tabella_.empty()) {
        const std::size_t i = posto(pezzo, hash, dove, true);
        if (tabella_[i] != 0) return tabella_[i] - 1;
    }
    // The table stores position + 1 in 32 bits with 0 meaning empty, so the largest position must
    // leave room for that increment.
    if (voci_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("troppi pezzi diversi nei popup della pagina");
    if ((voci_.size() + 1) * 2 > tabella_.size()) allarga_tabella();
    // Dopo l'allargamento il posto vuoto si cerca di nuovo; nessun pezzo uguale
    // c'è, quindi si ferma al primo vuoto senza rifare frammenti.
    std::size_t i = hash & (tabella_.size() - 1);
    while (tabella_[i] != 0) i = (i + 1) & (tabella_.size() - 1);
    voci_.push_back({hash, dove});
    // After the push the size is already position + 1, the value a slot holds.
    tabella_[i] = static_cast<std::uint32_t>(voci_.size());
    return static_cast<std::uint32_t>(voci_.size() - 1);
}

std::uint32_t pezzi_diversi::posizione(std::string_view pezzo, origine_pezzo dove) {
    if (!tabella_.empty()) {
        const std::size_t i = posto(pezzo, hash_(pezzo), dove, false);
        if (tabella_[i] != 0) return tabella_[i] - 1;
    }
    throw std::logic_error("pezzo di popup non registrato");
}

// An unknown position makes at() throw std::out_of_range.
std::string_view pezzi_diversi::operator[](std::uint32_t posizione) {
    if (const auto tenuto = ripetuti_.find(posizione); tenuto != ripetuti_.end()) return tenuto->second;
    return rifai_(voci_.at(posizione).prima);
}

}  // namespace globoscatti::mappa
