// Miniature: dimensioni, orientamento, bande e colori, file danneggiati o
// ostili, JPEG senza metadati.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <vips/vips8>

#include "esame/lettura_immagini.hpp"
#include "intestazione_jpeg.hpp"
#include "esame/miniature.hpp"
#include "cartella_prova.hpp"
#include "foto_sintetiche.hpp"
#include "jpeg_ritoccati.hpp"

using namespace globoscatti::esame;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
using vips::VImage;
namespace fs = std::filesystem;

// Il codificatore HEVC (libx265), usato solo per scrivere le foto HEIC di
// prova, non libera alcune sue strutture globali: LeakSanitizer le ignora.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265\n"; }

namespace {

// Fixture shared by the file-based tests. Image reading is set up before every test, and every
// test gets its own temporary folder, where foto and scrivi_testo place their files. Loops often
// pass the same file name on each round, so a file holds only the current case and nothing may
// depend on an earlier one.
class Miniature : public ::testing::Test {
protected:
    void SetUp() override { globoscatti::esame::prepara_lettura_immagini(); }

    fs::path foto(const std::string& nome, const opzioni_foto& o) {
        fs::path p = cartella / nome;
        scrivi_foto(p, o);
        return p;
    }
    fs::path scrivi_testo(const std::string& nome, const std::string& contenuto) {
        fs::path p = cartella / nome;
        // The stream is a temporary, so it is flushed and closed at the end of this statement; the
        // returned path can be opened at once with all its bytes on disk.
        std::ofstream(p, std::ios::binary) << contenuto;
        return p;
    }

    globoscatti::prova::cartella_prova temporanea{"globoscatti_miniature"};
    // Must stay declared after temporanea: members are initialised in declaration order and this
    // one reads its path.
    const fs::path cartella = temporanea.percorso;
};

opzioni_foto dimensioni(int larghezza, int altezza) {
    opzioni_foto o;
    o.larghezza = larghezza;
    o.altezza = altezza;
    return o;
}

// La miniatura decodificata come JPEG, in memoria.
VImage apri_miniatura(const std::string& dati) {
    // The image refers to the caller's bytes without copying them, and libvips decodes lazily.
    // With fail_on set to warning, a thumbnail on which the decoder merely warns counts as a
    // failure too.
    VImage img = VImage::new_from_buffer(dati.data(), dati.size(), "",
                                         VImage::option()->set("fail_on", VIPS_FAIL_ON_WARNING));
    // With an empty option string libvips picks the loader from the content, so the loader name
    // shows that the bytes really are a JPEG.
    EXPECT_EQ(std::string(img.get_string("vips-loader")), "jpegload_buffer");
    // Decodes all the pixels now, while dati is still alive. Without this the returned image would
    // read from a buffer that miniatura_di has already destroyed.
    return img.copy_memory();
}

// The path most tests take: thumbnail from the file, then a strict decode of the result. The
// temporary string lives until apri_miniatura returns, which is enough because the image comes
// back in its own memory.
VImage miniatura_di(const fs::path& p) { return apri_miniatura(_crea_miniatura(p)); }

// Colore medio di un quadratino 5 × 5 centrato in (x, y).
std::vector<double> colore(const VImage& img, int x, int y) {
    // The square reaches 2 pixels either side of the centre, so x and y must be at least 2 from
    // the left and top edges and 3 short of the width and height; otherwise extract_area throws.
    VImage area = img.extract_area(x - 2, y - 2, 5, 5);
    std::vector<double> c;
    for (int b = 0; b < img.bands(); b++) c.push_back(area.extract_band(b).avg());
    return c;
}

// Compares one sampled colour band by band. The tolerance absorbs what JPEG compression, resizing
// and colour conversion change.
void atteso_colore(const VImage& img, int x, int y, std::vector<double> atteso, double tolleranza,
                   const std::string& caso) {
    std::vector<double> c = colore(img, x, y);
    // Protects the indexing below. A fatal assertion returns from this helper only, so the calling
    // test goes on with its next check.
    ASSERT_EQ(c.size(), atteso.size()) << caso;
    for (std::size_t b = 0; b < c.size(); b++)
        EXPECT_NEAR(c[b], atteso[b], tolleranza) << caso << " banda " << b << " in " << x << "," << y;
}

bool e_rosso(const VImage& img, int x, int y) {
    std::vector<double> c = colore(img, x, y);
    // The thresholds are wide because JPEG smears the edges of the marked corner. The photo
    // background (70, 130, 180) fails all three conditions, so a corner without the mark cannot
    // pass. The image needs at least three bands.
    return c[0] > 180 && c[1] < 80 && c[2] < 80;
}

// PNG grigio a 1 bit di larghezza × altezza, nero; le righe scritte sono
// tutte o soltanto la prima. Sta in pochi kilobyte anche se dichiara
// centinaia di megapixel.
std::string png_nero(std::uint32_t larghezza, std::uint32_t altezza, bool completo) {
    // PNG stores integers with the most significant byte first: 60000 is 0xEA60 and becomes 00 00
    // EA 60.
    auto be32 = [](std::uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // Builds a PNG chunk: length, type, data, CRC. The length counts the data alone, while the CRC
    // covers type and data, which is why the two are joined before the checksum.
    auto blocco = [&](const std::string& tipo, const std::string& dati) {
        std::string corpo = tipo + dati;
        auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(corpo.data()), static_cast<uInt>(corpo.size())));
        return be32(static_cast<std::uint32_t>(dati.size())) + corpo + be32(crc);
    };
    // After the two sizes come bit depth 1, colour type 0 (greyscale), then compression, filter
    // and interlacing, all 0.
    const std::string ihdr = be32(larghezza) + be32(altezza) + std::string{1, 0, 0, 0, 0};
    // Each row is one filter byte plus the pixels packed eight to a byte, rounded up. For 3200 ×
    // 1600 that is 1 + 400 = 401 bytes a row and 641600 in all. Zero bytes mean no filter and
    // black pixels. An incomplete image gets a single row, whatever height its header declares.
    const std::string righe(std::size_t(completo ? altezza : 1) * ((larghezza + 7) / 8 + 1), '\0');
    // compressBound gives the largest size the output can take; compress2 then replaces n with the
    // real length, and the resize below drops the unused tail.
    uLongf n = compressBound(static_cast<uLong>(righe.size()));
    std::string compressi(n, '\0');
    compress2(reinterpret_cast<Bytef*>(compressi.data()), &n,
              reinterpret_cast<const Bytef*>(righe.data()), static_cast<uLong>(righe.size()),
              Z_BEST_SPEED);
    compressi.resize(n);
    // The signature is given its length explicitly, like the other binary strings here, so that
    // the byte count does not depend on where a zero byte falls.
    return std::string("\x89PNG\r\n\x1a\n", 8) + blocco("IHDR", ihdr) + blocco("IDAT", compressi) +
           blocco("IEND", "");
}

}  // namespace

