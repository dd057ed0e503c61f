/*
 * Formats the camera's date as zero-padded text: 5 March 2024 becomes 05/03/2024.
 */
#include "foto/punto_foto.hpp"

#include <cstdio>

namespace globoscatti::foto {

std::string data_gg_mm_aaaa(const data_ora& d) {
    char testo[40];
    std::snprintf(testo, sizeof testo, "%02d/%02d/%04d", d.giorno, d.mese, d.anno);
    return testo;
}

}  // namespace globoscatti::foto
