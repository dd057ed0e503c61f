#include "statistiche/viaggi.hpp"

namespace globoscatti::statistiche {

void calcola_statistiche(analisi::risultato_analisi&) {}

}  // namespace globoscatti::statistiche
