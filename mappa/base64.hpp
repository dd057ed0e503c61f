// Codifica base64 delle anteprime, per incorporarle nella pagina come URL data:
// quando la raccolta è abbastanza piccola da tenerle dentro.
#pragma once

#include <string>
#include <string_view>

namespace globoscatti::mappa {

// Alfabeto standard, '=' finale fino a un multiplo di quattro, nessun a capo.
std::string _codifica_base64(std::string_view byte);

}  // namespace globoscatti::mappa
