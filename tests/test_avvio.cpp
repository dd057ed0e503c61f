// L'avvio della lettura delle immagini fissa le estensioni ammesse (quelle dei
// formati delle foto) e accende il codice vettoriale della libreria solo se le
// sue compilazioni sono protette.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vips/vips.h>
#include <vips/vector.h>

#include "esame/lettura_immagini.hpp"
#include "codice_vettoriale.hpp"

using namespace globoscatti::esame;

TEST(Avvio, EstensioniDiBase) {
    globoscatti::esame::prepara_lettura_immagini();
    for (const char* e : {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp"})
        EXPECT_TRUE(globoscatti::esame::estensioni_supportate().count(e)) << e;
    EXPECT_EQ(globoscatti::esame::estensioni_supportate().count(".heic"), globoscatti::esame::heic_supportato() ? 1u : 0u);
}

TEST(Avvio, FormatoDaEstensione) {
    using enum formato_foto;
    const std::pair<const char*, std::optional<formato_foto>> casi[] = {
        {".jpg", jpeg},  {".JPEG", jpeg}, {".png", png},   {".Tif", tiff},        {".tiff", tiff},
        {".webp", webp}, {".heic", heif}, {".HEIF", heif}, {".gif", std::nullopt}, {"", std::nullopt},
        {"jpg", std::nullopt}, {".jpg.", std::nullopt}, {".tif ", std::nullopt}, {".tiff.jpg", std::nullopt},
    };
    for (const auto& [estensione, formato] : casi) EXPECT_EQ(formato_da_estensione(estensione), formato) << estensione;
    // Ogni estensione esaminata ha il suo formato.
    for (const std::string& e : estensioni_supportate()) EXPECT_TRUE(formato_da_estensione(e)) << e;
}

// Sui sistemi ELF le compilazioni di liborc passano dal nostro lucchetto e il
// codice vettoriale resta acceso; dove non si possono proteggere, resta spento.
TEST(Avvio, CodiceVettorialeSoloSeProtetto) {
    globoscatti::esame::prepara_lettura_immagini();
    EXPECT_EQ(bool(vips_vector_isenabled()), _codice_vettoriale_protetto());
#if defined(__linux__)
    EXPECT_TRUE(_codice_vettoriale_protetto());
#endif
}

// Molti thread compilano e liberano programmi vettoriali insieme, di lunghezze
// diverse, come le riduzioni di libvips durante un'analisi: senza il lucchetto
// liborc dà a due thread lo stesso pezzo di memoria del codice e il processo
// cade in pochi secondi.
TEST(Avvio, ProgrammiVettorialiDaMoltiThread) {
    globoscatti::esame::prepara_lettura_immagini();
    if (!vips_vector_isenabled()) GTEST_SKIP() << "codice vettoriale spento";
    constexpr int THREAD = 32, PROGRAMMI = 1500;
    std::atomic<int> non_compilati{0};
    std::vector<std::thread> thread;
    for (int t = 0; t < THREAD; ++t)
        thread.emplace_back([t, &non_compilati] {
            for (int i = 0; i < PROGRAMMI; ++i) {
                VipsVector* v = vips_vector_new("prova", 1);
                vips_vector_source_name(v, "s1", 1);
                for (int k = 0; k <= (i + t) % 12; ++k) vips_vector_asm2(v, "copyb", "d1", "s1");
                if (!vips_vector_compile(v)) ++non_compilati;
                vips_vector_free(v);
            }
        });
    for (std::thread& t : thread) t.join();
    EXPECT_EQ(non_compilati, 0);
}
