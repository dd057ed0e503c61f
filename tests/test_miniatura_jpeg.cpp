// La strada diretta dei JPEG: le stesse dimensioni e lo stesso verso delle
// anteprime di libvips, qualità vicina, e la rinuncia per ogni file che non è
// un JPEG semplice o su cui libjpeg avvisa.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <vips/vips8>

#include "esame/lettura_immagini.hpp"
#include "miniatura_jpeg.hpp"
#include "esame/miniature.hpp"
#include "riduzione_lanczos.hpp"
#include "cartella_prova.hpp"
#include "foto_sintetiche.hpp"
#include "jpeg_di_libjpeg.hpp"
#include "jpeg_ritoccati.hpp"

using namespace globoscatti::esame;
using globoscatti::prova::leggi_byte;
using globoscatti::prova::ritocca_jpeg;
using globoscatti::prova::ritocco_jpeg;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
using vips::VImage;
namespace fs = std::filesystem;

namespace {

class MiniaturaJpeg : public ::testing::Test {
protected:
    void SetUp() override { prepara_lettura_immagini(); }

    // Il file scritto e i suoi byte.
    std::string jpeg(const opzioni_foto& o, const std::string& nome = "foto.jpg") {
        const fs::path p = cartella / nome;
        scrivi_foto(p, o);
        return leggi_byte(p);
    }

    globoscatti::prova::cartella_prova temporanea{"globoscatti_miniatura_jpeg"};
    const fs::path cartella = temporanea.percorso;
};

opzioni_foto dimensioni(int larghezza, int altezza) {
    opzioni_foto o;
    o.larghezza = larghezza, o.altezza = altezza;
    return o;
}

VImage apri(const std::string& dati) {
    return VImage::new_from_buffer(dati.data(), dati.size(), "",
                                   VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING))
        .copy_memory();
}

// L'anteprima della strada di libvips, com'era prima della strada diretta.
VImage di_libvips(const std::string& dati) {
    VImage img = VImage::thumbnail_source(
        vips::VSource::new_from_memory(dati.data(), dati.size()), LATO_MINIATURA,
        VImage::option()->set("height", LATO_MINIATURA)->set("size", VIPS_SIZE_DOWN));
    return img.copy_memory();
}

VImage diretta(const std::string& dati, int orientamento = 1) {
    const std::optional<std::string> m = _miniatura_jpeg_diretta(dati, orientamento, LATO_MINIATURA);
    if (!m) throw std::runtime_error("la strada diretta ha rinunciato");
    return apri(*m);
}

double psnr(const VImage& a, const VImage& b) {
    const VImage d = (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT));
    const double mse = (d * d).avg();
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Un JPEG fatto da libjpeg con impostazioni che il generatore delle foto non dà.
// `salvato` è lo spazio dei colori dentro il file.
std::string jpeg_libjpeg(int componenti, J_COLOR_SPACE spazio, J_COLOR_SPACE salvato, bool aritmetico) {
    globoscatti::prova::impostazioni_jpeg o;
    o.componenti = componenti, o.spazio = spazio, o.salvato = salvato, o.aritmetico = aritmetico;
    return globoscatti::prova::comprimi_jpeg(o);
}

}  // namespace

// Le dimensioni sono quelle di libvips pixel per pixel, anche agli estremi e
// dove l'arrotondamento cade a metà.
TEST_F(MiniaturaJpeg, DimensioniComeLibvips) {
    const int casi[][2] = {{1, 1},     {1, 2000},   {2000, 1},  {321, 1},   {1, 321},  {320, 320},
                           {321, 321}, {319, 1000}, {640, 3},   {640, 5},   {640, 10}, {200, 100},
                           {1279, 959}, {2561, 1},  {3, 2560},  {641, 481}, {4000, 3000}, {1600, 1200},
                           {4001, 3001}, {2999, 4001}, {5120, 7}};
    for (const auto& [w, h] : casi) {
        const std::string dati = jpeg(dimensioni(w, h));
        const VImage atteso = di_libvips(dati);
        const VImage fatto = diretta(dati);
        EXPECT_EQ(fatto.width(), atteso.width()) << w << "×" << h;
        EXPECT_EQ(fatto.height(), atteso.height()) << w << "×" << h;
        EXPECT_EQ(fatto.bands(), 3) << w << "×" << h;
        const auto [lw, lh] = _dimensioni_miniatura(w, h, LATO_MINIATURA);
        EXPECT_EQ(lw, atteso.width()) << w << "×" << h;
        EXPECT_EQ(lh, atteso.height()) << w << "×" << h;
    }
}

