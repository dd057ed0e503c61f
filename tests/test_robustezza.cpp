// Robustezza: il controllo severo dell'HTML usato dai fuzzer del popup e del
// pannello, e i casi ostili che attraversano l'analisi.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "analisi/analisi.hpp"
#include "esame/lettura_immagini.hpp"
#include "foto/deposito_anteprime.hpp"
#include "cartella_prova.hpp"
#include "esami_prova.hpp"
#include "foto_sintetiche.hpp"
#include "fuzz/verifica_html.hpp"

namespace {

using globoscatti::fuzz::verifica_html;

TEST(VerificaHtml, AccettaSoloIlMarkupAtteso) {
    struct caso {
        const char* html;
        bool valido;
    };
    const caso casi[] = {
        {"\n  <div style=\"a:b;\"><img src=\"x&amp;y\"\n   style=\"c\"/>testo &lt;&#x27;&#9650;&middot;</div>  ", true},
        {"<div><div>a</div><div>b</div></div>\n", true},
        {"<style>p { font: \"Segoe UI\"; }</style><div>x</div>", true},
        {"<script>alert(1)</script>", false},
        {"<div onerror=\"alert(1)\">x</div>", false},
        {"<div style=a>x</div>", false},
        {"<div style='a'>x</div>", false},
        {"<div style=\"a\" style=\"b\">x</div>", false},
        {"<div style=\"a\"x=\"1\">x</div>", false},
        {"<div>a & b</div>", false},
        {"<div>&bogus;</div>", false},
        {"<div>&#0;</div>", false},
        {"<div>a > b</div>", false},
        {"<div>\"citato\"</div>", false},
        {"<div>a < b</div>", false},
        {"<div style=\"a<b\">x</div>", false},
        {"<div style=\"a\">x", false},
        {"<div>x</span>", false},
        {"<img src=\"x\">", false},
        {"<div/>", false},
        {"<style>a</div><div>x</div>", false},
        {"fuori<div>x</div>", false},
        {"<div>\xff</div>", false},
    };
    for (const auto& c : casi) {
        const auto esito = verifica_html(c.html, {"div", "img", "style"}, {"img"}, {"style", "src"});
        EXPECT_EQ(esito.difetto.empty(), c.valido) << c.html << " -> " << esito.difetto;
    }
}

TEST(VerificaHtml, DecodificaTestiEAttributi) {
    const auto esito = verifica_html("<div style=\"&quot;a&quot;\">&lt;b&gt; &amp; &#39;c&#x27; &middot;<img src=\"s\"/>z</div>",
                                     {"div", "img"}, {"img"}, {"style", "src"});
    ASSERT_EQ(esito.difetto, "");
    ASSERT_EQ(esito.elementi.size(), 2u);
    EXPECT_EQ(esito.elementi[0].attributi.at(0).second, "\"a\"");
    EXPECT_EQ(esito.elementi[0].testo, "<b> & 'c' \u00b7z");
    EXPECT_EQ(esito.elementi[1].nome, "img");
}

}  // namespace

// La più grande richiesta di memoria del processo, da qualunque libreria, in
// entrambe le compilazioni. Con AddressSanitizer la annotano i suoi ganci;
// senza, malloc, calloc e realloc di questo eseguibile prendono il posto di
// quelli della libc per tutte le librerie caricate e li chiamano. L'analisi
// lavora su più thread: il massimo è atomico.
namespace {

std::atomic<std::size_t> richiesta_massima{0};

void annota_richiesta(std::size_t byte) noexcept {
    std::size_t visto = richiesta_massima.load(std::memory_order_relaxed);
    while (byte > visto && !richiesta_massima.compare_exchange_weak(visto, byte, std::memory_order_relaxed)) {
    }
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*));
namespace {
const bool ganci_installati = __sanitizer_install_malloc_and_free_hooks(
    [](const volatile void*, std::size_t byte) { annota_richiesta(byte); }, [](const volatile void*) {}) != 0;
}  // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t byte);
void* __libc_calloc(std::size_t quanti, std::size_t byte);
void* __libc_realloc(void* blocco, std::size_t byte);

void* malloc(std::size_t byte) noexcept {
    annota_richiesta(byte);
    return __libc_malloc(byte);
}
void* calloc(std::size_t quanti, std::size_t byte) noexcept {
    std::size_t totale = 0;
    annota_richiesta(__builtin_mul_overflow(quanti, byte, &totale) ? SIZE_MAX : totale);
    return __libc_calloc(quanti, byte);
}
void* realloc(void* blocco, std::size_t byte) noexcept {
    annota_richiesta(byte);
    return __libc_realloc(blocco, byte);
}
}
#endif

