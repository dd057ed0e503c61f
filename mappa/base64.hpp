// Codifica base64 delle anteprime, per incorporarle nella pagina come URL data:
// quando la raccolta è abbastanza piccola da tenerle dentro.
#pragma once

#include <string>
#include <string_view>

namespace globoscatti::mappa {

// Alfabeto standard, '=' finale fino a un multiplo di quattro, nessun a capo;
// il testo comincia con `prima` (per esempio l'inizio di un URL data:).
std::string _codifica_base64(std::string_view byte, std::string_view prima = {});

}  // namespace globoscatti::mappa