// The longer side comes down to 320 and the other follows in proportion, without enlarging: 4000 ×
// 3000 is divided by 12.5 and gives 320 × 240, while 200 × 100 stays as it is. In the extreme case
// 10 × 5000 the width would be 0.64 and must come out as 1, not 0.
TEST_F(Miniature, DimensioniEntroIlLatoMassimo) {
    struct caso {
        int larghezza, altezza, attesa_l, attesa_a;
    };
    const caso casi[] = {
        {4000, 3000, 320, 240}, {3000, 4000, 240, 320}, {200, 100, 200, 100},
        {320, 320, 320, 320},   {640, 10, 320, 5},      {10, 5000, 1, 320},
        {1, 1, 1, 1},
    };
    for (const auto& c : casi) {
        VImage m = miniatura_di(foto("d.jpg", dimensioni(c.larghezza, c.altezza)));
        EXPECT_EQ(m.width(), c.attesa_l) << c.larghezza << "×" << c.altezza;
        EXPECT_EQ(m.height(), c.attesa_a) << c.larghezza << "×" << c.altezza;
    }
}

TEST_F(Miniature, JpegSenzaMetadati) {
    opzioni_foto o = dimensioni(800, 600);
    // Position and date give the source photo metadata to lose; without them the absence checks
    // below would pass whatever the thumbnail code did.
    o.gps = {{45.5, 9.2}};
    o.data_originale = "2024:05:01 10:00:00";
    o.orientamento = 1;
    const std::string jpeg = _crea_miniatura(foto("m.jpg", o));
    VImage m = apri_miniatura(jpeg);
    EXPECT_EQ(m.bands(), 3);
    EXPECT_EQ(m.format(), VIPS_FORMAT_UCHAR);
    EXPECT_EQ(m.get_typeof("exif-data"), 0u);
    EXPECT_EQ(m.get_typeof(VIPS_META_ICC_NAME), 0u);
    ASSERT_GE(jpeg.size(), 4u);
    // A whole JPEG starts with the SOI marker and ends with EOI, so these two checks also catch a
    // thumbnail that was cut short or has bytes appended.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    // The same absence is checked on the raw bytes, independently of what libvips chooses to
    // report as metadata. The explicit length keeps the two zero bytes in the search string.
    EXPECT_EQ(jpeg.find(std::string("Exif\0\0", 6)), std::string::npos);
    EXPECT_EQ(jpeg.find("ICC_PROFILE"), std::string::npos);
    EXPECT_EQ(jpeg.find("http://ns.adobe.com/xap"), std::string::npos);

    // Qualità 82: la prima tabella di quantizzazione è quella standard della
    // luminanza scalata come fa l'encoder IJG (fattore 200 - 2 × 82 = 36%).
    const int luminanza[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19,  26,  58,  60,  55,
                               14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29,  51,  87,  80,  62,
                               18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64,  81,  104, 113, 92,
                               49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};
    // The file stores the table in zigzag order, while luminanza is written row by row. Both lists
    // are sorted before the comparison, so it covers the set of values and not their positions.
    // Worked values: 16 gives (16 × 36 + 50) / 100 = 6, and 99 gives 36.
    std::vector<int> attesa, trovata;
    for (int v : luminanza) attesa.push_back(std::clamp((v * 36 + 50) / 100, 1, 255));
    // Offsets from the marker: 0 and 1 are FF DB, 2 and 3 the segment length, 4 the precision and
    // table number, and from 5 on the 64 values of one byte each.
    const auto dqt = jpeg.find("\xFF\xDB");
    ASSERT_NE(dqt, std::string::npos);
    ASSERT_EQ(jpeg[dqt + 4], '\0');  // tabella 0 a 8 bit
    for (int i = 0; i < 64; i++) trovata.push_back(static_cast<unsigned char>(jpeg[dqt + 5 + i]));
    std::sort(attesa.begin(), attesa.end());
    std::sort(trovata.begin(), trovata.end());
    EXPECT_EQ(trovata, attesa);
}

