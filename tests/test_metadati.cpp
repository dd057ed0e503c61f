// Metadati: gradi da gradi/minuti/secondi, posizione dai riferimenti, lettura
// delle date, scelta del tag della data, mappa EXIF letta da foto vere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "esame/lettura_immagini.hpp"
#include "esame/metadati.hpp"
#include "miniatura_jpeg.hpp"
#include "cartella_prova.hpp"
#include "foto_sintetiche.hpp"

using namespace globoscatti::foto;
using namespace globoscatti::esame;
using globoscatti::prova::cartella_prova;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
using globoscatti::strumenti::tag_exif;

namespace {

using interi = std::vector<std::int64_t>;
using razionali = std::vector<razionale>;

// Whole degrees, minutes and seconds over denominator 1. Nothing is range checked here, so a case
// may pass 75 or 60 minutes on purpose.
razionali dms(std::int64_t g, std::int64_t m, std::int64_t s) { return {{g, 1}, {m, 1}, {s, 1}}; }

// ---------------------------------------------------------------- gradi

TEST(Metadati, GradiDaGradiMinutiSecondi) {
    struct caso {
        valore_tag valore;
        double atteso;
    };
    // The three values are summed as g + m/60 + s/3600, so 9, 15 and 3600/100 give 9 + 0.25 + 0.01
    // = 9.26. A minus sign on the degrees does not spread to the minutes: -5 and 30 give -4.5, not
    // -5.5.
    const caso casi[] = {
        {dms(45, 30, 0), 45.5},
        {razionali{{9, 1}, {15, 1}, {3600, 100}}, 9.26},
        {dms(10, 75, 0), 11.25},                 // minuti oltre 60 usati come sono
        {interi{10, 30, 36}, 10.51},             // SHORT al posto di RATIONAL
        {std::vector<double>{1.5, 0, 0}, 1.5},
        {razionali{{-5, 1}, {30, 1}, {0, 1}}, -4.5},
    };
    for (const auto& c : casi) EXPECT_DOUBLE_EQ(_dms_a_decimale(c.valore), c.atteso);

    // Denominatore zero: nessun crash, il valore è quello della divisione.
    EXPECT_TRUE(std::isinf(_dms_a_decimale(razionali{{1, 0}, {0, 1}, {0, 1}})));
    // Infinity and NaN come out of floating point division, while dividing integers by zero would
    // be undefined behaviour. The zero minutes and seconds added afterwards change neither result.
    EXPECT_TRUE(std::isnan(_dms_a_decimale(razionali{{0, 0}, {0, 1}, {0, 1}})));

    // Two things are refused: a count other than three, the empty list included, and a type that
    // is not a list of numbers. Text and raw bytes fall under the second even when the three
    // numbers in them would make sense.
    const valore_tag sbagliati[] = {
        razionali{{45, 1}, {30, 1}},
        razionali{{45, 1}, {30, 1}, {0, 1}, {0, 1}},
        std::string("45 30 0"),
        std::vector<std::uint8_t>{45, 30, 0},
        interi{},
    };
    for (const auto& v : sbagliati) EXPECT_THROW(_dms_a_decimale(v), std::invalid_argument);
}

// ---------------------------------------------------------------- posizione

mappa_exif con_gps(mappa_gps gps) { return {{"GPSInfo", std::move(gps)}}; }

// The four arguments may hold any tag type, so the cases can put text or short lists where three
// rationals belong. The map always has the four keys; a test that wants one missing erases it
// afterwards.
mappa_gps gps(valore_tag lat, valore_tag lat_ref, valore_tag lon, valore_tag lon_ref) {
    return {{"GPSLatitude", std::move(lat)},
            {"GPSLatitudeRef", std::move(lat_ref)},
            {"GPSLongitude", std::move(lon)},
            {"GPSLongitudeRef", std::move(lon_ref)}};
}

TEST(Metadati, PosizioneDaiRiferimenti) {
    using pos = std::optional<std::pair<double, double>>;
    // Worth 45 + 30/60 = 45.5 degrees; the longitude below is 9 + 15/60 + 36/3600 = 9.26. The
    // cases then differ mainly in the references.
    const razionali lat = dms(45, 30, 0);
    const razionali lon = {{9, 1}, {15, 1}, {36, 1}};
    struct caso {
        const char* nome;
        mappa_exif exif;
        // An empty optional means that no position must come out, which is different from the
        // valid position 0, 0.
        pos atteso;
    };
    // The first letter of the reference decides, in either case: S turns the latitude negative and
    // W the longitude, so "Sud" gives -45.5. Other letters leave the sign alone, as the swapped W
    // and S show. The limits are checked on the sum: 89 degrees and 60 minutes make exactly 90 and
    // pass, 180 degrees and 1 second do not.
    const caso casi[] = {
        {"N E", con_gps(gps(lat, "N", lon, "E")), pos{{45.5, 9.26}}},
        {"S W", con_gps(gps(lat, "S", lon, "W")), pos{{-45.5, -9.26}}},
        {"s w minuscole", con_gps(gps(lat, "s", lon, "w")), pos{{-45.5, -9.26}}},
        {"testo che inizia per S", con_gps(gps(lat, "Sud", lon, "E")), pos{{-45.5, 9.26}}},
        {"W per la latitudine, S per la longitudine", con_gps(gps(lat, "W", lon, "S")),
         pos{{45.5, 9.26}}},
        {"zero zero", con_gps(gps(dms(0, 0, 0), "N", dms(0, 0, 0), "E")), pos{{0.0, 0.0}}},
        // Fuori da ±90° e ±180° non è un luogo; i limiti stessi sì, anche con 60 minuti.
        {"oltre 90 gradi", con_gps(gps(dms(100, 0, 0), "N", dms(20, 0, 0), "E")), std::nullopt},
        {"oltre 180 gradi a ovest", con_gps(gps(dms(10, 0, 0), "N", dms(180, 0, 1), "W")), std::nullopt},
        {"poli e antimeridiano", con_gps(gps(dms(89, 60, 0), "S", dms(180, 0, 0), "W")), pos{{-90.0, -180.0}}},
        {"latitudine di due valori",
         con_gps(gps(razionali{{45, 1}, {30, 1}}, "N", lon, "E")), std::nullopt},
        {"latitudine di quattro valori",
         con_gps(gps(razionali{{45, 1}, {30, 1}, {0, 1}, {0, 1}}, "N", lon, "E")), std::nullopt},
        {"riferimento vuoto", con_gps(gps(lat, "N", lon, "")), std::nullopt},
        {"longitudine senza valori", con_gps(gps(lat, "N", razionali{}, "E")), std::nullopt},
        {"latitudine come testo", con_gps(gps(std::string("45 30 0"), "N", lon, "E")),
         std::nullopt},
        {"senza GPSInfo", mappa_exif{{"Make", valore_tag{std::string("x")}}}, std::nullopt},
        {"GPSInfo vuoto", con_gps({}), std::nullopt},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const pos p = _estrai_lat_lon(c.exif);
        // A fatal check, because the lines below read both optionals and need the two to be full
        // or empty together.
        ASSERT_EQ(p.has_value(), c.atteso.has_value());
        if (p) {
            EXPECT_DOUBLE_EQ(p->first, c.atteso->first);
            EXPECT_DOUBLE_EQ(p->second, c.atteso->second);
        }
    }
    // Ognuna delle quattro voci è necessaria.
    for (const char* manca : {"GPSLatitude", "GPSLatitudeRef", "GPSLongitude", "GPSLongitudeRef"}) {
        // The map is rebuilt on each round, so exactly one entry is missing at a time and the
        // other three are good.
        mappa_gps g = gps(lat, "N", lon, "E");
        g.erase(manca);
        EXPECT_FALSE(_estrai_lat_lon(con_gps(g))) << manca;
    }
}

// ---------------------------------------------------------------- date

TEST(Metadati, TestiDataAccettati) {
    // The text to read, the fields expected from it and the form shown to the user, which is
    // day/month/year with hours and minutes but no seconds.
    struct caso {
        const char* testo;
        data_ora valore;
        const char* mostrato;
    };
    // Month, day and time fields may have one digit, a space may stand in for the leading zero,
    // and date and time may be parted by more than one space or by a tab. 2000 is a leap year
    // because it divides by 400. In the shown form the year is padded to four digits, so year 1
    // becomes 0001.
    const caso casi[] = {
        {"2021:01:05 09:07:03", {2021, 1, 5, 9, 7, 3}, "05/01/2021 09:07"},
        {"2021:1:5 9:5:7", {2021, 1, 5, 9, 5, 7}, "05/01/2021 09:05"},
        {"2021:01: 5 09:07:03", {2021, 1, 5, 9, 7, 3}, "05/01/2021 09:07"},
        {"2021:01:05  09:07:03", {2021, 1, 5, 9, 7, 3}, "05/01/2021 09:07"},
        {"2021:01:05\t09:07:03", {2021, 1, 5, 9, 7, 3}, "05/01/2021 09:07"},
        {"2020:02:29 23:59:59", {2020, 2, 29, 23, 59, 59}, "29/02/2020 23:59"},
        {"2000:02:29 00:00:00", {2000, 2, 29, 0, 0, 0}, "29/02/2000 00:00"},
        {"0001:12:31 00:00:00", {1, 12, 31, 0, 0, 0}, "31/12/0001 00:00"},
        {"9999:12:31 23:59:59", {9999, 12, 31, 23, 59, 59}, "31/12/9999 23:59"},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.testo);
        const auto d = _leggi_data_ora(c.testo);
        ASSERT_TRUE(d);
        EXPECT_EQ(*d, c.valore);
        EXPECT_EQ(_testo_data(*d), c.mostrato);
        // The same text goes through the tag lookup too, which must hand on the same value and the
        // same shown form as the two direct calls.
        const data_foto f = _estrai_data({{"DateTimeOriginal", valore_tag{std::string(c.testo)}}});
        EXPECT_EQ(f.data_dt, c.valore);
        EXPECT_EQ(f.data, c.mostrato);
    }
}

