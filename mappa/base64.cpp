#include "mappa/base64.hpp"

#include <stdexcept>

namespace globoscatti::mappa {

namespace {

int valore_base64(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

std::string _decodifica_base64(std::string_view testo) {
    if (testo.size() % 4 == 0) {
        for (int i = 0; i < 2 && !testo.empty() && testo.back() == '='; ++i) testo.remove_suffix(1);
    }
    if (testo.size() % 4 == 1)
        throw std::invalid_argument("base64 non valido: lunghezza " + std::to_string(testo.size()));
    std::string esito;
    esito.reserve(testo.size() / 4 * 3 + 2);
    unsigned accumulo = 0;
    int bit = 0;
    for (std::size_t i = 0; i < testo.size(); ++i) {
        const int v = valore_base64(testo[i]);
        if (v < 0)
            throw std::invalid_argument("base64 non valido: carattere estraneo in posizione " +
                                        std::to_string(i));
        accumulo = (accumulo << 6) | static_cast<unsigned>(v);
        bit += 6;
        if (bit >= 8) {
            bit -= 8;
            esito += static_cast<char>((accumulo >> bit) & 0xFF);
        }
    }
    return esito;
}

}  // namespace globoscatti::mappa