// Each orientation gives a different pair of marked corner and swapped sides, so size and corners
// together tell all eight apart. Orientations 1 and 5, for example, both leave the mark at the top
// left, but only 5 turns 320 × 240 into 240 × 320.
TEST_F(Miniature, DrittaPerOgniOrientamentoExif) {
    // Dove finisce l'angolo in alto a sinistra dei pixel memorizzati, visto dritto.
    enum angolo { AS, AD, BD, BS };
    struct caso {
        int orientamento;
        angolo dove;
        bool girata;  // larghezza e altezza scambiate
    };
    const caso casi[] = {{1, AS, false}, {2, AD, false}, {3, BD, false}, {4, BS, false},
                         {5, AS, true},  {6, AD, true},  {7, BD, true},  {8, BS, true}};
    // Il PNG non c'è: l'EXIF che vi scrive Exiv2 (in un blocco di testo) libvips non lo legge.
    // Con l'alfa (4 bande) la riduzione segue un'altra strada, che deve raddrizzare anch'essa.
    for (const auto& [formato, bande] :
         {std::pair{"jpg", 3}, std::pair{"webp", 3}, std::pair{"tif", 3}, std::pair{"webp", 4},
          std::pair{"tif", 4}})
    for (const auto& c : casi) {
        opzioni_foto o = dimensioni(400, 300);
        o.formato = formato;
        o.bande = bande;
        o.angolo_segnato = true;
        o.orientamento = c.orientamento;
        VImage m = miniatura_di(foto(std::string("o.") + formato, o));
        const std::string nome = std::string(formato) + " a " + std::to_string(bande) +
                                 " bande, orientamento " + std::to_string(c.orientamento);
        // Fatal, because the corner positions below are computed from the real size and would say
        // nothing about a thumbnail of the wrong shape.
        ASSERT_EQ(m.width(), c.girata ? 240 : 320) << nome;
        ASSERT_EQ(m.height(), c.girata ? 320 : 240) << nome;
        // Four pixels in from each edge, so the 5 × 5 sample stays inside the image: with width
        // 320, x1 is 315 and the sample covers 313 to 317.
        const int x0 = 4, y0 = 4, x1 = m.width() - 5, y1 = m.height() - 5;
        // All four corners are checked, not just the expected one, so a mark that is duplicated or
        // left in its old place fails as well.
        EXPECT_EQ(e_rosso(m, x0, y0), c.dove == AS) << nome;
        EXPECT_EQ(e_rosso(m, x1, y0), c.dove == AD) << nome;
        EXPECT_EQ(e_rosso(m, x1, y1), c.dove == BD) << nome;
        EXPECT_EQ(e_rosso(m, x0, y1), c.dove == BS) << nome;
    }
}

TEST_F(Miniature, TreBandeOpacheDaGrigioEAlfa) {
    // Lo sfondo è (70, 130, 180); nelle foto con alfa la metà sinistra è
    // trasparente, e scartando l'alfa deve restare di quel colore.
    struct caso {
        std::string formato;
        int bande, larghezza, altezza;
        std::vector<double> atteso;
    };
    const std::vector<double> grigio = {128, 128, 128};  // (70, 130, 180) in scala di grigi
    // The 200 × 100 PNG is below the maximum side and is not reduced, so alpha removal is
    // exercised both with and without shrinking.
    const caso casi[] = {
        {"png", 4, 800, 600, {70, 130, 180}}, {"png", 4, 200, 100, {70, 130, 180}},
        {"webp", 4, 800, 600, {70, 130, 180}}, {"tif", 4, 800, 600, {70, 130, 180}},
        {"png", 2, 800, 600, grigio},          {"png", 1, 800, 600, grigio},
        {"jpg", 1, 800, 600, grigio},
    };
    for (const auto& c : casi) {
        opzioni_foto o = dimensioni(c.larghezza, c.altezza);
        o.formato = c.formato;
        o.bande = c.bande;
        VImage m = miniatura_di(foto("a." + c.formato, o));
        const std::string nome = c.formato + " a " + std::to_string(c.bande) + " bande";
        EXPECT_EQ(m.bands(), 3) << nome;
        EXPECT_EQ(m.width(), std::min(c.larghezza, 320)) << nome;
        // The samples fall in the middle of the transparent half and of the opaque half: at width
        // 320 they are x = 80 and x = 240. If the alpha were blended against black or white
        // instead of dropped, the left sample would move away from the background colour.
        atteso_colore(m, m.width() / 4, m.height() / 2, c.atteso, 8, nome + ", metà sinistra");
        atteso_colore(m, 3 * m.width() / 4, m.height() / 2, c.atteso, 8, nome + ", metà destra");
    }
    // PNG a tavolozza, con e senza trasparenza.
    for (int bande : {3, 4}) {
        opzioni_foto o = dimensioni(800, 600);
        o.formato = "png";
        o.bande = bande;
        const fs::path p = cartella / "tavolozza.png";
        // The full-colour source and the palette file need different names, because libvips may
        // still be reading the first while it writes the second.
        VImage::new_from_file(foto("piena.png", o).c_str())
            .pngsave(p.c_str(), VImage::option()->set("palette", true));
        VImage m = miniatura_di(p);
        const std::string nome = "tavolozza a " + std::to_string(bande) + " bande";
        EXPECT_EQ(m.bands(), 3) << nome;
        // Sotto la trasparenza il quantizzatore mette un colore suo: resta quello memorizzato.
        const VImage memorizzata = VImage::new_from_file(p.c_str());
        // The stored image is 800 × 600 and the thumbnail 320 × 240, a factor of 2.5, so (200,
        // 300) here is the same spot as (80, 120) below.
        std::vector<double> sotto = colore(memorizzata, 200, 300);
        // Drops the alpha average when the palette has transparency, since the thumbnail has three
        // bands; with three bands already it changes nothing.
        sotto.resize(3);
        atteso_colore(m, 80, 120, sotto, 8, nome + ", metà sinistra");
        atteso_colore(m, 240, 120, {70, 130, 180}, 8, nome + ", metà destra");
    }
}

