/*
 * Encodes bytes as base64 behind an optional prefix, in a string allocated at its final size and
 * already filled with '=', so the padding needs no step of its own.
 */
#include "base64.hpp"

namespace globoscatti::mappa {

std::string _codifica_base64(std::string_view byte, std::string_view prima) {
    static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Rounds up to groups of three: 4 bytes give (4 + 2) / 3 * 4 = 8 characters after the prefix.
    std::string testo(prima.size() + (byte.size() + 2) / 3 * 4, '=');
    prima.copy(testo.data(), prima.size());
    char* scritto = testo.data() + prima.size();
    std::size_t i = 0;
    for (; i + 3 <= byte.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(byte[i]) << 16 |
                           static_cast<unsigned char>(byte[i + 1]) << 8 | static_cast<unsigned char>(byte[i + 2]);
        *scritto++ = ALFABETO[v >> 18];
        *scritto++ = ALFABETO[(v >> 12) & 63];
        *scritto++ = ALFABETO[(v >> 6) & 63];
        *scritto++ = ALFABETO[v & 63];
    }
    // One byte left over writes two characters, two write three; the untouched places keep their
    // '='.
    if (const std::size_t resto = byte.size() - i) {
        unsigned v = static_cast<unsigned char>(byte[i]) << 16;
        if (resto == 2) v |= static_cast<unsigned char>(byte[i + 1]) << 8;
        *scritto++ = ALFABETO[v >> 18];
        *scritto++ = ALFABETO[(v >> 12) & 63];
        if (resto == 2) *scritto = ALFABETO[(v >> 6) & 63];
    }
    return testo;
}

}  // namespace globoscatti::mappa