TEST(Metadati, TestiDataRifiutati) {
    // The cases break one of two rules: the shape, with a four digit year, colons inside the date
    // and nothing before or after, or the calendar and clock. Seconds stop at 59, so a leap second
    // is refused, and 1900 is not a leap year because it divides by 100 but not by 400.
    const char* casi[] = {
        "2021:02:29 10:00:00",   // non bisestile
        "1900:02:29 10:00:00",   // secolare non bisestile
        "2021:04:31 10:00:00",
        "2021:01:05 24:00:00",
        "2021:01:05 10:60:00",
        "2021:01:05 10:00:60",
        "0000:00:00 00:00:00",
        "2021:13:05 10:00:00",
        "2021:00:05 10:00:00",
        "2021:01:00 10:00:00",
        "2021:01:05 10:00:00 ",  // spazio in coda
        " 2021:01:05 10:00:00",  // spazio in testa
        "2021:01:05 10:00:00Z",
        "2021:01:0510:00:00",    // nessuno spazio tra data e ora
        "2021:01:05 10:00",
        "21:01:05 10:00:00",
        "20211:01:05 10:00:00",
        "2021:001:05 10:00:00",
        "2021:01:005 10:00:00",
        "2021:01: 05 10:00:00",  // spazio e due cifre
        "2021:01:05 100:00:00",
        "2021-01-05 10:00:00",
        "2021:01:05 +1:00:00",
        "    :  :     :  :  ",
        "",
    };
    for (const char* t : casi) {
        EXPECT_FALSE(_leggi_data_ora(t)) << '"' << t << '"';
        const data_foto f = _estrai_data({{"DateTimeOriginal", valore_tag{std::string(t)}}});
        // Just the parsed value must be missing. The text field is not checked, since an
        // unreadable date keeps its original text there, as the tag choice test shows with "ieri".
        EXPECT_FALSE(f.data_dt) << t;
    }
}

