// Miniature: dimensioni, orientamento, bande e colori, errori di decodifica,
// formato del testo base64.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <glib.h>
#include <vips/vips8>

#include "analisi/analisi.hpp"
#include "analisi/miniature.hpp"
#include "foto_sintetiche.hpp"

using namespace globoscatti::analisi;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
using vips::VImage;
namespace fs = std::filesystem;

namespace {

class Miniature : public ::testing::Test {
protected:
    void SetUp() override {
        prepara_lettura_immagini();
        cartella = fs::temp_directory_path() /
                   ("globoscatti_miniature_" + std::to_string(::getpid()) + "_" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(cartella);
        fs::create_directories(cartella);
    }
    void TearDown() override { fs::remove_all(cartella); }

    fs::path foto(const std::string& nome, const opzioni_foto& o) {
        fs::path p = cartella / nome;
        scrivi_foto(p, o);
        return p;
    }

    fs::path cartella;
};

std::string decodifica_base64(const std::string& testo) {
    gsize n = 0;
    guchar* byte = g_base64_decode(testo.c_str(), &n);
    std::string dati(reinterpret_cast<char*>(byte), n);
    g_free(byte);
    return dati;
}

// La miniatura decodificata: un JPEG, da libvips.
VImage apri_miniatura(const std::string& base64, std::string* jpeg = nullptr) {
    std::string dati = decodifica_base64(base64);
    if (jpeg) *jpeg = dati;
    VImage img = VImage::new_from_buffer(dati.data(), dati.size(), "",
                                         VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING));
    return img.copy_memory();
}

struct caso_dimensioni {
    int larghezza, altezza, attesa_l, attesa_a;
};

}  // namespace

TEST_F(Miniature, DimensioniEntroIlLatoMassimo) {
    const caso_dimensioni casi[] = {
        {4000, 3000, 320, 240}, {3000, 4000, 240, 320}, {200, 100, 200, 100},
        {320, 320, 320, 320},   {640, 10, 320, 5},      {10, 5000, 1, 320},
    };
    for (const auto& c : casi) {
        opzioni_foto o;
        o.larghezza = c.larghezza;
        o.altezza = c.altezza;
        VImage m = apri_miniatura(_crea_miniatura_base64(foto("d.jpg", o)));
        EXPECT_EQ(m.width(), c.attesa_l) << c.larghezza << "×" << c.altezza;
        EXPECT_EQ(m.height(), c.attesa_a) << c.larghezza << "×" << c.altezza;
    }
}

TEST_F(Miniature, JpegSenzaMetadatiInBase64SuUnaRiga) {
    opzioni_foto o;
    o.larghezza = 800;
    o.altezza = 600;
    o.gps = {{45.5, 9.2}};
    o.data_originale = "2024:05:01 10:00:00";
    o.orientamento = 1;
    const std::string testo = _crea_miniatura_base64(foto("m.jpg", o));
    EXPECT_EQ(testo.find_first_of("\r\n"), std::string::npos);
    EXPECT_EQ(testo.size() % 4, 0u);
    EXPECT_EQ(testo.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);

    std::string jpeg;
    VImage m = apri_miniatura(testo, &jpeg);
    EXPECT_EQ(std::string(m.get_string("vips-loader")), "jpegload_buffer");
    EXPECT_EQ(m.bands(), 3);
    EXPECT_EQ(m.format(), VIPS_FORMAT_UCHAR);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    EXPECT_EQ(jpeg.find(std::string("Exif\0\0", 6)), std::string::npos);
    EXPECT_EQ(jpeg.find("ICC_PROFILE"), std::string::npos);
    EXPECT_EQ(jpeg.find("http://ns.adobe.com/xap"), std::string::npos);
}

TEST_F(Miniature, JpegTroncatoFallisce) {
    opzioni_foto o;
    o.larghezza = 1200;
    o.altezza = 900;
    o.simile_a_foto = true;
    o.gps = {{45.5, 9.2}};
    fs::path p = foto("t.jpg", o);
    fs::resize_file(p, fs::file_size(p) / 2);
    EXPECT_THROW(_crea_miniatura_base64(p), std::runtime_error);
}
