// Scrive i semi iniziali dei bersagli di fuzzing nella cartella data, una
// sottocartella per bersaglio: foto con EXIF fatte col generatore del progetto,
// file dei confini piccoli, date e testi di markup (anche ostili).
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "foto_sintetiche.hpp"
#include "jpeg_di_libjpeg.hpp"

namespace fs = std::filesystem;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;

namespace {

// Parent folders are created here, so callers can name a target folder that does not exist yet.
// Binary mode keeps zero bytes and line endings exactly as given.
void scrivi(const fs::path& percorso, const std::string& contenuto) {
    fs::create_directories(percorso.parent_path());
    std::ofstream(percorso, std::ios::binary) << contenuto;
}

std::string gzip(const std::string& testo) {
    z_stream z{};
    // Adding 16 to MAX_WBITS makes zlib write a gzip header and trailer instead of its own
    // wrapper.
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // The bound depends on the settings just given to deflateInit2, so it comes after it. With
    // that much room a single deflate call with Z_FINISH can complete the stream, and no output
    // loop is needed.
    std::string uscita(deflateBound(&z, testo.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(testo.data()));
    z.avail_in = static_cast<uInt>(testo.size());
    z.next_out = reinterpret_cast<Bytef*>(uscita.data());
    z.avail_out = static_cast<uInt>(uscita.size());
    deflate(&z, Z_FINISH);
    uscita.resize(z.total_out);
    deflateEnd(&z);
    return uscita;
}

// Testi separati dal byte 0, come li divide il bersaglio.
std::string campi(const std::vector<std::string>& testi) {
    std::string s;
    // The separator goes before each text except the first: {"a", "b"} becomes three bytes, a, 0,
    // b. An empty text keeps its separator, so it stays distinct from one left off the end.
    // std::string(1, '\0') is needed because a "\0" literal would be appended as an empty string.
    for (std::size_t i = 0; i < testi.size(); ++i) s += (i ? std::string(1, '\0') : "") + testi[i];
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: genera_semi CARTELLA\n");
        return 2;
    }
    const fs::path base = argv[1];

    int n = 0;
    // Besides regular dates there are one-digit fields, a tab or a space as filler, blank fields,
    // extreme years, and 29 February both in a leap year (2020) and in a common one (2021).
    for (const char* d : {"2021:01:05 09:07:03", "2021:1:5 9:5:7", "2020:02:29\t23:59:59", "2021:02: 9 10:00:00",
                          "2021:02:29 10:00:00", "    :  :     :  :  ", "9999:12:31 23:59:59", "0000:00:00 00:00:00"})
        scrivi(base / "fuzz_data" / ("seme" + std::to_string(n++)), d);

    n = 0;
    for (const char* formato : {"jpg", "png", "tif", "webp"}) {
        opzioni_foto o;
        o.larghezza = 8;
        o.altezza = 8;
        o.formato = formato;
        o.gps = {{-45.5, 9.26}};
        o.data_originale = "2021:01:05 09:07:03";
        o.data_ora = "2020:12:31 23:00:00";
        o.orientamento = 6;
        const fs::path p = base / "fuzz_exif" / ("seme" + std::to_string(n++));
        fs::create_directories(p.parent_path());
        scrivi_foto(p.string() + "." + formato, o);
        // The seed loses its extension (seme0.jpg becomes seme0), so only its bytes tell the
        // format.
        fs::rename(p.string() + "." + formato, p);
        // Le stesse foto servono all'analisi intera.
        fs::create_directories(base / "fuzz_analisi");
        // copy_file with no options throws if the destination exists, so fuzz_analisi must not
        // already hold these names.
        fs::copy_file(p, base / "fuzz_analisi" / p.filename());
    }

    // JPEG piccoli per il lettore dei sequenziali: ogni campionamento comune,
    // con e senza riavvii, e il grigio.
    n = 0;
    for (const auto& [h, v, intervallo] : std::vector<std::tuple<int, int, unsigned>>{
             {1, 1, 0}, {2, 1, 3}, {2, 2, 0}, {2, 2, 1}, {1, 2, 5}}) {
        globoscatti::prova::impostazioni_jpeg o;
        // 37x21 is no multiple of the MCU size, so edge blocks are partial. With 2x1 sampling an
        // MCU is 16x8, giving 3 columns and 3 rows: an interval of 3 restarts after each full row
        // but the last.
        o.larghezza = 37;
        o.altezza = 21;
        o.h = h;
        o.v = v;
        o.h_altri = o.v_altri = 1;
        o.intervallo = intervallo;
        o.ottimizzato = true;
        scrivi(base / "fuzz_jpeg" / ("seme" + std::to_string(n++)), globoscatti::prova::comprimi_jpeg(o));
    }
    globoscatti::prova::impostazioni_jpeg grigio;
    grigio.componenti = 1;
    // A single component needs grayscale on both sides, since the defaults describe RGB pixels
    // stored as YCbCr.
    grigio.spazio = grigio.salvato = JCS_GRAYSCALE;
    grigio.ottimizzato = true;
    scrivi(base / "fuzz_jpeg" / ("seme" + std::to_string(n++)), globoscatti::prova::comprimi_jpeg(grigio));

    // Three shapes: a polygon with a hole, a two-part multipolygon with a null name, and an empty
    // multipolygon with a null code.
    const std::string geojson =
        R"({"type":"FeatureCollection","features":[)"
        R"({"type":"Feature","properties":{"cc":"IT","nome_it":"Italia"},"geometry":{"type":"Polygon",)"
        R"("coordinates":[[[6,36],[19,36],[19,47],[6,47],[6,36]],[[10,40],[11,40],[11,41],[10,40]]]}},)"
        R"({"type":"Feature","properties":{"cc":"FR","nome_it":null},"geometry":{"type":"MultiPolygon",)"
        R"("coordinates":[[[[-5,42],[8,42],[8,51],[-5,51],[-5,42]]],[[[8.5,41.3],[9.6,41.3],[9.6,43],[8.5,41.3]]]]}},)"
        R"({"type":"Feature","properties":{"cc":null,"nome_it":"Vuoto"},"geometry":{"type":"MultiPolygon","coordinates":[]}})"
        "]}";
    // The first byte tells the two forms apart: 1 before plain JSON, 0 before gzip.
    scrivi(base / "fuzz_confini" / "json", "\x01" + geojson);
    scrivi(base / "fuzz_confini" / "gzip", std::string(1, '\0') + gzip(geojson));

    n = 0;
    for (const auto& p : std::vector<std::vector<std::string>>{
             {"IMG_0001.jpg", "data:image/jpeg;base64,/9j/4AAQ", "05/01/2021 09:07", "IT", "Italia"},
             {"<img src=x onerror=alert(1)>.jpg", "foto_foto/000000.jpg", "</script><script>alert(1)</script>", "FR",
              "\"Côte\" & 'd'Ivoire'"},
             {"riga\nnuova \xff\xfe.jpg", "x\"><script>", "", "", ""},
             {"🌍.jpg"}})
        scrivi(base / "fuzz_popup" / ("seme" + std::to_string(n++)), campi(p));

    n = 0;
    // The first text drives the trips: "\x01" is odd, so there are trips, and its length gives 1 *
    // 997 km; the empty one gives none. The "\x01" after XK marks an absent name, and the last
    // seed has trips but no countries.
    for (const auto& p : std::vector<std::vector<std::string>>{
             {"\x01", "IT", "Italia", "FR", "Francia", "XK", "\x01"},
             {"", "US", "<b>Stati</b> & \"Uniti\"", "it", "\xc3\x28 rotto"},
             {"\x01\x01\x01"}})
        scrivi(base / "fuzz_pannello" / ("seme" + std::to_string(n++)), campi(p));
    return 0;
}
