// L'avvio della lettura delle immagini fissa le estensioni ammesse e spegne il
// codice vettoriale della libreria.
#include <gtest/gtest.h>

#include <vips/vips.h>
#include <vips/vector.h>

#include "analisi/analisi.hpp"

using namespace globoscatti::analisi;

TEST(Avvio, EstensioniDiBase) {
    prepara_lettura_immagini();
    for (const char* e : {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp"})
        EXPECT_TRUE(ESTENSIONI_SUPPORTATE.count(e)) << e;
    EXPECT_EQ(ESTENSIONI_SUPPORTATE.count(".heic"), HEIC_SUPPORTED ? 1u : 0u);
}

// Il codice vettoriale di liborc fa cadere il processo quando molti thread
// riducono foto insieme: dopo l'avvio resta spento, qualunque sia l'ambiente.
TEST(Avvio, CodiceVettorialeSpento) {
    prepara_lettura_immagini();
    EXPECT_FALSE(vips_vector_isenabled());
}
