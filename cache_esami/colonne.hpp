// Come i valori di un esito stanno nelle colonne della tabella esami: le
// coordinate come bit del double, la data come intero aaaammgghhmmss, l'ultimo
// uso in secondi dal 1970.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstring>

#include "foto/punto_foto.hpp"

namespace globoscatti::cache_esami {

// Un REAL di SQLite non conserverebbe NaN né lo zero negativo.
inline std::int64_t bit(double x) {
    std::int64_t b = 0;
    std::memcpy(&b, &x, sizeof b);
    return b;
}
inline double da_bit(std::int64_t b) {
    double x = 0;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

inline std::int64_t adesso_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace globoscatti::cache_esami
