/*
 * Stores file names end to end in one string and rebuilds a path on request from an end offset and
 * a folder index.
 */
#include "elenco_file.hpp"

#include <limits>
#include <stdexcept>

namespace globoscatti::analisi {

namespace fs = std::filesystem;

void elenco_file::aggiungi(const fs::path& cartella, const fs::path& nome) {
    if (cartelle_.empty() || cartelle_.back() != cartella.native()) {
        if (cartelle_.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("troppe cartelle nell'elenco dei file");
        cartelle_.push_back(cartella.native());
    }
    nomi_ += nome.native();
    // Adding a.jpg then bc.jpg first gives ends 5 and 11, so name 1 is substr(5, 6).
    voci_.push_back({nomi_.size(), static_cast<std::uint32_t>(cartelle_.size() - 1)});
}

fs::path elenco_file::nome(std::size_t i) const {
    // at() throws on a bad index before inizio_nome reads voci_ unchecked.
    const std::size_t fine = voci_.at(i).fine_nome;
    const std::size_t inizio = inizio_nome(i);
    return fs::path(nomi_.substr(inizio, fine - inizio));
}

fs::path elenco_file::operator[](std::size_t i) const { return fs::path(cartelle_[voci_.at(i).cartella]) / nome(i); }

}  // namespace globoscatti::analisi
