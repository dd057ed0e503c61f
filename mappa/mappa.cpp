#include "mappa/mappa.hpp"

namespace globoscatti::mappa {

esito_mappa crea_mappa(const std::vector<analisi::punto_foto>&, const std::filesystem::path&,
                       const analisi::conteggio_paesi&, double, const std::vector<analisi::viaggio>&,
                       std::int64_t) {
    return false;
}

}  // namespace globoscatti::mappa
