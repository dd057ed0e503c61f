#include "analisi/analisi.hpp"

namespace globoscatti::analisi {

risultato_analisi analizza_cartella(const std::filesystem::path&, const callback_progresso&) {
    return {};
}

}  // namespace globoscatti::analisi
