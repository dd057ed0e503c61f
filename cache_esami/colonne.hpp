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

inline std::int64_t impacca(const foto::data_ora& d) {
    return ((((std::int64_t(d.anno) * 100 + d.mese) * 100 + d.giorno) * 100 + d.ora) * 100 +
            d.minuto) * 100 + d.secondo;
}
inline foto::data_ora spacchetta(std::int64_t n) {
    foto::data_ora d;
    d.secondo = int(n % 100), n /= 100;
    d.minuto = int(n % 100), n /= 100;
    d.ora = int(n % 100), n /= 100;
    d.giorno = int(n % 100), n /= 100;
    d.mese = int(n % 100), n /= 100;
    d.anno = int(n);
    return d;
}

inline std::int64_t adesso_s() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace globoscatti::cache_esami
