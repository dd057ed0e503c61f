// Decodifica base64 delle anteprime, per scriverle come file JPEG accanto alla
// pagina quando la raccolta è troppo grande per tenerle dentro.
#pragma once

#include <string>
#include <string_view>

namespace globoscatti::mappa {

// Alfabeto standard con '=' finale facoltativo; lancia std::invalid_argument
// (con la posizione) su un carattere estraneo o una lunghezza impossibile.
std::string _decodifica_base64(std::string_view testo);

}  // namespace globoscatti::mappa
