#include "testo/utf8.hpp"

#include <cstddef>

namespace globoscatti::testo {

namespace {

constexpr std::string_view SOSTITUTO = "\xEF\xBF\xBD";  // U+FFFD

// Ciò che il primo byte di una sequenza dice: quanti byte la formano (0 se il
// byte non può aprirne una) e i limiti del secondo byte.
struct forma_sequenza {
    std::size_t lunghezza;
    unsigned char min2 = 0x80, max2 = 0xBF;
};

constexpr forma_sequenza forma_da_primo_byte(unsigned char c) {
    if (c < 0x80) return {1};
    if (c >= 0xC2 && c <= 0xDF) return {2};
    if (c == 0xE0) return {3, 0xA0};        // niente forme troppo lunghe
    if (c == 0xED) return {3, 0x80, 0x9F};  // niente surrogati
    if (c >= 0xE1 && c <= 0xEF) return {3};
    if (c == 0xF0) return {4, 0x90};
    if (c == 0xF4) return {4, 0x80, 0x8F};  // non oltre U+10FFFF
    if (c >= 0xF1 && c <= 0xF3) return {4};
    return {0};
}

// Il prefisso più lungo da `inizio` che può ancora essere valido, in byte.
std::size_t prefisso_valido(std::string_view testo, std::size_t inizio, const forma_sequenza& forma) {
    std::size_t validi = forma.lunghezza ? 1 : 0;
    while (validi > 0 && validi < forma.lunghezza && inizio + validi < testo.size()) {
        const auto b = static_cast<unsigned char>(testo[inizio + validi]);
        const unsigned char lo = validi == 1 ? forma.min2 : 0x80, hi = validi == 1 ? forma.max2 : 0xBF;
        if (b < lo || b > hi) break;
        ++validi;
    }
    return validi;
}

}  // namespace

carattere_utf8 leggi_utf8(std::string_view testo, std::size_t inizio) {
    const auto primo = static_cast<unsigned char>(testo[inizio]);
    if (primo < 0x80) return {primo, 1, true};
    const forma_sequenza forma = forma_da_primo_byte(primo);
    const std::size_t validi = prefisso_valido(testo, inizio, forma);
    if (!forma.lunghezza || validi < forma.lunghezza) return {U'\uFFFD', validi ? validi : 1, false};
    // Il primo byte tiene 7 - lunghezza bit, ogni continuazione 6.
    char32_t punto = primo & (0x7Fu >> forma.lunghezza);
    for (std::size_t k = 1; k < forma.lunghezza; ++k)
        punto = (punto << 6) | (static_cast<unsigned char>(testo[inizio + k]) & 0x3Fu);
    return {punto, forma.lunghezza, true};
}

std::string utf8_valido(std::string_view testo) {
    std::string esito;
    esito.reserve(testo.size());
    std::size_t i = 0;
    while (i < testo.size()) {
        // Un tratto ASCII si copia intero.
        std::size_t fine_ascii = i;
        while (fine_ascii < testo.size() && static_cast<unsigned char>(testo[fine_ascii]) < 0x80) ++fine_ascii;
        if (fine_ascii > i) {
            esito.append(testo, i, fine_ascii - i);
            i = fine_ascii;
            continue;
        }
        const carattere_utf8 c = leggi_utf8(testo, i);
        if (c.valido) esito.append(testo.substr(i, c.lunghezza));
        else esito.append(SOSTITUTO);
        i += c.lunghezza;
    }
    return esito;
}

}  // namespace globoscatti::testo
