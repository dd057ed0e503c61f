// L'avvio della lettura delle immagini fissa le estensioni ammesse.
#include <gtest/gtest.h>

#include "analisi/analisi.hpp"

using namespace globoscatti::analisi;

TEST(Avvio, EstensioniDiBase) {
    prepara_lettura_immagini();
    for (const char* e : {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp"})
        EXPECT_TRUE(ESTENSIONI_SUPPORTATE.count(e)) << e;
    EXPECT_EQ(ESTENSIONI_SUPPORTATE.count(".heic"), HEIC_SUPPORTED ? 1u : 0u);
}