namespace {

using namespace globoscatti::foto;
using namespace globoscatti::esame;
using namespace globoscatti::analisi;
using globoscatti::prova::cartella_prova;
using globoscatti::prova::programma_esami_per_prova;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
namespace fs = std::filesystem;

std::multiset<std::string> nomi_dei_record(const risultato_analisi& r) {
    std::multiset<std::string> nomi;
    for (const auto& p : r.punti) nomi.insert(p.nome);
    return nomi;
}

std::multiset<std::string> nomi_degli_errori(const risultato_analisi& r) {
    std::multiset<std::string> nomi;
    for (const auto& [nome, messaggio] : r.errori) nomi.insert(nome);
    return nomi;
}

// Nomi con virgolette, markup, &, spazi, a capo, emoji e byte che non sono
// UTF-8: l'analisi li tratta come gli altri e li restituisce byte per byte.
TEST(NomiOstili, AnalizzatiComeTuttiGliAltri) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c{"globoscatti_nomi_ostili"};
    const std::vector<std::string> con_gps = {
        "\"virgolette\" e 'apici'.jpg", "<script>alert(1)<\\script>.jpg", "a & b &amp; c.jpg",
        "  spazi  ai lati .jpg",         "riga\nnuova\r.jpg",              "emoji 🌍🧭.jpg",
        "byte \xff\xfe non validi.jpg",  "mezzo \xe2\x82 carattere.JPEG",   "-inizia col trattino.jpg"};
    opzioni_foto o;
    o.gps = {{45.4642, 9.19}};
    o.data_originale = "2023:05:02 11:00:00";
    for (const auto& n : con_gps) scrivi_foto(c / n, o);
    const std::string senza_gps = "senza\tposizione \xc0\xaf.jpg";
    scrivi_foto(c / senza_gps, {});
    const std::string testo = "<img src=x onerror=alert(1)>\n.jpg";
    std::ofstream(c / testo) << "non sono una foto";
    // Una sottocartella con un nome ostile: i suoi file si contano come gli altri.
    fs::create_directories(c / "cartella \xff <b>");
    scrivi_foto(c / "cartella \xff <b>" / "dentro.jpg", o);

    std::multiset<std::string> nomi_progresso;
    const risultato_analisi r = analizza_cartella(
        c.percorso, [&](std::size_t, std::size_t, const std::string& nome) { nomi_progresso.insert(nome); });

    std::multiset<std::string> attesi(con_gps.begin(), con_gps.end());
    attesi.insert("dentro.jpg");
    EXPECT_EQ(nomi_dei_record(r), attesi);
    EXPECT_EQ(r.senza_gps, 1);
    EXPECT_EQ(nomi_degli_errori(r), std::multiset<std::string>{testo});
    EXPECT_EQ(r.totale_foto, static_cast<std::int64_t>(con_gps.size()) + 3);
    attesi.insert(senza_gps);
    attesi.insert(testo);
    EXPECT_EQ(nomi_progresso, attesi);
    for (const auto& p : r.punti)
        EXPECT_TRUE(r.anteprime->leggi(p.miniatura).starts_with("\xFF\xD8\xFF")) << p.nome;
}

