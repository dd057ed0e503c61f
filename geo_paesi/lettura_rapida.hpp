// Lettura rapida del GeoJSON dei confini: con l'interfaccia On-Demand di
// simdjson i numeri si leggono mentre si costruiscono i record, senza l'albero
// intero del documento, e due thread si dividono gli elementi di "features".
// Serve i file della forma consueta; per tutto il resto decide la lettura
// completa, _leggi_paesi_completo.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "confini.hpp"

namespace globoscatti::geo_paesi {

// I paesi di un testo JSON lungo `lunghezza`, seguito da almeno
// SPAZIO_DOPO_IL_TESTO byte leggibili entro `capacita`. Nessun valore se
// il testo non è JSON valido o esce dalla forma consueta: un membro ripetuto,
// "coordinates" prima di "type", un "type" che non è testo, un anello vuoto,
// una posizione che non è di due numeri. La lettura completa lo rilegge, e
// solo lei dà record con difetti e messaggi d'errore. Quando risponde, i
// record sono quelli che darebbe la lettura completa.
std::optional<std::vector<paese_confini>> _leggi_paesi_rapido(const char* testo, std::size_t lunghezza,
                                                              std::size_t capacita);

}  // namespace globoscatti::geo_paesi
