#include "mappa/base64.hpp"

namespace globoscatti::mappa {

std::string _codifica_base64(std::string_view byte) {
    static constexpr char ALFABETO[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string testo;
    testo.reserve((byte.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= byte.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(byte[i]) << 16 |
                           static_cast<unsigned char>(byte[i + 1]) << 8 | static_cast<unsigned char>(byte[i + 2]);
        testo += ALFABETO[v >> 18];
        testo += ALFABETO[(v >> 12) & 63];
        testo += ALFABETO[(v >> 6) & 63];
        testo += ALFABETO[v & 63];
    }
    if (const std::size_t resto = byte.size() - i) {
        unsigned v = static_cast<unsigned char>(byte[i]) << 16;
        if (resto == 2) v |= static_cast<unsigned char>(byte[i + 1]) << 8;
        testo += ALFABETO[v >> 18];
        testo += ALFABETO[(v >> 12) & 63];
        testo += resto == 2 ? ALFABETO[(v >> 6) & 63] : '=';
        testo += '=';
    }
    return testo;
}

}  // namespace globoscatti::mappa