// Coordinate EXIF con denominatore 0 (infinite o NaN), enormi o appena oltre
// ±90° e ±180°: nessun crash, ogni foto contata una volta, come senza
// posizione; la foto buona ha il suo record e il suo paese.
TEST(ExifOstile, CoordinateImpossibiliAttraversanoTuttaLAnalisi) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c{"globoscatti_exif_ostile"};
    struct caso {
        const char* nome;
        const char* tipo;
        const char* latitudine;
        const char* longitudine;
    };
    const caso casi[] = {
        {"infinita.jpg", "Rational", "1/0 0/1 0/1", "10/1 0/1 0/1"},
        {"nan.jpg", "Rational", "0/0 0/0 0/0", "0/0 0/0 0/0"},
        {"enorme.jpg", "Rational", "4294967295/1 4294967295/1 4294967295/1", "4294967295/1 0/1 0/1"},
        {"meno_infinito.jpg", "SRational", "-1/0 0/1 0/1", "-1/0 0/1 0/1"},
        {"doppio_enorme.jpg", "Double", "1e308 0 0", "10 0 0"},
        {"doppio_meno_enorme.jpg", "Double", "-1e308 0 0", "-1e308 0 0"},
        {"lat_91.jpg", "Rational", "91/1 0/1 0/1", "10/1 0/1 0/1"},
        {"lon_181.jpg", "Rational", "10/1 0/1 0/1", "180/1 60/1 0/1"},
    };
    int ora = 0;
    for (const auto& k : casi) {
        opzioni_foto o;
        o.gps = {{1.0, 1.0}};
        o.data_originale = "2023:05:02 1" + std::to_string(ora++) + ":00:00";
        o.altri_tag = {{"Exif.GPSInfo.GPSLatitude", k.tipo, k.latitudine},
                       {"Exif.GPSInfo.GPSLongitude", k.tipo, k.longitudine}};
        scrivi_foto(c / k.nome, o);
    }
    opzioni_foto milano;
    milano.gps = {{45.4642, 9.19}};
    milano.data_originale = "2023:05:02 18:00:00";
    scrivi_foto(c / "milano.jpg", milano);

    const risultato_analisi r = analizza_cartella(c.percorso);
    EXPECT_EQ(r.totale_foto, static_cast<std::int64_t>(std::size(casi)) + 1);
    EXPECT_EQ(r.errori.size(), 0u);
    EXPECT_EQ(r.senza_gps, static_cast<std::int64_t>(std::size(casi)));
    ASSERT_EQ(r.punti.size(), 1u);
    EXPECT_EQ(r.punti[0].nome, "milano.jpg");
    EXPECT_EQ(r.punti[0].paese_cc, "IT");
    EXPECT_TRUE(r.viaggi.empty());
    EXPECT_EQ(r.km_totali, 0);
}

// Un TIFF little endian 8 × 8 RGB non compresso: le voci date vanno nella IFD0
// dopo quelle dell'immagine, i pixel (grigi) dopo la directory.
std::string tiff_con(const std::vector<std::array<std::uint32_t, 4>>& voci_in_piu) {
    std::vector<std::array<std::uint32_t, 4>> voci = {
        {256, 3, 1, 8}, {257, 3, 1, 8}, {258, 3, 1, 8}, {259, 3, 1, 1}, {262, 3, 1, 2},
        {273, 4, 1, 0}, {277, 3, 1, 3}, {278, 3, 1, 8}, {279, 4, 1, 192}};
    voci.insert(voci.end(), voci_in_piu.begin(), voci_in_piu.end());
    std::sort(voci.begin(), voci.end());
    std::string b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto u16 = [&](std::uint32_t v) { b += char(v & 0xFF), b += char((v >> 8) & 0xFF); };
    auto u32 = [&](std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const std::uint32_t pixel = 8 + 2 + 12 * std::uint32_t(voci.size()) + 4;
    u16(std::uint32_t(voci.size()));
    for (auto v : voci) {
        if (v[0] == 273) v[3] = pixel;
        u16(v[0]), u16(v[1]), u32(v[2]), u32(v[3]);
    }
    u32(0);
    b += std::string(192, '\x80');
    return b;
}

// Un TIFF di poche centinaia di byte il cui tag Software dichiara quattro
// miliardi di caratteri: l'analisi lo conta una volta sola, e nessuno chiede
// gigabyte per leggerlo, nemmeno i riconoscitori dei formati non ammessi. Il
// TIFF uguale senza quel tag si legge senza errori.
TEST(ExifOstile, TiffConConteggioAssurdoNonChiedeGigabyte) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c{"globoscatti_tiff_ostile"};
    std::ofstream(c / "ostile.tif", std::ios::binary) << tiff_con({{305, 2, 0xFFFFFF14u, 0xEF}});
    std::ofstream(c / "buono.tif", std::ios::binary) << tiff_con({});

    // Lo strumento vede davvero le richieste: una da 64 MiB resta annotata.
    richiesta_massima = 0;
    void* volatile prova = std::malloc(std::size_t(64) << 20);
    std::free(prova);
    ASSERT_GE(richiesta_massima.load(), std::size_t(64) << 20);

    // Gli esami su thread di questo processo, dove lo strumento li vede: nei
    // processi degli esami le richieste sfuggirebbero.
    programma_esami_per_prova su_thread{fs::path()};
    richiesta_massima = 0;
    const risultato_analisi r = analizza_cartella(c.percorso);
    EXPECT_EQ(r.totale_foto, 2);
    EXPECT_EQ(r.senza_gps + static_cast<std::int64_t>(r.errori.size()), 2);
    for (const auto& [nome, messaggio] : r.errori) EXPECT_NE(nome, "buono.tif") << messaggio;
    EXPECT_LT(richiesta_massima.load(), std::size_t(1) << 30);
}

}  // namespace
