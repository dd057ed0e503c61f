// Testo UTF-8 valido per la console e la pagina: nomi di file e testi EXIF
// arrivano come byte qualsiasi.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace globoscatti::testo {

// Un carattere letto da un testo UTF-8.
struct carattere_utf8 {
    char32_t punto;          // U+FFFD se la sequenza non è valida
    std::size_t lunghezza;   // byte consumati, almeno 1
    bool valido;
};

// Il carattere che comincia a `inizio` (< testo.size()). Una sequenza non
// valida consuma il suo prefisso più lungo che poteva ancora esserlo (almeno un
// byte) e vale U+FFFD: così ogni sequenza interrotta diventa un solo sostituto.
carattere_utf8 leggi_utf8(std::string_view testo, std::size_t inizio);

// Il testo con ogni sequenza UTF-8 non valida sostituita da U+FFFD: per mostrare
// nomi di file e testi EXIF sulla console e nella pagina.
std::string utf8_valido(std::string_view testo);

}  // namespace globoscatti::testo