// Ogni orientamento EXIF gira e specchia come libvips: stesse dimensioni e lo
// stesso angolo segnato (rosso nei pixel salvati in alto a sinistra).
TEST_F(MiniaturaJpeg, OgniOrientamentoComeLibvips) {
    for (int o = 1; o <= 8; ++o) {
        opzioni_foto f = dimensioni(1000, 600);
        f.orientamento = o;
        f.angolo_segnato = true;
        const std::string dati = jpeg(f);
        const VImage atteso = di_libvips(dati);
        const VImage fatto = diretta(dati, o);
        ASSERT_EQ(fatto.width(), atteso.width()) << o;
        ASSERT_EQ(fatto.height(), atteso.height()) << o;
        EXPECT_GT(psnr(fatto, atteso), 30.0) << "orientamento " << o;
    }
}

// Su pixel come quelli di una foto l'anteprima resta vicina a quella di
// libvips: un canale scambiato, un pixel di spostamento o pesi sbagliati la
// allontanano di molto. Anche grigio e progressivo prendono la strada diretta.
TEST_F(MiniaturaJpeg, VicinaALibvipsSuPixelDaFoto) {
    struct caso {
        int w, h, bande;
        bool progressivo;
    };
    for (const caso& c : {caso{4000, 3000, 3, false}, caso{1600, 1200, 3, true}, caso{900, 1300, 1, false}}) {
        opzioni_foto f = dimensioni(c.w, c.h);
        f.simile_a_foto = true;
        f.bande = c.bande;
        f.progressivo = c.progressivo;
        const std::string dati = jpeg(f);
        const VImage fatto = diretta(dati);
        EXPECT_EQ(fatto.bands(), 3);
        EXPECT_GT(psnr(fatto, di_libvips(dati)), 28.0) << c.w << "×" << c.h;
    }
}

