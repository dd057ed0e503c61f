#include "statistiche/formato.hpp"

namespace globoscatti::statistiche {

std::string utf8_valido(std::string_view testo) {
    static constexpr std::string_view sostituto = "\xEF\xBF\xBD";
    std::string esito;
    esito.reserve(testo.size());
    std::size_t i = 0;
    while (i < testo.size()) {
        const auto c = static_cast<unsigned char>(testo[i]);
        std::size_t lunghezza = 0;
        unsigned char min2 = 0x80, max2 = 0xBF;  // limiti del secondo byte
        if (c < 0x80) lunghezza = 1;
        else if (c >= 0xC2 && c <= 0xDF) lunghezza = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            lunghezza = 3;
            if (c == 0xE0) min2 = 0xA0;   // niente forme troppo lunghe
            if (c == 0xED) max2 = 0x9F;   // niente surrogati
        } else if (c >= 0xF0 && c <= 0xF4) {
            lunghezza = 4;
            if (c == 0xF0) min2 = 0x90;
            if (c == 0xF4) max2 = 0x8F;   // non oltre U+10FFFF
        }
        // Prefisso più lungo che può ancora essere valido: se si interrompe,
        // diventa un solo U+FFFD e si riparte dal primo byte non accettato.
        std::size_t validi = lunghezza ? 1 : 0;
        while (validi > 0 && validi < lunghezza && i + validi < testo.size()) {
            const auto b = static_cast<unsigned char>(testo[i + validi]);
            const unsigned char lo = validi == 1 ? min2 : 0x80, hi = validi == 1 ? max2 : 0xBF;
            if (b < lo || b > hi) break;
            ++validi;
        }
        if (lunghezza && validi == lunghezza) {
            esito.append(testo.substr(i, lunghezza));
        } else {
            esito.append(sostituto);
            if (validi == 0) validi = 1;
        }
        i += validi;
    }
    return esito;
}

}  // namespace globoscatti::statistiche
