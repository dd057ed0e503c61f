// I record delle foto: come si mostra il giorno di una data-ora.
#include <gtest/gtest.h>

#include "foto/punto_foto.hpp"

using globoscatti::foto::data_gg_mm_aaaa;
using globoscatti::foto::data_ora;

TEST(DataGgMmAaaa, DueCifrePerGiornoEMeseQuattroPerLAnno) {
    struct caso { data_ora d; const char* testo; };
    const caso casi[] = {
        {{2024, 3, 5, 10, 7, 0}, "05/03/2024"},      // l'ora non conta
        {{2024, 10, 15, 0, 0, 0}, "15/10/2024"},
        {{2020, 2, 29, 23, 59, 59}, "29/02/2020"},
        {{1, 1, 1, 0, 0, 0}, "01/01/0001"},          // ai bordi degli anni delle fotocamere
        {{999, 12, 31, 0, 0, 0}, "31/12/0999"},
        {{9999, 12, 31, 23, 59, 59}, "31/12/9999"},
    };
    for (const auto& c : casi) EXPECT_EQ(data_gg_mm_aaaa(c.d), c.testo) << c.testo;
}