// Tutto ciò che non è un JPEG semplice, o su cui libjpeg avvisa, torna a
// libvips. (Gli scarti innocui dell'intestazione li toglie prima chi chiama.)
TEST_F(MiniaturaJpeg, RinunciaSeNonESemplice) {
    const std::string buono = jpeg(dimensioni(200, 150));
    ASSERT_TRUE(_miniatura_jpeg_diretta(buono, 1, LATO_MINIATURA));
    ASSERT_TRUE(_miniatura_jpeg_diretta(jpeg_libjpeg(3, JCS_RGB, JCS_YCbCr, false), 1, LATO_MINIATURA));

    std::string dodici_bit = buono;
    const std::size_t sof = globoscatti::prova::posizione_marcatore(dodici_bit, 0xC0);
    dodici_bit[sof + 4] = 12;
    // Un profilo ICC (qui solo la sua intestazione) va convertito in sRGB.
    std::string icc = buono;
    icc.insert(2, std::string("\xFF\xE2\x00\x10ICC_PROFILE\x00\x01\x01", 18));
    opzioni_foto png = dimensioni(50, 40);
    png.formato = "png";

    const struct {
        const char* nome;
        std::string dati;
    } casi[] = {
        {"CMYK", jpeg_libjpeg(4, JCS_CMYK, JCS_CMYK, false)},
        {"YCCK", jpeg_libjpeg(4, JCS_CMYK, JCS_YCCK, false)},
        {"RGB senza YCbCr", jpeg_libjpeg(3, JCS_RGB, JCS_RGB, false)},
        {"codifica aritmetica", jpeg_libjpeg(3, JCS_RGB, JCS_YCbCr, true)},
        {"12 bit", dodici_bit},
        {"profilo ICC", icc},
        {"tagliato", ritocca_jpeg(buono, ritocco_jpeg::TAGLIATO_90)},
        {"senza fine", ritocca_jpeg(buono, ritocco_jpeg::SENZA_EOI)},
        {"byte estranei prima di SOS", ritocca_jpeg(buono, ritocco_jpeg::ZERI_PRIMA_DI_SOS)},
        {"JFIF 2.01", ritocca_jpeg(buono, ritocco_jpeg::JFIF_2)},
        {"PNG", jpeg(png, "foto.png")},
        {"vuoto", ""},
    };
    for (const auto& c : casi) EXPECT_FALSE(_miniatura_jpeg_diretta(c.dati, 1, LATO_MINIATURA)) << c.nome;

    // Dal file, letto a pezzi: le stesse rinunce, tranne gli scarti innocui
    // dell'intestazione, che qui si tolgono e danno l'anteprima del file intatto.
    const std::optional<std::string> attesa = _miniatura_jpeg_diretta(buono, 1, LATO_MINIATURA);
    for (const auto& c : casi) {
        const fs::path p = cartella / "da_file.jpg";
        std::ofstream(p, std::ios::binary) << c.dati;
        const file_foto file(p);
        jpeg_diretto dal_file(file);
        const std::optional<std::string> fatta =
            dal_file.semplice() ? dal_file.miniatura(1, LATO_MINIATURA) : std::nullopt;
        const std::string nome = c.nome;
        if (nome == "byte estranei prima di SOS" || nome == "JFIF 2.01")
            EXPECT_EQ(fatta, attesa) << c.nome;
        else
            EXPECT_FALSE(fatta) << c.nome;
    }
}

// Un file accorciato mentre la decodifica lo legge dalla sua mappatura: la
// strada diretta rinuncia (allora decide libvips) e il processo resta vivo.
// Intatto, lo stesso file dà l'anteprima di quando si legge dalla memoria.
TEST_F(MiniaturaJpeg, FileAccorciatoDuranteLaDecodificaRinuncia) {
    opzioni_foto o = dimensioni(1600, 1200);
    o.simile_a_foto = true;
    const std::string dati = jpeg(o, "accorciato.jpg");
    const fs::path p = cartella / "accorciato.jpg";
    {
        const file_foto file(p);
        jpeg_diretto intatto(file);
        ASSERT_TRUE(intatto.semplice());
        EXPECT_EQ(intatto.miniatura(1, LATO_MINIATURA), _miniatura_jpeg_diretta(dati, 1, LATO_MINIATURA));
    }
    const file_foto file(p);
    jpeg_diretto accorciato(file);
    ASSERT_TRUE(accorciato.semplice());
    bool mappato = false;
    _dopo_la_mappatura = [&] {
        mappato = true;
        fs::resize_file(p, 4096);
    };
    const std::optional<std::string> fatta = accorciato.miniatura(1, LATO_MINIATURA);
    _dopo_la_mappatura = nullptr;
    EXPECT_TRUE(mappato);
    EXPECT_FALSE(fatta);
}

// I pesi del filtro sommano a 1 e stanno dentro l'immagine, anche quando il
// filtro è più largo dell'ingresso.
TEST(RiduzioneLanczos, PesiNormalizzatiEDentroLImmagine) {
    for (const auto& [da, a] : std::vector<std::pair<int, int>>{{1000, 320}, {7, 1}, {1, 1}, {500, 320}, {3, 5}}) {
        pesi_asse p;
        _pesi_lanczos3(da, a, p);
        for (int i = 0; i < a; ++i) {
            double somma = 0;
            for (int k = 0; k < p.taps; ++k) somma += p.pesi[static_cast<std::size_t>(i) * p.taps + k];
            EXPECT_NEAR(somma, 1.0, 1e-5) << da << "→" << a;
            EXPECT_GE(p.inizio[i], 0);
            EXPECT_LE(p.inizio[i] + p.taps, da);
        }
    }
}
