// Testo UTF-8 valido per la console e la pagina: nomi di file e testi EXIF
// arrivano come byte qualsiasi.
#pragma once

#include <string>
#include <string_view>

namespace globoscatti::testo {

// Il testo con ogni sequenza UTF-8 non valida sostituita da U+FFFD: per mostrare
// nomi di file e testi EXIF sulla console e nella pagina.
std::string utf8_valido(std::string_view testo);

}  // namespace globoscatti::testo
