#include "mappa/pezzi_popup.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>

namespace globoscatti::mappa {

namespace {

constexpr std::size_t BYTE_BLOCCO = 256 * 1024;

std::size_t hash_di(std::string_view testo) { return std::hash<std::string_view>{}(testo); }

}  // namespace

std::size_t pezzi_diversi::posto(std::string_view pezzo) const {
    const std::size_t maschera = tabella_.size() - 1;
    for (std::size_t i = hash_di(pezzo) & maschera;; i = (i + 1) & maschera)
        if (tabella_[i] == 0 || testi_[tabella_[i] - 1] == pezzo) return i;
}

void pezzi_diversi::allarga_tabella() {
    std::vector<std::uint32_t> vecchia(std::max<std::size_t>(64, tabella_.size() * 2), 0);
    vecchia.swap(tabella_);
    for (std::size_t p = 0; p < testi_.size(); ++p) tabella_[posto(testi_[p])] = static_cast<std::uint32_t>(p + 1);
}

// Un pezzo oltre un quarto di blocco ha un blocco suo, così un blocco non resta
// mezzo vuoto; gli altri vanno di seguito.
std::string_view pezzi_diversi::copia(std::string_view pezzo) {
    char* dove;
    if (pezzo.size() > BYTE_BLOCCO / 4) {
        blocchi_.push_back(std::make_unique<char[]>(pezzo.size()));
        dove = blocchi_.back().get();
    } else {
        if (pezzo.size() > resto_) {
            blocchi_.push_back(std::make_unique<char[]>(BYTE_BLOCCO));
            libero_ = blocchi_.back().get();
            resto_ = BYTE_BLOCCO;
        }
        dove = libero_;
        libero_ += pezzo.size();
        resto_ -= pezzo.size();
    }
    if (!pezzo.empty()) std::memcpy(dove, pezzo.data(), pezzo.size());
    return {dove, pezzo.size()};
}

std::uint32_t pezzi_diversi::registra(std::string_view pezzo) {
    if (!tabella_.empty()) {
        const std::size_t i = posto(pezzo);
        if (tabella_[i] != 0) return tabella_[i] - 1;
    }
    if (testi_.size() >= std::numeric_limits<std::uint32_t>::max() - 1)
        throw std::length_error("troppi pezzi diversi nei popup della pagina");
    if ((testi_.size() + 1) * 2 > tabella_.size()) allarga_tabella();
    testi_.push_back(copia(pezzo));
    const auto nuova = static_cast<std::uint32_t>(testi_.size());
    tabella_[posto(pezzo)] = nuova;
    return nuova - 1;
}

std::uint32_t pezzi_diversi::posizione(std::string_view pezzo) const {
    const std::size_t i = tabella_.empty() ? 0 : posto(pezzo);
    if (tabella_.empty() || tabella_[i] == 0) throw std::logic_error("pezzo di popup non registrato");
    return tabella_[i] - 1;
}

}  // namespace globoscatti::mappa