TEST_F(Miniature, ColoriGiustiDaCmykSedicibitEProfiloIncorporato) {
    const std::vector<double> rosso = {200, 40, 30};
    // Adding a vector to an image gives floating point pixels, so the cast brings them back to 8
    // bits before any conversion or save.
    VImage base = (VImage::black(640, 480, VImage::option()->set("bands", 3)) + rosso)
                      .cast(VIPS_FORMAT_UCHAR);
    struct caso {
        std::string nome;
        VImage img;
        std::string file;
        double tolleranza;  // l'andata e ritorno in CMYK perde un po' di gamma
    };
    // The factor 257 maps 8 bits onto the full 16-bit range: 255 becomes 65535 and 200 becomes
    // 51400. The pixels must also be labelled RGB16, otherwise they would not be interpreted as
    // 16-bit colour. The copy() calls give an image its own header, so changing its metadata
    // leaves others that share the pixels alone.
    const caso casi[] = {
        {"CMYK con profilo",
         base.icc_transform("cmyk", VImage::option()->set("input_profile", "srgb")), "c.jpg", 16},
        {"CMYK senza profilo",
         base.icc_transform("cmyk", VImage::option()->set("input_profile", "srgb")).copy(), "n.jpg",
         16},
        {"RGB a 16 bit", (base.cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT).copy(
                             VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
         "s.png", 4},
        {"Display P3",
         base.icc_transform("p3", VImage::option()->set("input_profile", "srgb")), "p.jpg", 6},
    };
    for (const auto& c : casi) {
        fs::path p = cartella / c.file;
        VImage img = c.img;
        // Takes out the profile that icc_transform attached, so the file is written as CMYK with
        // nothing to say how to convert it, and the reader has to fall back on a profile of its
        // own.
        if (c.nome == "CMYK senza profilo") img.remove(VIPS_META_ICC_NAME);
        img.write_to_file(p.c_str());
        VImage m = miniatura_di(p);
        EXPECT_EQ(m.width(), 320) << c.nome;
        EXPECT_EQ(m.bands(), 3) << c.nome;
        // The 640 × 480 source becomes 320 × 240, so this is the centre of a uniform image, away
        // from any edge effect.
        atteso_colore(m, 160, 120, rosso, c.tolleranza, c.nome);
    }
}

// Each case first writes an intact file, checks that it is accepted, then damages that same file
// and expects an exception. A thumbnail with missing or wrong pixels must not be returned as if it
// were good.
TEST_F(Miniature, FileDanneggiatiFalliscono) {
    // Intestazione e metadati leggibili, pixel troncati o alterati a metà.
    enum danno { TRONCATO, ALTERATO };
    struct caso {
        std::string formato;
        danno tipo;
        double dove;  // frazione del file: fin dove si tiene, o dove si altera
        bool interlacciato;
    };
    const caso casi[] = {
        {"jpg", TRONCATO, 0.5, false},  {"jpg", TRONCATO, 0.9, false},
        {"jpg", TRONCATO, 0.995, false}, {"jpg", TRONCATO, 0.9, true},
        {"png", TRONCATO, 0.9, false},  {"png", TRONCATO, 0.9, true},
        {"webp", TRONCATO, 0.9, false}, {"tif", TRONCATO, 0.9, false},
        {"jpg", ALTERATO, 0.5, false},  {"jpg", ALTERATO, 0.5, true},
        {"png", ALTERATO, 0.5, false},
        // Il WebP con perdita non ha controlli: dati alterati danno solo pixel sbagliati.
    };
    opzioni_foto o = dimensioni(800, 600);
    o.simile_a_foto = true;
    o.gps = {{45.5, 9.2}};
    o.formato = "png";
    // Kept in memory because the loop writes the interlaced variants from it again and again, in
    // whichever format the case asks for.
    const VImage sorgente = VImage::new_from_file(foto("sorgente.png", o).c_str()).copy_memory();
    for (const auto& c : casi) {
        const std::string nome = c.formato + (c.tipo == TRONCATO ? " troncato al " : " alterato al ") +
                                 std::to_string(c.dove) + (c.interlacciato ? " interlacciato" : "");
        fs::path p = cartella / ("t." + c.formato);
        if (c.interlacciato) {
            sorgente.write_to_file(p.c_str(), VImage::option()->set("interlace", true));
        } else {
            o.formato = c.formato;
            foto(p.filename().string(), o);
        }
        // Without this check a file rejected for some other reason would make the damaged case
        // pass for nothing.
        ASSERT_NO_THROW(_crea_miniatura(p)) << nome << " (intero)";
        // A fraction of the real size, since the size depends on format and encoder: 0.9 of 100000
        // bytes keeps the first 90000, or starts the damage there.
        const auto posizione = static_cast<std::uintmax_t>(fs::file_size(p) * c.dove);
        if (c.tipo == TRONCATO) {
            fs::resize_file(p, posizione);
        } else {
            // Opening for both reading and writing overwrites in place; output mode alone would
            // empty the file first. The enclosing block closes the stream, so the damage is on
            // disk before the thumbnail is tried.
            std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(static_cast<std::streamoff>(posizione));
            // A fixed seed makes the damage the same on every run. The multiplication wraps modulo
            // 2^32, which is well defined for unsigned values, and the top byte is used because
            // the low bits of such a generator repeat quickly.
            std::uint32_t x = 12345;
            for (int i = 0; i < 2000; i++) {
                x = x * 1103515245u + 12345u;
                f.put(static_cast<char>(x >> 24));
            }
        }
        EXPECT_THROW(_crea_miniatura(p), std::runtime_error) << nome;
    }
}

TEST_F(Miniature, ByteInPiuPrimaDellaFineNonSonoUnDanno) {
    // Alcune fotocamere lasciano byte spuri prima del marcatore finale: i pixel
    // sono tutti integri e la foto va accettata.
    fs::path p = foto("spuri.jpg", dimensioni(800, 600));
    std::string jpeg;
    {
        // The inner block closes the reader before the same path is truncated and rewritten below.
        std::ifstream in(p, std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The insertion point is counted back from the end, so it is right only if EOI is the last
    // thing in the file.
    ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    // The tail FF D9 becomes 00 12 34 FF D9. The length 3 is needed because the literal starts
    // with a zero byte and would otherwise give an empty string.
    jpeg.insert(jpeg.size() - 2, std::string("\x00\x12\x34", 3));
    std::ofstream(p, std::ios::binary | std::ios::trunc) << jpeg;
    EXPECT_EQ(miniatura_di(p).width(), 320);
}

TEST_F(Miniature, JpegConScartiInnocuiSiLeggonoConDatiMancantiNo) {
    // Gli zeri fra i segmenti, i parametri SOS fuori norma e una versione JFIF
    // sconosciuta sono solo avvisi di libjpeg: l'anteprima è identica a quella del file intatto. Un file tagliato
    // nella scansione, o senza il solo marcatore finale, resta illeggibile: alla
    // fine del file il decodificatore non sa se mancano dati.
    using globoscatti::prova::ritocco_jpeg;
    struct caso {
        const char* nome;
        ritocco_jpeg ritocco;
        bool progressivo;
        bool leggibile;
    };
    const caso casi[] = {
        {"zeri prima di SOS", ritocco_jpeg::ZERI_PRIMA_DI_SOS, false, true},
        {"zeri prima di SOS, progressivo", ritocco_jpeg::ZERI_PRIMA_DI_SOS, true, true},
        {"zeri prima di APP1", ritocco_jpeg::ZERI_PRIMA_DI_APP1, false, true},
        {"SOS fuori norma", ritocco_jpeg::SOS_FUORI_NORMA, false, true},
        {"JFIF 2.01", ritocco_jpeg::JFIF_2, false, true},
        {"tagliato al 40%", ritocco_jpeg::TAGLIATO_40, false, false},
        {"tagliato al 90%", ritocco_jpeg::TAGLIATO_90, false, false},
        {"tagliato al 90%, progressivo", ritocco_jpeg::TAGLIATO_90, true, false},
        {"senza EOI", ritocco_jpeg::SENZA_EOI, false, false},
        {"senza EOI, progressivo", ritocco_jpeg::SENZA_EOI, true, false},
    };
    opzioni_foto o = dimensioni(800, 600);
    o.simile_a_foto = true;
    o.gps = {{45.5, 9.2}};
    // Each retouched file is compared with the intact file of its own kind, since sequential and
    // progressive versions come from different encodings and need not give the same thumbnail
    // bytes.
    const fs::path sequenziale = foto("sequenziale.jpg", o);
    const fs::path progressivo = cartella / "progressivo.jpg";
    {
        // Con l'EXIF della foto sequenziale, così c'è anche un APP1.
        VImage::new_from_file(sequenziale.c_str())
            .write_to_file(progressivo.c_str(), VImage::option()->set("interlace", true));
    }
    for (const auto& c : casi) {
        const fs::path intatto = c.progressivo ? progressivo : sequenziale;
        const fs::path p = cartella / "ritoccato.jpg";
        // The intact files are only read; the retouched bytes go to a third file that is replaced
        // on every round, so no case inherits the damage of the one before.
        globoscatti::prova::scrivi_byte(
            p, globoscatti::prova::ritocca_jpeg(globoscatti::prova::leggi_byte(intatto), c.ritocco));
        if (c.leggibile) {
            std::string anteprima;
            EXPECT_NO_THROW(anteprima = _crea_miniatura(p)) << c.nome;
            // The comparison is byte for byte. It is wrapped in EXPECT_TRUE so that a failure
            // prints the short message and not two whole binary JPEGs. If the call above threw,
            // anteprima is still empty and this check fails too.
            EXPECT_TRUE(anteprima == _crea_miniatura(intatto)) << c.nome << ": anteprima diversa";
        } else {
            EXPECT_THROW(_crea_miniatura(p), std::runtime_error) << c.nome;
        }
    }
}

// Works on headers assembled by hand, with no decodable picture, so it tests the cleaning function
// alone. A result means something was removed or corrected; nullopt covers both a header with
// nothing to clean and one that must be left alone.
TEST(IntestazioneJpeg, SiTolgonoSoloGliScartiCheLibjpegSaltaSenzaDanno) {
    // The length field counts itself but not the marker: the body "Exif" has 4 bytes, so the
    // segment starts FF E1 00 06.
    auto segmento = [](unsigned char m, const std::string& corpo) {
        const std::size_t l = corpo.size() + 2;
        return std::string{'\xFF', static_cast<char>(m), static_cast<char>(l >> 8), static_cast<char>(l & 0xFF)} + corpo;
    };
    // An SOS for one component: component count, component number and tables, then the three scan
    // parameters. In a sequential JPEG these are 0, 63 and 0, the values of sos_norma.
    auto sos = [&](char inizio, char fine, char approssimazione) {
        return segmento(0xDA, std::string("\x01\x01\x00", 3) + inizio + fine + approssimazione);
    };
    // The scan data contains FF 00, an escaped FF byte and not a marker, so that a search running
    // past SOS would be noticed.
    const std::string soi = "\xFF\xD8", app = segmento(0xE1, "Exif"), dati = "\x12\x34\xFF\x00\x56";
    // The bodies are filler of plausible length; the marker alone separates sequential (C0) from
    // progressive (C2). That matters because scan parameters that are out of norm in the first are
    // legitimate in the second.
    const std::string sof0 = segmento(0xC0, std::string(15, '\x08')), sof2 = segmento(0xC2, std::string(15, '\x08'));
    const std::string sos_norma = sos(0, 63, 0);
    struct caso {
        const char* nome;
        std::string file;
        std::optional<std::string> pulita;  // l'intestazione attesa; i dati seguono subito nel file
    };
    // Some literals rely on exact lengths. The SOS of wrong length is passed as a plain literal,
    // which ends at its first zero byte, so its body is just 01 01 where one component needs six
    // bytes. The truncated header keeps 8 bytes: SOI, two zeros, then the marker and length of
    // APP1 without its body. For JFIF 2.01 the version bytes 02 01 are expected back as 01 02.
    const caso casi[] = {
        {"non JPEG", "GIF89a" + sos_norma, std::nullopt},
        {"intatto", soi + app + sof0 + sos_norma + dati, std::nullopt},
        {"0xFF di riempimento", soi + "\xFF\xFF" + app + sof0 + sos_norma + dati, std::nullopt},
        {"zeri prima di SOS", soi + app + sof0 + std::string(3, '\0') + sos_norma + dati, soi + app + sof0 + sos_norma},
        {"FF 00 prima di SOF", soi + app + std::string("\xFF\x00", 2) + sof0 + sos_norma + dati, soi + app + sof0 + sos_norma},
        {"SOS fuori norma", soi + app + sof0 + sos(0, 0, 0) + dati, soi + app + sof0 + sos_norma},
        {"SOS progressivo", soi + app + sof2 + sos(1, 5, 0x10) + dati, std::nullopt},
        {"JFIF 1.01", soi + segmento(0xE0, std::string("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14)) + sof0 + sos_norma + dati,
         std::nullopt},
        {"JFIF 2.01", soi + segmento(0xE0, std::string("JFIF\0\x02\x01\0\0\x01\0\x01\0\0", 14)) + sof0 + sos_norma + dati,
         soi + segmento(0xE0, std::string("JFIF\0\x01\x02\0\0\x01\0\x01\0\0", 14)) + sof0 + sos_norma},
        {"APP0 non JFIF", soi + segmento(0xE0, std::string("JFXX\0\x02\x01", 7)) + sof0 + sos_norma + dati, std::nullopt},
        {"troppi byte estranei", soi + app + std::string(5000, '\0') + sof0 + sos_norma + dati, std::nullopt},
        {"SOS di lunghezza sbagliata", soi + std::string(2, '\0') + sof0 + segmento(0xDA, "\x01\x01\x00\x00") + dati,
         std::nullopt},
        {"tagliato nell'intestazione", (soi + std::string(2, '\0') + app).substr(0, 8), std::nullopt},
        {"EOI prima di SOS", soi + std::string(2, '\0') + "\xFF\xD9", std::nullopt},
    };
    for (const auto& c : casi) {
        // Stands in for reading a file at an offset: a request across the end returns fewer bytes,
        // and one at or past the end returns none. The check is needed because substr throws when
        // the start lies beyond the string.
        const auto leggi = [&](std::uint64_t da, std::size_t n) {
            return da >= c.file.size() ? std::string() : c.file.substr(static_cast<std::size_t>(da), n);
        };
        const std::optional<intestazione_jpeg> r = _ripulisci_intestazione_jpeg(leggi);
        // Fatal, since the lines below dereference both optionals; once they agree, testing r
        // alone is enough.
        ASSERT_EQ(r.has_value(), c.pulita.has_value()) << c.nome;
        if (!r) continue;
        EXPECT_EQ(r->byte, *c.pulita) << c.nome;
        // resto is an offset in the original file, not in the cleaned header. From there on
        // exactly the scan data must remain, so the header and the rest can be joined without
        // losing or repeating a byte.
        EXPECT_EQ(c.file.substr(static_cast<std::size_t>(r->resto)), dati) << c.nome;
    }
}

TEST_F(Miniature, FormatiNonAmmessiSonoRifiutati) {
    // Three real images are written by libvips itself, so their rejection comes from the format
    // and not from broken content.
    VImage img = (VImage::black(64, 48, VImage::option()->set("bands", 3)) + 100).cast(VIPS_FORMAT_UCHAR);
    img.gifsave((cartella / "g.gif").c_str());
    img.ppmsave((cartella / "p.ppm").c_str());
    img.vipssave((cartella / "v.v").c_str());
    struct caso {
        std::string nome, contenuto;
    };
    auto leggi = [&](const std::string& f) {
        std::ifstream in(cartella / f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const caso casi[] = {
        {"GIF", leggi("g.gif")},
        {"PPM", leggi("p.ppm")},
        {"formato nativo di libvips", leggi("v.v")},
        {"SVG", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"48\">"
                "<rect width=\"64\" height=\"48\" fill=\"red\"/></svg>"},
        {"matrice", "2 2\n1 2\n3 4\n"},
        {"CSV", "1,2,3\n4,5,6\n"},
        {"BMP", std::string("BM", 2) + std::string(60, '\0')},
        {"testo", "non è una foto\n"},
        {"vuoto", ""},
    };
    // Every content is saved under the same .jpg name, so neither the extension nor a valid
    // signature of another format may be enough to get it accepted.
    for (const auto& c : casi)
        EXPECT_THROW(_crea_miniatura(scrivi_testo("x.jpg", c.contenuto)), std::runtime_error)
            << c.nome;
    // Un PNG chiamato .jpg si legge per contenuto.
    opzioni_foto o = dimensioni(64, 48);
    o.formato = "png";
    EXPECT_EQ(miniatura_di(foto("png.jpg", o)).width(), 64);
}

TEST_F(Miniature, DimensioniDichiarateEnormiFallisconoPanoramiVeriNo) {
    struct caso {
        std::uint32_t larghezza, altezza;
        bool completo;
    };
    // Il primo completo è valido ma oltre il limite; gli altri mancano dei dati.
    const caso casi[] = {{40000, 30000, true}, {60000, 60000, false}, {1000000, 300, false},
                         {12000, 12000, false}};
    for (const auto& c : casi) {
        fs::path p = scrivi_testo("enorme.png", png_nero(c.larghezza, c.altezza, c.completo));
        // Confirms that the file is tiny compared with what it declares: the complete 40000 ×
        // 30000 image expands to 30000 rows of 5001 bytes, about 150 MB. A limit based on file
        // size would let it through.
        EXPECT_LT(fs::file_size(p), 1000000u);
        EXPECT_THROW(_crea_miniatura(p), std::runtime_error) << c.larghezza << "×" << c.altezza;
    }
    // Lo stesso PNG completo entro il limite dà la sua miniatura.
    EXPECT_EQ(miniatura_di(scrivi_testo("nero.png", png_nero(3200, 1600, true))).height(), 160);

    // Panorama da 100 megapixel di colore uniforme: piccolo su disco, si
    // genera una volta e resta nella cartella di compilazione dei test.
    const fs::path panorama = fs::path(CARTELLA_COMPILAZIONE_TEST) / "panorama_100mp.jpg";
    // The file survives between runs, so changing the dimensions below has no effect until the old
    // panorama is deleted from the build folder.
    if (!fs::exists(panorama)) {
        const fs::path provvisorio = cartella / "panorama.jpg";
        scrivi_foto(provvisorio, dimensioni(12500, 8000));
        // The copy comes first because the temporary folder may be on another file system, where a
        // rename fails. The final rename happens within one folder, so an interrupted run cannot
        // leave a partial panorama under the name checked above; a leftover .tmp is simply
        // overwritten.
        fs::copy_file(provvisorio, panorama.string() + ".tmp", fs::copy_options::overwrite_existing);
        fs::rename(panorama.string() + ".tmp", panorama);
    }
    VImage m = miniatura_di(panorama);
    EXPECT_EQ(m.width(), 320);
    // 12500 / 320 = 39.0625, and 8000 / 39.0625 = 204.8, which rounds to 205.
    EXPECT_EQ(m.height(), 205);
}

TEST_F(Miniature, PrimaPaginaDeiFileAPiuPagine) {
    // Due pagine da 100 × 50: rossa la prima, blu la seconda.
    VImage rossa = (VImage::black(100, 50, VImage::option()->set("bands", 3)) +
                    std::vector<double>{220, 20, 20}).cast(VIPS_FORMAT_UCHAR);
    VImage blu = (VImage::black(100, 50, VImage::option()->set("bands", 3)) +
                  std::vector<double>{20, 20, 220}).cast(VIPS_FORMAT_UCHAR);
    // The pages are stacked into one 100 × 100 strip, and page-height tells the savers to cut it
    // every 50 rows. The copy gives the strip its own header before the metadata is set.
    VImage pagine = rossa.join(blu, VIPS_DIRECTION_VERTICAL).copy();
    pagine.set("page-height", 50);
    for (const char* f : {"p.tif", "p.webp"}) {
        fs::path p = cartella / f;
        pagine.write_to_file(p.c_str());
        VImage m = miniatura_di(p);
        EXPECT_EQ(m.width(), 100) << f;
        // A height of 100 would mean that the whole strip had been loaded instead of the first
        // page.
        EXPECT_EQ(m.height(), 50) << f;
        atteso_colore(m, 50, 25, {220, 20, 20}, 12, f);
    }
}

// Un TIFF a più pagine di dimensioni diverse, senza compressione, RGB a 8 bit:
// ogni pagina di un colore solo.
struct pagina_tiff {
    std::uint32_t larghezza, altezza;
    std::array<unsigned char, 3> colore;
};
// Writes a little-endian TIFF by hand, so that every page can have its own size. For each page
// come the pixels, the three bit depths and then the directory (IFD), which is linked to the
// previous one by patching an offset already written. TIFF wants directories at even offsets, so
// the pixel bytes of each page must be even in number, as they are for the sizes used here.
void scrivi_tiff_a_pagine(const fs::path& p, const std::vector<pagina_tiff>& pagine) {
    std::string t = std::string("II*\0", 4);
    auto u16 = [&](std::uint32_t v) { t += char(v & 0xff), t += char(v >> 8 & 0xff); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xffff), u16(v >> 16); };
    auto qui = [&] { return static_cast<std::uint32_t>(t.size()); };
    // Position of the link still to be filled in, at first byte 4 of the header. With a first page
    // of 120 × 90, the pixels start at 8 and take 32400 bytes, the bit depths are at 32408 and the
    // directory at 32414, the number written back here.
    std::size_t prossima = qui();  // dove va l'offset della prossima IFD
    u32(0);
    for (const pagina_tiff& pg : pagine) {
        const std::uint32_t pixel = qui();
        for (std::uint32_t i = 0; i < pg.larghezza * pg.altezza; ++i) t.append(pg.colore.begin(), pg.colore.end());
        const std::uint32_t bit = qui();
        // Three 16-bit values take 6 bytes and do not fit the 4-byte value field of an entry, so
        // they are stored apart and tag 258 holds their offset.
        u16(8), u16(8), u16(8);
        const std::uint32_t ifd = qui();
        for (int b = 0; b < 4; ++b) t[prossima + b] = char(ifd >> (8 * b) & 0xff);
        // Every entry is tag, type, count and value, with type 3 for 16-bit and type 4 for 32-bit
        // numbers. TIFF requires ascending tags, so a new entry must go in its place and not at
        // the end. Each page is a single strip: its offset is in tag 273 and its byte count in
        // 279.
        const std::vector<std::array<std::uint32_t, 4>> voci = {
            {256, 4, 1, pg.larghezza}, {257, 4, 1, pg.altezza}, {258, 3, 3, bit}, {259, 3, 1, 1},
            {262, 3, 1, 2}, {273, 4, 1, pixel}, {277, 3, 1, 3}, {278, 4, 1, pg.altezza},
            {279, 4, 1, pg.larghezza * pg.altezza * 3}, {284, 3, 1, 1}};
        u16(static_cast<std::uint32_t>(voci.size()));
        for (const auto& [tag, tipo, numero, valore] : voci) {
            u16(tag), u16(tipo), u32(numero);
            // A single 16-bit value fills the first half of the field and the rest is padding.
            // Anything else is a 32-bit value, or an offset when the data is stored elsewhere.
            if (tipo == 3 && numero == 1) u16(valore), u16(0);
            else u32(valore);
        }
        // The zero written here ends the chain of pages, unless another round of the loop replaces
        // it with the offset of its own directory.
        prossima = qui();
        u32(0);
    }
    std::ofstream(p, std::ios::binary) << t;
}

// Pagine che si dimezzano sembrano una piramide: l'anteprima viene comunque
// dalla prima, alla sua dimensione.
TEST_F(Miniature, PrimaPaginaAncheDiUnTiffAPagineDecrescenti) {
    const fs::path p = cartella / "tre.tif";
    scrivi_tiff_a_pagine(p, {{120, 90, {220, 20, 20}}, {60, 45, {20, 220, 20}}, {30, 20, {20, 20, 220}}});
    // All pages are below 320, so the first must come out unreduced. Choosing a smaller page would
    // show both in the size and in the colour, green or blue instead of red.
    VImage m = miniatura_di(p);
    EXPECT_EQ(m.width(), 120);
    EXPECT_EQ(m.height(), 90);
    atteso_colore(m, 60, 45, {220, 20, 20}, 12, "tre.tif");
}

TEST_F(Miniature, NonFileRegolariNonSiAprono) {
    fs::path fifo = cartella / "x.jpg";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here: code that opened it without checking would hang the test instead of failing it.
    // The .jpg name keeps the extension from being the reason for the refusal.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_THROW(_crea_miniatura(fifo), std::runtime_error);
    EXPECT_THROW(_crea_miniatura(cartella), std::runtime_error);
    EXPECT_THROW(_crea_miniatura(cartella / "manca.jpg"), std::runtime_error);
}

TEST_F(Miniature, HeicDrittoUnaVolta) {
    if (!globoscatti::esame::heic_supportato()) GTEST_SKIP() << "decodificatore HEIF assente";
    // L'orientamento sta sia nei riquadri del contenitore sia nel tag EXIF,
    // come nelle foto dei telefoni: la rotazione va applicata una volta sola.
    struct caso {
        int orientamento;
        bool girata;
        int x, y;  // dove finisce l'angolo segnato, in frazioni 0/1 della miniatura
    };
    // Applying the rotation twice would be visible: orientation 3 would bring the mark back to (0,
    // 0), and orientation 6 would make a half turn and leave the thumbnail 320 × 240.
    const caso casi[] = {{1, false, 0, 0}, {2, false, 1, 0}, {3, false, 1, 1},
                         {6, true, 1, 0},  {7, true, 1, 1},  {8, true, 0, 1}};
    for (const auto& c : casi) {
        opzioni_foto o = dimensioni(400, 300);
        o.formato = "heic";
        o.angolo_segnato = true;
        o.orientamento = c.orientamento;
        o.gps = {{35.68, 139.76}};
        VImage m = miniatura_di(foto("h.heic", o));
        const std::string nome = "orientamento " + std::to_string(c.orientamento);
        ASSERT_EQ(m.width(), c.girata ? 240 : 320) << nome;
        ASSERT_EQ(m.height(), c.girata ? 320 : 240) << nome;
        const int x = c.x ? m.width() - 5 : 4, y = c.y ? m.height() - 5 : 4;
        EXPECT_TRUE(e_rosso(m, x, y)) << nome;
        // The diagonally opposite corner: with width 320, x = 4 gives 315 and the reverse. It must
        // not be red, otherwise an image red all over would pass.
        EXPECT_FALSE(e_rosso(m, m.width() - 1 - x, m.height() - 1 - y)) << nome;
    }
}

TEST_F(Miniature, NessunFileRestaAperto) {
    auto descrittori_aperti = [] {
        // The listing opens a descriptor of its own and counts it, but does so in both
        // measurements, so the difference is not affected.
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    opzioni_foto o = dimensioni(800, 600);
    const fs::path buona = foto("buona.jpg", o);
    o.formato = "png";
    o.bande = 4;
    const fs::path con_alfa = foto("alfa.png", o);
    const fs::path troncata = foto("troncata.jpg", dimensioni(800, 600));
    fs::resize_file(troncata, fs::file_size(troncata) / 2);
    const fs::path gif = cartella / "g.jpg";
    (VImage::black(8, 8) + 1).cast(VIPS_FORMAT_UCHAR).gifsave(gif.c_str());
    // Together with the truncated photo and the GIF this covers different ways of failing: pixels
    // that run out, a format that is refused, and huge declared dimensions. Each may give up at a
    // different point, with the file already open.
    const fs::path enorme = scrivi_testo("e.png", png_nero(60000, 60000, false));

    _crea_miniatura(buona);  // il primo uso può aprire file propri della libreria
    const auto prima = descrittori_aperti();
    EXPECT_NO_THROW(_crea_miniatura(buona));
    EXPECT_NO_THROW(_crea_miniatura(con_alfa));
    for (const auto& p : {troncata, gif, enorme})
        EXPECT_THROW(_crea_miniatura(p), std::runtime_error) << p.filename();
    // The count must match exactly after two successes and three failures, so a single descriptor
    // left open on either path is enough to fail.
    EXPECT_EQ(descrittori_aperti(), prima);
}