TEST(Metadati, SceltaDelTagDellaData) {
    using opt = std::optional<std::string>;
    // The two dates differ, so the result tells which tag was taken.
    const valore_tag valida = std::string("2022:03:04 05:06:07");
    const valore_tag altra = std::string("2023:01:01 00:00:00");
    struct caso {
        const char* nome;
        mappa_exif exif;
        opt data;
        // False together with a filled text means that a tag was chosen but could not be read as a
        // date.
        bool con_valore;
    };
    // The order is DateTimeOriginal, DateTime, DateTimeDigitized, and the first tag that is not
    // empty settles the matter even when unreadable. So "ieri" in DateTime hides a good
    // DateTimeDigitized, while an empty string or a numeric zero lets the search go on.
    const caso casi[] = {
        {"nessun tag", {}, std::nullopt, false},
        {"Original prima di DateTime",
         {{"DateTimeOriginal", valida}, {"DateTime", altra}}, "04/03/2022 05:06", true},
        {"Original vuoto: vale DateTime",
         {{"DateTimeOriginal", valore_tag{std::string()}}, {"DateTime", valida}},
         "04/03/2022 05:06", true},
        {"Original di spazi e due punti: DateTime non si guarda",
         {{"DateTimeOriginal", valore_tag{std::string("    :  :     :  :  ")}}, {"DateTime", valida}},
         "    :  :     :  :  ", false},
        {"DateTime prima di Digitized", {{"DateTimeDigitized", altra}, {"DateTime", valida}},
         "04/03/2022 05:06", true},
        {"solo Digitized", {{"DateTimeDigitized", valida}}, "04/03/2022 05:06", true},
        {"illeggibile: le altre non si provano",
         {{"DateTime", valore_tag{std::string("ieri")}}, {"DateTimeDigitized", valida}}, "ieri",
         false},
        {"tipo sbagliato: il testo dei numeri", {{"DateTimeOriginal", valore_tag{interi{2021}}}},
         "2021", false},
        {"zero numerico conta come vuoto",
         {{"DateTimeOriginal", valore_tag{interi{0}}}, {"DateTime", valida}}, "04/03/2022 05:06",
         true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        const data_foto f = _estrai_data(c.exif);
        EXPECT_EQ(f.data, c.data);
        EXPECT_EQ(f.data_dt.has_value(), c.con_valore);
    }
}

// ---------------------------------------------------------------- foto vere

class MetadatiDaFile : public ::testing::Test {
protected:
    // Googletest runs this before each test of the fixture, so the preparation comes before any
    // photo is opened and is repeated within one process.
    void SetUp() override { globoscatti::esame::prepara_lettura_immagini(); }

    // Writes the photo and returns its path. Calling it again with the same name in one test
    // reuses the same path, as the orientation and damaged block loops do.
    std::filesystem::path foto(const std::string& nome, const opzioni_foto& o) {
        auto p = cartella / nome;
        scrivi_foto(p, o);
        return p;
    }

    // Googletest builds a new fixture object for each test, so every test has its own folder
    // object.
    cartella_prova cartella{"globoscatti_metadati"};
};

// libvips reads the header on opening and decodes pixels on demand. Sequential access promises
// that pixels would be asked for from top to bottom, which is enough where metadata is what
// matters.
vips::VImage apri_con_libvips(const file_foto& file) {
    return vips::VImage::new_from_source(file.sorgente(), "",
                                         vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
}

// Come fa l'analisi per ogni formato: la foto aperta con libvips, poi i
// metadati. Un JPEG semplice passa invece da libjpeg ed Exiv2 soltanto, e le
// due strade devono dare la stessa mappa.
mappa_exif leggi(const std::filesystem::path& p) {
    // The map from libvips is the one returned. When the file also counts as a simple JPEG, the
    // direct reading is compared with it on the way, so every test that calls this helper checks
    // both roads.
    const file_foto file(p);
    mappa_exif exif = _leggi_exif(apri_con_libvips(file), file);
    const jpeg_diretto jpeg(file);
    if (jpeg.semplice()) {
        EXPECT_EQ(_leggi_exif_jpeg(jpeg.exif()).mappa, exif) << p;
    }
    return exif;
}

// Gives a null pointer in three cases: the key is missing, the entry is a nested directory such as
// GPSInfo, or the tag holds another type. The pointer looks into the map passed in, so that map
// must outlive it; a temporary would not do.
template <typename T>
const T* valore(const mappa_exif& m, const std::string& chiave) {
    auto it = m.find(chiave);
    if (it == m.end()) return nullptr;
    auto* v = std::get_if<valore_tag>(&it->second);
    return v ? std::get_if<T>(v) : nullptr;
}

TEST_F(MetadatiDaFile, OgniFormatoRestituisceLeTreDirectory) {
    opzioni_foto o;
    o.gps = {{-33.8675, 151.21}};
    o.data_originale = "2019:07:14 18:30:00";
    o.data_ora = "2019:07:15 08:00:00";
    o.orientamento = 6;
    std::vector<std::string> formati = {"jpg", "png", "tif", "webp"};
    // HEIC joins the list only where the installed libraries can handle it, so the test still
    // passes without it.
    if (globoscatti::esame::heic_supportato()) formati.push_back("heic");
    for (const std::string& formato : formati) {
        SCOPED_TRACE(formato);
        o.formato = formato;
        const mappa_exif exif = leggi(foto("f." + formato, o));
        ASSERT_TRUE(exif.count("GPSInfo"));
        const auto& g = std::get<mappa_gps>(exif.at("GPSInfo"));
        // The sign lives in the reference: the latitude was given as -33.8675 and must come back
        // as S with three rationals.
        EXPECT_EQ(std::get<std::string>(g.at("GPSLatitudeRef")), "S");
        EXPECT_EQ(std::get<razionali>(g.at("GPSLatitude")).size(), 3u);
        ASSERT_TRUE(valore<interi>(exif, "Orientation"));
        EXPECT_EQ(*valore<interi>(exif, "Orientation"), interi{6});
        ASSERT_TRUE(valore<std::string>(exif, "DateTimeOriginal"));
        EXPECT_EQ(*valore<std::string>(exif, "DateTimeOriginal"), "2019:07:14 18:30:00");
        EXPECT_EQ(*valore<std::string>(exif, "DateTime"), "2019:07:15 08:00:00");
        const auto pos = _estrai_lat_lon(exif);
        ASSERT_TRUE(pos);
        // The decimal degrees went through a degrees, minutes and seconds form in the file, so a
        // small tolerance is allowed; 1e-5 degrees of latitude is about one metre.
        EXPECT_NEAR(pos->first, -33.8675, 1e-5);
        EXPECT_NEAR(pos->second, 151.21, 1e-5);
        // The two dates are a day apart: 14 July proves that DateTimeOriginal was preferred to
        // DateTime.
        EXPECT_EQ(_estrai_data(exif).data, "14/07/2019 18:30");
    }
}

TEST_F(MetadatiDaFile, DirectoryPrincipaleVinceSullaExif) {
    opzioni_foto o;
    // DateTimeOriginal sits in both directories with different years, so 2001 or 2002 tells which
    // one won. DateTimeDigitized is in the Exif directory alone and must survive the merge.
    o.altri_tag = {{"Exif.Image.DateTimeOriginal", "Ascii", "2001:01:01 01:01:01"},
                   {"Exif.Photo.DateTimeOriginal", "Ascii", "2002:02:02 02:02:02"},
                   {"Exif.Photo.DateTimeDigitized", "Ascii", "2003:03:03 03:03:03"},
                   {"Exif.Image.0x9999", "Short", "7"}};
    const mappa_exif exif = leggi(foto("doppio.jpg", o));
    ASSERT_TRUE(valore<std::string>(exif, "DateTimeOriginal"));
    EXPECT_EQ(*valore<std::string>(exif, "DateTimeOriginal"), "2001:01:01 01:01:01");
    ASSERT_TRUE(valore<std::string>(exif, "DateTimeDigitized"));
    EXPECT_EQ(*valore<std::string>(exif, "DateTimeDigitized"), "2003:03:03 03:03:03");
    // Un tag senza nome ha per chiave il suo numero.
    ASSERT_TRUE(valore<interi>(exif, "0x9999"));
    EXPECT_EQ(*valore<interi>(exif, "0x9999"), interi{7});
    // With no coordinates written the key must be missing, not present with an empty map.
    EXPECT_FALSE(exif.count("GPSInfo"));
}

TEST_F(MetadatiDaFile, TagFuoriPostoConIlLoroNome) {
    // DateTime nella sotto-directory Exif e DateTimeDigitized nella principale.
    opzioni_foto o;
    // The tags are given by number because they are outside their usual directory; reading must
    // still bring them back under their usual names.
    o.altri_tag = {{"Exif.Photo.0x0132", "Ascii", "2004:04:04 04:04:04"},
                   {"Exif.Image.0x9004", "Ascii", "2005:05:05 05:05:05"}};
    const mappa_exif exif = leggi(foto("fuori_posto.jpg", o));
    ASSERT_TRUE(valore<std::string>(exif, "DateTime"));
    EXPECT_EQ(*valore<std::string>(exif, "DateTime"), "2004:04:04 04:04:04");
    ASSERT_TRUE(valore<std::string>(exif, "DateTimeDigitized"));
    EXPECT_EQ(*valore<std::string>(exif, "DateTimeDigitized"), "2005:05:05 05:05:05");
    // Being in the wrong directory does not change the order of choice: DateTime, from 2004, still
    // comes before DateTimeDigitized, from 2005.
    EXPECT_EQ(_estrai_data(exif).data, "04/04/2004 04:04");
}

TEST_F(MetadatiDaFile, SenzaExifMappaVuota) {
    EXPECT_TRUE(leggi(foto("nudo.jpg", {})).empty());
    opzioni_foto png;
    png.formato = "png";
    EXPECT_TRUE(leggi(foto("nudo.png", png)).empty());
}

TEST_F(MetadatiDaFile, TipiSbagliatiNonDannoPosizione) {
    opzioni_foto o;
    // Good coordinates are set first and the extra tags then replace single entries, so the
    // references stay valid and the type of the latitude is what prevents a position.
    o.gps = {{45.5, 9.26}};
    o.altri_tag = {{"Exif.GPSInfo.GPSLatitude", "Ascii", "45 30 0"},
                   {"Exif.Photo.DateTimeOriginal", "Short", "2021"}};
    const mappa_exif exif = leggi(foto("tipi.jpg", o));
    const auto& g = std::get<mappa_gps>(exif.at("GPSInfo"));
    EXPECT_EQ(std::get<std::string>(g.at("GPSLatitude")), "45 30 0");
    EXPECT_FALSE(_estrai_lat_lon(exif));
    // A date stored as a number keeps its numeric type in the map; it is not turned into text at
    // this stage.
    EXPECT_EQ(*valore<interi>(exif, "DateTimeOriginal"), interi{2021});

    // Coordinate SHORT invece di RATIONAL sono numeri: la posizione c'è.
    o.altri_tag = {{"Exif.GPSInfo.GPSLatitude", "Short", "45 30 0"},
                   {"Exif.GPSInfo.GPSLongitude", "SRational", "-9/1 15/1 36/1"}};
    // The list of extra tags was assigned anew, so the text latitude of the first photo is gone.
    const auto pos = _estrai_lat_lon(leggi(foto("short.jpg", o)));
    ASSERT_TRUE(pos);
    EXPECT_DOUBLE_EQ(pos->first, 45.5);
    // The minus sign belongs to the degrees alone, so the result is -9 + 0.25 + 0.01 = -8.74 and
    // not -9.26.
    EXPECT_DOUBLE_EQ(pos->second, -9 + 15 / 60.0 + 36 / 3600.0);
}

// L'orientamento letto senza libvips è quello che libvips legge, anche per
// valori fuori norma, tipi sbagliati e un Orientation fuori posto.
TEST_F(MetadatiDaFile, OrientamentoComeLibvips) {
    // No expected number is listed: the reference is whatever libvips reports for the same file,
    // so the odd cases need no rule of their own here.
    const struct {
        const char* nome;
        std::vector<tag_exif> tag;
    } casi[] = {
        {"assente", {}},
        {"1", {{"Exif.Image.Orientation", "Short", "1"}}},
        {"2", {{"Exif.Image.Orientation", "Short", "2"}}},
        {"3", {{"Exif.Image.Orientation", "Short", "3"}}},
        {"4", {{"Exif.Image.Orientation", "Short", "4"}}},
        {"5", {{"Exif.Image.Orientation", "Short", "5"}}},
        {"6", {{"Exif.Image.Orientation", "Short", "6"}}},
        {"7", {{"Exif.Image.Orientation", "Short", "7"}}},
        {"8", {{"Exif.Image.Orientation", "Short", "8"}}},
        {"0", {{"Exif.Image.Orientation", "Short", "0"}}},
        {"9", {{"Exif.Image.Orientation", "Short", "9"}}},
        {"65535", {{"Exif.Image.Orientation", "Short", "65535"}}},
        {"LONG", {{"Exif.Image.Orientation", "Long", "6"}}},
        {"testo", {{"Exif.Image.Orientation", "Ascii", "6"}}},
        {"razionale", {{"Exif.Image.Orientation", "Rational", "6/1"}}},
        {"due valori", {{"Exif.Image.Orientation", "Short", "6 3"}}},
        {"nella Exif", {{"Exif.Photo.0x0112", "Short", "6"}}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        opzioni_foto o;
        // The coordinates make sure that the "assente" case still has an EXIF block, just one
        // without an orientation.
        o.gps = {{45.5, 9.26}};
        o.altri_tag = c.tag;
        const auto p = foto("verso.jpg", o);
        const file_foto file(p);
        const jpeg_diretto jpeg(file);
        // Fatal, because the direct reading is meant for simple JPEGs and the comparison below
        // would otherwise say nothing about it.
        ASSERT_TRUE(jpeg.semplice());
        EXPECT_EQ(_leggi_exif_jpeg(jpeg.exif()).orientamento,
                  vips_image_get_orientation(apri_con_libvips(file).get_image()));
    }
}

// Blocco TIFF little endian: IFD0 con il solo puntatore GPS, poi la directory
// GPS con le voci date (tag, tipo, conteggio, valore o posizione).
struct voce_ifd {
    // One directory entry takes 12 bytes: 2 + 2 + 4 + 4. The last field holds the value itself
    // when it fits in four bytes, otherwise its position counted from the start of the block. So
    // 'N' with count 2 is stored in place as the letter and its closing zero.
    std::uint16_t tag, tipo;
    std::uint32_t conteggio, valore;
};

std::vector<std::uint8_t> blocco_tiff(const std::vector<voce_ifd>& voci_gps,
                                      const std::vector<std::uint8_t>& coda = {}) {
    // The header: II for little endian, the TIFF number 42, then 8 as the position of the first
    // directory, right after these eight bytes.
    std::vector<std::uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    // Bytes are pushed lowest first, to agree with the II mark whatever the byte order of the
    // machine.
    auto u16 = [&](std::uint32_t v) {
        b.push_back(v & 0xFF);
        b.push_back((v >> 8) & 0xFF);
    };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    // Where the GPS directory starts: 8 of header, 2 for the entry count, 12 for the single entry
    // and 4 for the next directory link, so 26. Adding an entry to the first directory would move
    // it.
    const std::uint32_t inizio_gps = 8 + 2 + 12 + 4;
    u16(1);
    // Tag 34853 is the pointer to the GPS directory, a single LONG. The comma operator runs the
    // calls from left to right, so the bytes come out in field order.
    u16(34853), u16(4), u32(1), u32(inizio_gps);
    // A zero link closes the chain: no directory follows this one. The GPS directory ends the same
    // way.
    u32(0);
    u16(static_cast<std::uint32_t>(voci_gps.size()));
    for (const auto& v : voci_gps) u16(v.tag), u16(v.tipo), u32(v.conteggio), u32(v.valore);
    u32(0);
    // The tail starts right after the GPS directory, so positions in the entries must count the
    // directory's own length, which depends on how many entries there are.
    b.insert(b.end(), coda.begin(), coda.end());
    return b;
}

TEST_F(MetadatiDaFile, BlocchiDanneggiatiNonPassanoNeStampano) {
    // Length of a block with four GPS entries and no tail: 26 + 2 + 48 + 4 = 80. It is also the
    // position of the first tail byte, so without a tail it points just past the end.
    const std::uint32_t fine = 8 + 2 + 12 + 4 + 2 + 4 * 12 + 4;
    struct caso {
        const char* nome;
        std::vector<std::uint8_t> blocco;
    };
    // The damage differs from case to case. A count of 0x20000000 rationals of 8 bytes makes 2^32
    // bytes, which wraps to 0 in 32 bits and could slip past a careless length check. The unknown
    // type 99 has 24 real bytes behind it, so its position is valid and the type alone is wrong.
    const caso casi[] = {
        {"directory GPS senza voci", blocco_tiff({})},
        {"conteggio assurdo",
         blocco_tiff({{1, 2, 2, 'N'}, {2, 5, 0x20000000, fine}, {3, 2, 2, 'E'}, {4, 5, 3, fine}})},
        {"posizione oltre la fine",
         blocco_tiff({{1, 2, 2, 'N'}, {2, 5, 3, 0xFFFFFF00}, {3, 2, 2, 'E'}, {4, 5, 3, 0xFFFFFF00}})},
        {"tipo inesistente",
         blocco_tiff({{1, 2, 2, 'N'}, {2, 99, 3, fine}, {3, 2, 2, 'E'}, {4, 99, 3, fine}},
                     std::vector<std::uint8_t>(24, 1))},
        {"intestazione troncata", {'I', 'I', 42, 0, 8}},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        opzioni_foto o;
        o.exif_grezzo = c.blocco;
        const auto p = foto("rotto.jpg", o);
        ::testing::internal::CaptureStderr();
        const mappa_exif exif = leggi(p);
        // The photo is written before the capture starts, so what counts is the reading alone.
        // Googletest allows one stderr capture at a time, and this call closes it before the next
        // round.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // Other tags or a damaged GPS directory may remain in the map, as long as no position
        // comes out of them.
        EXPECT_FALSE(exif.count("GPSInfo") && _estrai_lat_lon(exif));
        // A GPS directory with nothing readable in it must be left out entirely, not kept as an
        // empty map.
        EXPECT_FALSE(exif.count("GPSInfo") && std::get<mappa_gps>(exif.at("GPSInfo")).empty());
    }
    // Lo stesso costruttore con voci giuste dà la posizione: i casi sopra falliscono
    // per il danno, non per il blocco.
    std::vector<std::uint8_t> coda;
    // Six rationals as numerator and denominator pairs: 45, 30, 0 for the latitude, then 9, 15, 36
    // for the longitude. Each number becomes four bytes, lowest first, so each coordinate takes 24
    // bytes.
    for (std::uint32_t x : {45u, 1u, 30u, 1u, 0u, 1u, 9u, 1u, 15u, 1u, 36u, 1u})
        for (int k = 0; k < 4; ++k) coda.push_back((x >> (8 * k)) & 0xFF);
    opzioni_foto buono;
    // The latitude is read from position 80 and the longitude from 80 + 24 = 104, where the second
    // group of three rationals begins.
    buono.exif_grezzo =
        blocco_tiff({{1, 2, 2, 'N'}, {2, 5, 3, fine}, {3, 2, 2, 'W'}, {4, 5, 3, fine + 24}}, coda);
    const auto pos = _estrai_lat_lon(leggi(foto("buono.jpg", buono)));
    ASSERT_TRUE(pos);
    EXPECT_DOUBLE_EQ(pos->first, 45.5);
    // 9 + 15/60 + 36/3600 = 9.26, turned negative by the W reference.
    EXPECT_DOUBLE_EQ(pos->second, -9.26);
}

}  // namespace
