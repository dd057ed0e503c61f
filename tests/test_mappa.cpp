// Pagina della mappa: popup, pannello, colori, costruttore della pagina e crea_mappa.
#include <glib.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "analisi/analisi.hpp"
#include "foto/deposito_anteprime.hpp"
#include "cartella_prova.hpp"
#include "geo_paesi/paesi.hpp"
#include "base64.hpp"
#include "html.hpp"
#include "mappa/mappa.hpp"
#include "mappa/pagina_web.hpp"
#include "pezzi_popup.hpp"
#include "pannello.hpp"
#include "risorse.hpp"
#include "testo/utf8.hpp"

using namespace globoscatti;
using namespace globoscatti::mappa;
using foto::punto_foto;
namespace fs = std::filesystem;

namespace {

// Una cartella vuota per le pagine di una prova.
struct cartella_temporanea : prova::cartella_prova {
    cartella_temporanea() : cartella_prova("globoscatti_mappa") {}
};

// Binary mode keeps the bytes as written, so pages and previews can be compared exactly. A file
// that can't be opened gives an empty string, not an error: a check that some text is absent would
// also pass on a missing page, so such checks mean something only where the page is known to
// exist.
std::string leggi(const fs::path& percorso) {
    std::ifstream f(percorso, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Il JSON dei dati della pagina, fra il suo tag script e la chiusura.
std::string dati_pagina(const std::string& html) {
    // The tag must match the page's byte for byte, attribute order included. Cutting at the next
    // closing script tag is exact because the JSON holds no raw less-than sign, which
    // DatiNellOrdineDiAggiunta checks. Without the opening tag the result is empty, and parsing
    // that as JSON then fails.
    const std::string apertura = "<script type=\"application/json\" id=\"dati-mappa\">";
    const auto inizio = html.find(apertura);
    if (inizio == std::string::npos) return {};
    const auto da = inizio + apertura.size();
    // If the closing tag is absent, find gives npos and the subtraction still leaves a huge count,
    // which substr trims to the end of the text. The parser then meets the rest of the page
    // instead of a clean JSON document.
    return html.substr(da, html.find("</script>", da) - da);
}

// Il campo di un marcatore dei dati, per nome: al posto che gli dà "campi".
simdjson::dom::element campo(const simdjson::dom::element& dati, const simdjson::dom::element& marcatore,
                             std::string_view nome) {
    // Marker records are plain arrays without keys; the names sit once in "campi", in the same
    // order as the values. Walking that list gives the index to read, so tests survive a
    // reordering of the fields but not a renaming.
    std::size_t posto = 0;
    for (const std::string_view c : dati["campi"].get_array()) {
        if (c == nome) return marcatore.at(posto);
        ++posto;
    }
    // An unknown name raises an exception instead of returning an empty element, so a misspelt or
    // removed field fails the test at the point where it is read.
    throw std::out_of_range("nessun campo " + std::string(nome) + " nei dati");
}

// I record dei marcatori di un cluster di un gruppo dei dati.
simdjson::dom::element marcatori_dati(const simdjson::dom::element& dati, std::size_t gruppo,
                                      std::size_t cluster = 0) {
    // A group is an array read by position: 0 is the label, 1 the flag passed when it was added, 2
    // the list of clusters, 3 the area or null. This takes entry 2 and then one cluster, whose
    // elements are the marker records.
    return dati["gruppi"].at(gruppo).at(2).at(cluster);
}

// I marcatori di una pagina di prova, tenuti qui: la pagina li chiede per numero.
struct marcatori_di_prova {
    // The index in this list must equal the number the page gives the marker. Use one such object
    // per page and add all the markers of that page through it, whatever cluster they go to, or
    // the callback would describe the wrong one.
    std::vector<marcatore> elenco;
    void aggiungi(pagina_web& pagina, rif_cluster cluster, marcatore m) {
        elenco.push_back(std::move(m));
        aggiungi_marcatore(pagina, cluster);
        // The callback holds a pointer to this object, so the object must stay alive and in place
        // until _html_pagina has run. It is set again on each addition, which is harmless because
        // it reads the list only when called, and it hands back a copy of the stored marker.
        descrivi_marcatori(pagina, [this](std::size_t n) { return elenco.at(n); });
    }
};

// Un marcatore col frammento di popup dato, in una cornice 1×2 (al più 3), con l'icona rossa.
marcatore semplice(double lat, double lon, std::string html, std::string tooltip = "t") {
    // The tiny sizes don't matter to the callers, which look at texts and coordinates. Year 0 and
    // the empty link and date are the values of a marker that has none of these.
    return {lat, lon, crea_popup_cornice(std::move(html), 1, 2, 3), std::move(tooltip),
            crea_icona("red", "camera", "fa"), 0, {}, {}};
}

// The view points into COLORI_ICONE, so it stays valid. An unknown name gives an empty view, and
// searching for an empty text succeeds at position 0 of any string: callers that feed the result
// to find need a name that is in the table.
std::string_view trova_colore_esadecimale(const std::string& nome) {
    for (const auto& c : COLORI_ICONE)
        if (c.nome == nome) return c.esadecimale;
    return {};
}

// I pezzi dell'html del popup di un marcatore dei dati, presi per posizione da
// "pezzi".
std::vector<std::string> pezzi_popup(const simdjson::dom::element& dati, const simdjson::dom::element& marcatore) {
    // A record stores integers that index the shared "pezzi" list. Order and repetitions are kept,
    // so a popup that uses the same piece twice yields it twice here.
    std::vector<std::string> pezzi;
    for (const simdjson::dom::element posizione : campo(dati, marcatore, "pezzi").get_array())
        pezzi.emplace_back(std::string_view(dati["pezzi"].at(static_cast<std::size_t>(int64_t(posizione)))));
    return pezzi;
}

// L'html del popup di un marcatore dei dati: i suoi pezzi uniti.
std::string frammento_popup(const simdjson::dom::element& dati, const simdjson::dom::element& marcatore) {
    // No separator goes between pieces: each newline belongs to the end of its own piece, so plain
    // concatenation rebuilds the text.
    std::string html;
    for (const auto& pezzo : pezzi_popup(dati, marcatore)) html += pezzo;
    return html;
}

std::size_t occorrenze(const std::string& testo, const std::string& cercato) {
    std::size_t n = 0;
    // The search restarts one character after the last match, not after its end, so overlapping
    // matches count too: "aa" occurs twice in "aaa". That makes a count of 1 a strict result for
    // texts made of one repeated letter.
    for (auto p = testo.find(cercato); p != std::string::npos; p = testo.find(cercato, p + 1)) ++n;
    return n;
}

// Se `scritto` compare nel JSON come elemento intero di un elenco.
bool elemento_nel_json(const std::string& json, const std::string& scritto) {
    // A match inside a longer value must not count: "-7" is found in "-7.5", but the next
    // character is a point, so the search moves on. For strings the caller includes the quotes in
    // the text it looks for.
    for (auto p = json.find(scritto); p != std::string::npos; p = json.find(scritto, p + 1)) {
        // At either edge of the JSON there is no neighbour, and a zero character stands in for it.
        // It is none of the accepted ones, so a match there is rejected without reading outside
        // the string.
        const char prima = p ? json[p - 1] : '\0';
        const char dopo = p + scritto.size() < json.size() ? json[p + scritto.size()] : '\0';
        if ((prima == '[' || prima == ',') && (dopo == ']' || dopo == ',')) return true;
    }
    return false;
}

// Le anteprime dei record di prova. "ABC" (in base64 "QUJD") basta a
// distinguerle nei file scritti.
struct anteprime_campione {
    // Must stay the first member: the two below are initialised by calling it, and members are
    // built in declaration order.
    foto::deposito_anteprime deposito;
    foto::anteprima abc = deposito.aggiungi("ABC");
    // The length is given because the last byte is zero and a plain literal would stop before it.
    // These bytes show whether previews go through encoding and files untouched.
    foto::anteprima non_ascii = deposito.aggiungi(std::string("\xFF\xEF\x00", 3));
};

// Built on first use and then shared by all the tests of the process. The records made by punto
// hold previews from this store, so crea_mappa must be given this same store to read them back.
anteprime_campione& campioni() {
    static anteprime_campione a;
    return a;
}

// Makes a record with position, name and preview, and the country and date texts on request. The
// file path and data_dt stay unset: tests on links to originals or on the order in time must fill
// those in themselves.
punto_foto punto(double lat, double lon, std::string nome, std::optional<std::string> cc = {},
                 std::optional<std::string> paese = {}, std::optional<std::string> data = {}) {
    punto_foto p;
    p.lat = lat;
    p.lon = lon;
    p.nome = std::move(nome);
    p.paese_cc = std::move(cc);
    p.paese_nome = std::move(paese);
    p.data = std::move(data);
    p.miniatura = campioni().abc;
    return p;
}

// The country code is not part of this value; it is the key that the callers pair with it in a
// conteggio_paesi.
foto::voce_paese voce(std::optional<std::string> nome, std::int64_t conteggio) { return {std::move(nome), conteggio}; }

// The leading newline and the indentation are part of the expected bytes. The image source is the
// data address of the sample preview "ABC", so the same text serves popups built directly and
// those read from a page.
const std::string APERTURA_POPUP =
    "\n        <div style=\"text-align:center; font-family:-apple-system,Segoe UI,Arial,sans-serif;\">\n"
    "            <img src=\"data:image/jpeg;base64,QUJD\"\n"
    "                 style=\"max-width:280px; max-height:280px; border-radius:8px; display:block; margin:0 auto;\"/>\n";

}  // namespace

// Compares whole fragments, spaces included, since the popup text is later cut into shared pieces
// and a stray space would change them. An empty country or date behaves like an absent one: its
// line is left with the indentation alone, as the FR case shows.
TEST(Popup, FrammentoByteAByte) {
    struct caso {
        punto_foto p;
        std::string atteso;
    };
    // Shared by all the cases: the div that opens before the escaped name. Each expected text is
    // the opening, this line, then the country and date lines or their blank remains.
    const std::string nome_div = "            <div style=\"font-weight:600; margin-top:6px; word-break:break-all;\">";
    const caso casi[] = {
        {punto(1, 2, "<b>x</b>&'\".jpg", "IT", "Italia", "01/05/2023 10:00"),
         APERTURA_POPUP + nome_div + "&lt;b&gt;x&lt;/b&gt;&amp;&#x27;&quot;.jpg</div>\n"
             "            <div style=\"color:#333; font-size:12px; margin-top:2px;\">🇮🇹 Italia</div>\n"
             "            <div style=\"color:#666; font-size:12px; margin-top:4px;\">01/05/2023 10:00</div>\n"
             "        </div>\n        "},
        // Né paese né data: le righe 6 e 7 restano con i soli spazi.
        {punto(1, 2, "a.jpg"), APERTURA_POPUP + nome_div + "a.jpg</div>\n            \n            \n        </div>\n        "},
        {punto(1, 2, "a.jpg", "FR", "", ""),
         APERTURA_POPUP + nome_div + "a.jpg</div>\n            \n            \n        </div>\n        "},
        // Nome del paese senza codice: bandiera vuota, lo spazio resta; testo EXIF grezzo con markup.
        {punto(1, 2, "a.jpg", {}, "S<&>n", "2023:13:99 </script>"),
         APERTURA_POPUP + nome_div + "a.jpg</div>\n"
             "            <div style=\"color:#333; font-size:12px; margin-top:2px;\"> S&lt;&amp;&gt;n</div>\n"
             "            <div style=\"color:#666; font-size:12px; margin-top:4px;\">2023:13:99 &lt;/script&gt;</div>\n"
             "        </div>\n        "},
        // Byte non UTF-8 nel nome: diventano U+FFFD.
        {punto(1, 2, "x\xFF.jpg"), APERTURA_POPUP + nome_div + "x\xEF\xBF\xBD.jpg</div>\n            \n            \n        </div>\n        "},
    };
    // The name is printed on failure because the five fragments look alike. The image source is
    // passed in ready made, so no preview is read here.
    for (const auto& c : casi) EXPECT_EQ(_html_popup(c.p, "data:image/jpeg;base64,QUJD"), c.atteso) << c.p.nome;
    // Anche la sorgente dell'immagine è escapata.
    EXPECT_NE(_html_popup(punto(1, 2, "a"), "a\"b&.jpg").find("src=\"a&quot;b&amp;.jpg\"\n"), std::string::npos);
}

// The expected names fit a sum of code points weighted by position from 1, modulo 14. IT gives 73
// + 2*84 = 241, remainder 3; CH gives 211 and lower-case it gives 337, both with remainder 1,
// hence the same red. FR, DE, JP and PT all leave 10. An empty or absent code gets gray without
// following that sum.
TEST(Colori, SommaPesataDeiPuntiDiCodice) {
    const std::pair<std::optional<std::string>, std::string> casi[] = {
        {"IT", "purple"}, {"FR", "darkpurple"}, {"US", "gray"}, {"CH", "red"}, {"it", "red"},
        {"DE", "darkpurple"}, {"JP", "darkpurple"}, {"PT", "darkpurple"}, {"", "gray"}, {std::nullopt, "gray"},
        {"BR", "cadetblue"},
        // Conta il carattere, non il byte: É è U+00C9, 201 % 14 = 5.
        {"\xC3\x89", "darkred"},
    };
    // A missing code has no text to print, so the message uses a placeholder for it.
    for (const auto& [codice, colore] : casi) EXPECT_EQ(_colore_per_paese(codice), colore) << codice.value_or("(assente)");
    // Ogni colore della tavolozza è disegnabile dal costruttore.
    for (const auto colore : PALETTE_COLORI) EXPECT_NO_THROW(crea_icona(std::string(colore), "camera", "fa"));
}

// The folder takes the page's file name without directories and without its last extension, plus
// "_foto". Leading dots don't start an extension: "..x" stays whole, while std::filesystem's stem
// would cut it to a single dot.
TEST(NomiFile, CartellaEAnteprime) {
    const std::pair<std::string, std::string> cartelle[] = {
        {"mappa_foto.html", "mappa_foto_foto"}, {"viaggio.2023.html", "viaggio.2023_foto"},
        {"mappa", "mappa_foto"}, {".mappa", ".mappa_foto"}, {"..x", "..x_foto"}, {"..x.html", "..x_foto"},
        {"dir.d/pagina.htm", "pagina_foto"},
    };
    for (const auto& [pagina, cartella] : cartelle) EXPECT_EQ(_nome_cartella_miniature(pagina), cartella) << pagina;
    // The number is the zero-based index of the photo. Six digits are a minimum width, not a
    // limit: 1234567 is written in full, so large collections don't collide on shortened names.
    EXPECT_EQ(_nome_file_miniatura(0), "000000.jpg");
    EXPECT_EQ(_nome_file_miniatura(41), "000041.jpg");
    EXPECT_EQ(_nome_file_miniatura(1234567), "1234567.jpg");
}

// L'URL dell'originale va dalla cartella della pagina al file, segmento per
// segmento, codificato: pagina nella cartella delle foto, sopra, altrove.
TEST(Originale, UrlRelativoAllaPagina) {
    struct caso {
        fs::path file, cartella_pagina;
        std::string atteso;
    };
    // The slash between segments stays, while percent, hash and question mark are encoded, as a
    // browser would otherwise read them as an escape, a fragment or a query. Letters beyond ASCII
    // are encoded byte by byte, so the two UTF-8 bytes of è give two escapes. Dots and a trailing
    // slash in the folder add no level, and an empty path gives an empty address.
    const caso casi[] = {
        {"/foto/a b.jpg", "/foto", "a%20b.jpg"},
        {"/foto/viaggio #1/100% mare.jpg", "/foto", "viaggio%20%231/100%25%20mare.jpg"},
        {"/foto/caff\xC3\xA8?&.jpg", "/foto", "caff%C3%A8%3F%26.jpg"},
        {"/foto/sotto/a.jpg", "/", "foto/sotto/a.jpg"},
        {"/foto/a.jpg", "/pagine/2023", "../../foto/a.jpg"},
        {"/foto/a.jpg", "/foto/pagine/", "../a.jpg"},
        {"/foto/./x/../a #.jpg", "/altrove/.", "../foto/a%20%23.jpg"},
        {"", "/foto", ""},
    };
    for (const auto& c : casi)
        EXPECT_EQ(_url_originale(c.file, c.cartella_pagina), c.atteso) << c.file << " da " << c.cartella_pagina;
}

// La nota accompagna solo i formati che il browser non mostra, in qualunque maiuscola.
TEST(Originale, NotaPerIFormatiNonVisibili) {
    // The name "tif.jpg" shows that the extension decides and not the rest of the name. The upper
    // and mixed case entries cover both answers.
    const std::pair<std::string, bool> casi[] = {
        {"a.jpg", false}, {"a.JPEG", false}, {"a.png", false}, {"a.webp", false}, {"tif.jpg", false},
        {"a.tif", true},  {"a.TIFF", true},  {"a.heic", true}, {"a.HEIF", true},  {"a.Heic", true},
    };
    for (const auto& [nome, nota] : casi) {
        punto_foto p = punto(1, 2, nome);
        // The link comes from this path, which punto leaves empty; the display name alone would
        // yield no address.
        p.file = fs::path("/foto") / nome;
        const collegamento_popup c = _collegamento_originale(p, "/foto");
        // File and page folder are the same directory here, so the relative address shrinks to the
        // bare name and contains nothing that needs encoding.
        EXPECT_EQ(c.url, nome) << nome;
        EXPECT_EQ(c.nota, nota ? "formato non visibile nel browser" : "") << nome;
    }
}

// Il momento della striscia ordina come le date; senza data vale 0, dopo tutte
// le altre dalla più recente.
TEST(Striscia, DataEMomentoDelMarcatore) {
    // With neither date field set, the text is empty and the sort key is 0, lower than the key of
    // any real date.
    punto_foto senza = punto(1, 2, "a.jpg");
    punto_foto prima = punto(1, 2, "b.jpg", {}, {}, "31/12/2021 23:59");
    // The text and the structured date are separate fields: the text goes to the reader as it is,
    // the key is computed from this one. The 58 seconds appear in the key only.
    prima.data_dt = foto::data_ora{2021, 12, 31, 23, 59, 58};
    punto_foto dopo = prima;
    dopo.data_dt = foto::data_ora{2022, 1, 1, 0, 0, 1};
    EXPECT_EQ(_data_marcatore(senza).momento, 0);
    EXPECT_EQ(_data_marcatore(senza).testo, "");
    // The key is the date written as one number, year first: 2021 12 31 23 59 58. Comparing two
    // keys as integers therefore compares the dates, and the value needs 64 bits.
    EXPECT_EQ(_data_marcatore(prima).momento, 20211231235958);
    EXPECT_EQ(_data_marcatore(prima).testo, "31/12/2021 23:59");
    // Three seconds apart but in different years: 20211231235958 against 20220101000001. A key
    // that gave the month or the day more weight than the year would fail here.
    EXPECT_LT(_data_marcatore(prima).momento, _data_marcatore(dopo).momento);
}

TEST(Html, EscapeDeiCinqueCaratteri) {
    EXPECT_EQ(escapa_html("a&b<c>d\"e'f 🌍"), "a&amp;b&lt;c&gt;d&quot;e&#x27;f 🌍");
    // Text that already looks like an entity is escaped again. The function treats its input as
    // raw text, so calling it twice on one string changes what the reader sees.
    EXPECT_EQ(escapa_html("&amp;"), "&amp;amp;");
}

// The cases cover the three possible remainders and the two symbols past letters and digits. The
// bytes FF EF 00 split into the six-bit groups 63, 62, 60 and 0, which are written as slash, plus,
// 8 and A.
TEST(Base64, Codifica) {
    const std::pair<std::string, std::string> casi[] = {
        {"", ""}, {"A", "QQ=="}, {"AB", "QUI="}, {"ABC", "QUJD"}, {std::string("\xFF\xEF\x00", 3), "/+8A"},
        {std::string("\xFB\xFF", 2), "+/8="},
    };
    for (const auto& [dentro, fuori] : casi) EXPECT_EQ(_codifica_base64(dentro), fuori) << fuori;
    // The second argument goes in front as it is, without being encoded, so a data address is
    // built in one call. With empty input only that prefix remains.
    EXPECT_EQ(_codifica_base64("ABC", "data:;base64,"), "data:;base64,QUJD");
    EXPECT_EQ(_codifica_base64("", "x"), "x");
    // Su una riga, come la codifica di GLib, per ogni resto e ogni byte.
    std::string byte;
    for (int i = 0; i < 1000; ++i) {
        // The step 167 is odd, so 256 steps in a row give 256 different byte values: 13, 180, 91
        // and so on. The text grows by one byte a turn, so lengths 1 to 1000 are tried, with all
        // three remainders many times.
        byte += static_cast<char>((i * 167 + 13) % 256);
        // GLib allocates this string and the caller must release it with g_free. The comparison
        // before the release is an EXPECT, which doesn't leave the function on failure, so the
        // release is still reached.
        gchar* atteso = g_base64_encode(reinterpret_cast<const guchar*>(byte.data()), byte.size());
        EXPECT_EQ(_codifica_base64(byte), atteso) << byte.size();
        g_free(atteso);
    }
}

namespace {

// The style block opens the panel's text and is the same in the tests that compare a whole panel.
// It is spelled out here instead of taken from the program, so any change to the panel's look has
// to be made in both places.
const std::string STILE_PANNELLO =
    "<style>\n"
    "#pannello-statistiche {\n    position: fixed;\n    bottom: 24px;\n    left: 12px;\n    z-index: 9999;\n"
    "    background: rgba(255,255,255,0.95);\n    border-radius: 12px;\n    box-shadow: 0 2px 12px rgba(0,0,0,0.25);\n"
    "    font-family: -apple-system, \"Segoe UI\", Arial, sans-serif;\n    font-size: 13px;\n    color: #222;\n"
    "    max-width: 260px;\n    max-height: 80vh;\n    overflow-y: auto;\n}\n"
    "#pannello-statistiche .intestazione {\n    padding: 12px 14px;\n    cursor: pointer;\n    user-select: none;\n}\n"
    "#pannello-statistiche .intestazione.con-bordo {\n    border-top: 1px solid rgba(0,0,0,0.08);\n}\n"
    "#pannello-statistiche .numero-grande {\n    font-size: 22px;\n    font-weight: 700;\n    line-height: 1.2;\n}\n"
    "#pannello-statistiche .sottotitolo {\n    color: #555;\n    margin-top: 2px;\n}\n"
    "#pannello-statistiche .lista-paesi {\n    max-height: 220px;\n    overflow-y: auto;\n"
    "    padding: 0 14px 12px 14px;\n    border-top: 1px solid rgba(0,0,0,0.08);\n    padding-top: 8px;\n}\n"
    "#pannello-statistiche .lista-paesi.nascosta {\n    display: none;\n}\n"
    "#pannello-statistiche .freccia {\n    float: right;\n    color: #999;\n}\n"
    "</style>\n";

// Opens the panel's outer div and leaves it open; the expected texts close it at their very end.
// The numbers come as ready strings because their format is under test. The country list starts
// open, with the arrow up. In the click code "aperto" is read before the toggle, so true means the
// list was hidden and is now opening.
std::string intestazione_paesi(const std::string& n, const std::string& quota, const std::string& foto) {
    return "<div id=\"pannello-statistiche\">\n"
           "<div class=\"intestazione\" onclick=\"var l = document.getElementById('lista-paesi-scroll'); "
           "var f = document.getElementById('freccia-toggle'); var aperto = l.classList.contains('nascosta'); "
           "l.classList.toggle('nascosta'); f.innerHTML = aperto ? '&#9650;' : '&#9660;';\">\n"
           "<div class=\"numero-grande\">🌍 " + n + " / 195 paesi</div>\n"
           "<div class=\"sottotitolo\">" + quota + "% del mondo &middot; " + foto +
           " foto geolocalizzate <span id=\"freccia-toggle\" class=\"freccia\">&#9650;</span></div>\n"
           "</div>\n";
}

// Expects the flag and the name already joined and escaped. A row without a flag still has the
// space before the name.
std::string riga_paese(const std::string& paese, const std::string& n) {
    return "<div style=\"display:flex; justify-content:space-between; gap:10px; padding:3px 0; "
           "border-bottom:1px solid rgba(0,0,0,0.06);\"><span>" + paese + "</span><span style=\"color:#888;\">" + n +
           "</span></div>";
}

// Its element ids differ from those of the country section, so the two lists open and close on
// their own. The trip list starts hidden, hence the arrow down here and the extra class on the
// list in the expected texts.
std::string intestazione_viaggi(const std::string& km, const std::string& n) {
    return "<div class=\"intestazione con-bordo\" onclick=\"var l = document.getElementById('lista-viaggi-scroll'); "
           "var f = document.getElementById('freccia-toggle-viaggi'); var aperto = l.classList.contains('nascosta'); "
           "l.classList.toggle('nascosta'); f.innerHTML = aperto ? '&#9650;' : '&#9660;';\">\n"
           "<div class=\"numero-grande\">🧭 " + km + " km percorsi</div>\n"
           "<div class=\"sottotitolo\">in " + n +
           " viaggi rilevati <span id=\"freccia-toggle-viaggi\" class=\"freccia\">&#9660;</span></div>\n"
           "</div>\n";
}

// The distance is a finished phrase, not a number, since a trip of zero kilometres shows words
// instead of "0 km".
std::string riga_viaggio(const std::string& periodo, const std::string& paesi, const std::string& foto,
                         const std::string& distanza) {
    return "<div style=\"padding:6px 0; border-bottom:1px solid rgba(0,0,0,0.06);\"><div style=\"font-weight:600;\">" +
           periodo + "</div><div style=\"color:#555; font-size:12px; margin-top:1px;\">" + paesi +
           "</div><div style=\"color:#888; font-size:12px;\">" + foto + " foto &middot; " + distanza + "</div></div>";
}

// Two 64-bit numbers stand next to each other, photos first and kilometres second; swapping them
// would compile without a word.
foto::viaggio viaggio(foto::data_ora inizio, foto::data_ora fine, std::int64_t foto, std::int64_t km,
                         foto::conteggio_paesi paesi) {
    return {inizio, fine, foto, km, std::move(paesi)};
}

}  // namespace

// No countries but two trips: the country section stays and says that none was recognised. The
// trips show the two date forms, a range for different days and a single date when start and end
// fall on one day, even hours apart.
TEST(Pannello, ConteggioVuotoConViaggi) {
    const std::vector viaggi = {viaggio({2023, 5, 1, 10}, {2023, 5, 3, 18}, 12, 1234, {}),
                                viaggio({2022, 12, 31, 9}, {2022, 12, 31, 20}, 1, 0, {})};
    // The second argument is the percentage, the third the number of photos and the last the total
    // kilometres. Both are 1500 here on purpose: the photos come out as "1500", the kilometres as
    // "1.500" with a dot for the thousands.
    EXPECT_EQ(_pannello_statistiche_html({}, 0.0, 1500, viaggi, 1500),
              STILE_PANNELLO + intestazione_paesi("0", "0.0", "1500") +
                  "<div class=\"lista-paesi\" id=\"lista-paesi-scroll\"><div style=\"color:#888;\">Nessun paese "
                  "riconosciuto.</div></div>\n" +
                  intestazione_viaggi("1.500", "2") + "<div class=\"lista-paesi nascosta\" id=\"lista-viaggi-scroll\">" +
                  riga_viaggio("01/05/2023 – 03/05/2023", "Paese non riconosciuto", "12", "1.234 km") +
                  riga_viaggio("31/12/2022", "Paese non riconosciuto", "1", "spostamento minimo") + "</div>\n</div>\n");
}

// The row order comes from the names, not from the codes or the counts. IT and -9 are both called
// Italia and keep the order in which they are listed, although -9 would come first as a code. The
// code -9 gives no flag, and the entry without a name shows its flag alone.
TEST(Pannello, PaesiOrdinatiSenzaViaggi) {
    // Ordine per punti di codice: assente, maiuscole, minuscole, lettere accentate; a parità, ordine del conteggio.
    const foto::conteggio_paesi paesi = {
        {"EG", voce("Égitto", 1)}, {"IT", voce("Italia", 3)}, {"XK", voce(std::nullopt, 2)},
        {"AT", voce("austria", 1)}, {"FR", voce("Francia", 4)}, {"-9", voce("Italia", 5)},
    };
    // With no trips passed, the panel ends after the countries and has no trip section. The 6 in
    // the heading counts entries, so the two called Italia count twice; the 16 photos are the sum
    // of the six counts.
    EXPECT_EQ(_pannello_statistiche_html(paesi, 3.1, 16),
              STILE_PANNELLO + intestazione_paesi("6", "3.1", "16") +
                  "<div class=\"lista-paesi\" id=\"lista-paesi-scroll\">" + riga_paese("🇽🇰 ", "2") +
                  riga_paese("🇫🇷 Francia", "4") + riga_paese("🇮🇹 Italia", "3") + riga_paese(" Italia", "5") +
                  riga_paese("🇦🇹 austria", "1") + riga_paese("🇪🇬 Égitto", "1") + "</div>\n</div>\n");
}

// The same name goes through two paths, the country row and the trip row, and must be escaped in
// both. The trip starts and ends on 2 January, so one date is shown, and zero total kilometres
// still produce the trip heading.
TEST(Pannello, NomeConEcommercialeEViaggio) {
    const foto::conteggio_paesi paesi = {{"TT", voce("Trinidad & <Tobago>", 2)}};
    const std::vector viaggi = {viaggio({2024, 1, 2}, {2024, 1, 2, 23}, 2, 0, paesi)};
    EXPECT_EQ(_pannello_statistiche_html(paesi, 0.5, 2, viaggi, 0),
              STILE_PANNELLO + intestazione_paesi("1", "0.5", "2") + "<div class=\"lista-paesi\" id=\"lista-paesi-scroll\">" +
                  riga_paese("🇹🇹 Trinidad &amp; &lt;Tobago&gt;", "2") + "</div>\n" + intestazione_viaggi("0", "1") +
                  "<div class=\"lista-paesi nascosta\" id=\"lista-viaggi-scroll\">" +
                  riga_viaggio("02/01/2024", "🇹🇹 Trinidad &amp; &lt;Tobago&gt;", "2", "spostamento minimo") +
                  "</div>\n</div>\n");
}

// Takes a page from its creation to the written HTML, then reads the data back. Text meant as
// plain text is escaped for HTML, such as layer names, labels and tooltips; text that is HTML
// already, such as the attribution and the popup, arrives unchanged.
TEST(PaginaWeb, DatiNellOrdineDiAggiunta) {
    auto pagina = crea_pagina(45.5, 9.25, 5);
    aggiungi_livello_tile(pagina, "https://a/{z}/{x}/{y}", "&copy; A", "Uno <1>", true);
    const auto g = aggiungi_gruppo(pagina, "G & <i>", false);
    const auto c = aggiungi_cluster(pagina, g);
    marcatori_di_prova m;
    // The tooltip would end the data script if it reached the page raw, while the popup holds a
    // quote and tags that must survive as they are.
    m.aggiungi(pagina, c,
               {1.5, -2.25, crea_popup_cornice("<p>'</p>", 310, 360, 320), "</script><b>",
                crea_icona("red", "camera", "fa"), 0, {}, {}});
    // Uses the same red camera icon as the first marker, which is what the check on the shared
    // icon needs.
    m.aggiungi(pagina, c, semplice(3, 4, "x"));
    aggiungi_selettore_livelli(pagina, true);
    aggiungi_html_corpo(pagina, "<div id=\"libero\"></div>");
    const std::string html = _html_pagina(pagina);

    const std::string json = dati_pagina(html);
    // The strict form of the rule: no less-than sign at all, not just no closing tag. HTML inside
    // the data is written with its JSON escape, so the browser can't find the end of the script
    // inside a text.
    EXPECT_EQ(json.find('<'), std::string::npos);
    // The parser owns the memory that elements and string views refer to. It must outlive them and
    // can't be used for a second document while they are in use; the padded text passed to it may
    // go away after the parse.
    simdjson::dom::parser parser;
    const simdjson::dom::element d = parser.parse(simdjson::padded_string(json));
    EXPECT_EQ(double(d["centro"].at(0)), 45.5);
    EXPECT_EQ(double(d["centro"].at(1)), 9.25);
    EXPECT_EQ(int64_t(d["zoom"]), 5);
    EXPECT_EQ(std::string_view(d["livelli"].at(0).at(0)), "Uno &lt;1&gt;");
    EXPECT_EQ(std::string_view(d["livelli"].at(0).at(2)), "&copy; A");
    EXPECT_EQ(std::string_view(d["gruppi"].at(0).at(0)), "G &amp; &lt;i&gt;");
    EXPECT_FALSE(bool(d["gruppi"].at(0).at(1)));
    const auto marcatori = marcatori_dati(d, 0);
    ASSERT_EQ(simdjson::dom::array(marcatori).size(), 2u);
    // Un record ha un valore per ogni nome di "campi", e i nomi sono diversi.
    std::set<std::string_view> nomi;
    // Inserting a name already present reports false, so a duplicate field fails here. Together
    // with the size check below, this guarantees that looking a field up by name finds one value
    // and no other.
    for (const std::string_view nome : d["campi"].get_array()) EXPECT_TRUE(nomi.insert(nome).second) << nome;
    EXPECT_EQ(simdjson::dom::array(marcatori.at(0)).size(), nomi.size());
    EXPECT_EQ(double(campo(d, marcatori.at(0), "lat")), 1.5);
    EXPECT_EQ(double(campo(d, marcatori.at(0), "lon")), -2.25);
    EXPECT_EQ(std::string_view(campo(d, marcatori.at(0), "tooltip")), "&lt;/script&gt;&lt;b&gt;");
    EXPECT_EQ(frammento_popup(d, marcatori.at(0)), "<p>'</p>");
    EXPECT_EQ(int64_t(campo(d, marcatori.at(0), "larghezza")), 310);
    // Una sola icona condivisa.
    EXPECT_EQ(int64_t(campo(d, marcatori.at(1), "icona")), int64_t(campo(d, marcatori.at(0), "icona")));
    EXPECT_EQ(simdjson::dom::array(d["icone"]).size(), 1u);
    EXPECT_NE(std::string_view(d["icone"].at(0)).find("#d63e2a"), std::string_view::npos);
    EXPECT_TRUE(bool(d["selettore"]["compresso"]));
    EXPECT_NE(html.find("<div id=\"libero\"></div>"), std::string::npos);
    // Gli unici script sono i quattro della pagina: nessun testo ne apre o chiude altri.
    EXPECT_EQ(occorrenze(html, "<script"), 4u);
    EXPECT_EQ(occorrenze(html, "</script"), 4u);
    // A source map comment would point the browser's developer tools to a separate file that the
    // page doesn't carry.
    EXPECT_EQ(html.find("sourceMappingURL"), std::string::npos);
    EXPECT_EQ(html.find("images/"), std::string::npos);
}

// Le coordinate dei marcatori hanno sei decimali senza zeri finali; il centro
// resta intero. L'a capo di un testo viaggia come \n.
TEST(PaginaWeb, CoordinateCompatte) {
    // The centre has twelve decimals and must keep them, in contrast with the markers'
    // coordinates.
    auto pagina = crea_pagina(45.123456789012, 9.5, 5);
    const auto c = aggiungi_cluster(pagina, aggiungi_gruppo(pagina, "g", true));
    struct caso {
        double lat, lon;
        std::string lat_scritta, lon_scritta;
    };
    // Rounding can remove the fraction altogether: -7.0000004 becomes -7 and 179.9999996 becomes
    // 180, with no trailing point. The value 0.000001 must be written in plain decimal form and
    // not with an exponent.
    const caso casi[] = {
        {45.123456789012, -7.0000004, "45.123457", "-7"},
        {-0.1234565001, 179.9999996, "-0.123457", "180"},
        {12.5, -2.25, "12.5", "-2.25"},
        {0.000001, -90, "0.000001", "-90"},
    };
    marcatori_di_prova m;
    // The same text serves as popup and tooltip. The popup is cut after the newline into two
    // pieces, so the whole text between quotes can be found only as the tooltip.
    for (const auto& k : casi) m.aggiungi(pagina, c, semplice(k.lat, k.lon, "a\nb", "a\nb"));
    const std::string json = dati_pagina(_html_pagina(pagina));
    EXPECT_NE(json.find("\"centro\":[45.123456789012,9.5]"), std::string::npos);
    EXPECT_NE(json.find("\"a\\nb\""), std::string::npos);
    simdjson::dom::parser parser;
    const simdjson::dom::element d = parser.parse(simdjson::padded_string(json));
    for (std::size_t i = 0; i < std::size(casi); ++i) {
        const auto& k = casi[i];
        // This looks at the written characters, anywhere in the data; the comparison below looks
        // at the value in its own record. Only the two together show both the short form and the
        // right place.
        EXPECT_TRUE(elemento_nel_json(json, k.lat_scritta)) << k.lat_scritta;
        EXPECT_TRUE(elemento_nel_json(json, k.lon_scritta)) << k.lon_scritta;
        EXPECT_EQ(double(campo(d, marcatori_dati(d, 0).at(i), "lat")), std::stod(k.lat_scritta)) << i;
        EXPECT_EQ(double(campo(d, marcatori_dati(d, 0).at(i), "lon")), std::stod(k.lon_scritta)) << i;
    }
    EXPECT_EQ(frammento_popup(d, marcatori_dati(d, 0).at(0)), "a\nb");
}

// Aree dei gruppi, percorsi e contorni dei paesi: nei dati e nella pagina solo
// quando li si aggiunge.
TEST(PaginaWeb, AreePercorsiEContorni) {
    // Builds one page with two groups and writes it twice, before and after adding the country
    // outlines. Writing must therefore leave the page usable and unchanged.
    auto pagina = crea_pagina(0, 0, 5);
    // A group without an area keeps its fourth entry, as null, so the positions inside a group are
    // the same for all groups.
    aggiungi_gruppo(pagina, "senza area", true);
    const auto g = aggiungi_gruppo(pagina, "con area", true);
    aggiungi_area_gruppo(pagina, g, "IT", "purple");
    aggiungi_percorso(pagina, {{45.1234567, 9.5}, {-1, -2}});
    // An empty path isn't dropped: it appears as an empty list, so the paths in the data match the
    // calls one to one.
    aggiungi_percorso(pagina, {});
    const std::string senza = _html_pagina(pagina);
    EXPECT_EQ(senza.find(CONTORNI_PAESI_JS), std::string::npos);
    simdjson::dom::parser parser;
    const std::string json = dati_pagina(senza);
    const simdjson::dom::element d = parser.parse(simdjson::padded_string(json));
    EXPECT_TRUE(d["gruppi"].at(0).at(3).is_null());
    EXPECT_EQ(std::string_view(d["gruppi"].at(1).at(3).at(0)), "IT");
    // The colour is given by name and stored as the hexadecimal value from the icon table, so area
    // and markers of a country can match.
    EXPECT_EQ(std::string_view(d["gruppi"].at(1).at(3).at(1)), "#d252b9");
    // A path is one flat list with latitude and longitude in turn, two numbers per point, rounded
    // to six decimals like the markers. Two points give four numbers.
    EXPECT_NE(json.find("\"percorsi\":[[45.123457,9.5,-1,-2],[]]"), std::string::npos) << json;

    aggiungi_contorni_paesi(pagina);
    const std::string con = _html_pagina(pagina);
    // An ASSERT, because an empty text is found in any string and the next check would then prove
    // nothing.
    ASSERT_FALSE(CONTORNI_PAESI_JS.empty());
    // Nello stesso elemento script della pagina, subito prima del suo script.
    EXPECT_NE(con.find(std::string(CONTORNI_PAESI_JS) + std::string(PAGINA_JS)), std::string::npos);
    EXPECT_EQ(occorrenze(con, "<script"), occorrenze(senza, "<script"));
    // A ceiling on what the outlines add to a page: 300 KiB.
    EXPECT_LT(CONTORNI_PAESI_JS.size(), 300u * 1024u);

    // Wrong arguments fail at the call that brings them and not when the page is written. The
    // colour must be in the icon table, and group 7 doesn't exist as the page has two.
    EXPECT_THROW(aggiungi_area_gruppo(pagina, g, "IT", "viola"), std::invalid_argument);
    EXPECT_THROW(aggiungi_area_gruppo(pagina, 7, "IT", "red"), std::out_of_range);
    // The bad point is the second one, so the whole path has to be examined and not just its
    // start.
    EXPECT_THROW(aggiungi_percorso(pagina, {{1, 2}, {std::nan(""), 0}}), std::invalid_argument);
    EXPECT_THROW(aggiungi_percorso(pagina, {{INFINITY, 2}}), std::invalid_argument);
}

// I testi dei dati sono tutti ASCII: i caratteri oltre diventano \uXXXX (coppie
// per quelli oltre U+FFFF), le sequenze non valide U+FFFD; letti, tornano uguali.
TEST(PaginaWeb, TestiDeiDatiInAscii) {
    struct caso {
        std::string testo, scritto, letto;
    };
    // Each case gives the input, the exact JSON text with its quotes, and what a reader gets back.
    // The flag of Italy is two characters beyond U+FFFF, so four escapes: 1F1EE minus 10000 is
    // F1EE, which splits into d83c and ddee. The stray byte FF is the one case here that doesn't
    // come back as it went in.
    const caso casi[] = {
        {"Caff\xC3\xA8", "\"Caff\\u00e8\"", "Caff\xC3\xA8"},
        {"\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9 Italia", "\"\\ud83c\\uddee\\ud83c\\uddf9 Italia\"",
         "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9 Italia"},
        {"\xE2\x82\xAC<", "\"\\u20ac\\u003c\"", "\xE2\x82\xAC<"},
        {"x\xFFy", "\"x\\ufffdy\"", "x\xEF\xBF\xBDy"},
        {"a\tb\"\\", "\"a\\u0009b\\\"\\\\\"", "a\tb\"\\"},
    };
    auto pagina = crea_pagina(0, 0, 5);
    const auto c = aggiungi_cluster(pagina, aggiungi_gruppo(pagina, "g", true));
    marcatori_di_prova m;
    // None of these texts contains a newline or a greater-than sign, so each popup is a single
    // piece and can be searched for in the JSON as one whole element.
    for (const auto& k : casi) m.aggiungi(pagina, c, semplice(0, 0, k.testo));
    const std::string json = dati_pagina(_html_pagina(pagina));
    // The cast matters where char is signed: bytes from 0x80 up would be negative and would pass
    // the comparison.
    for (const char ch : json) EXPECT_LT(static_cast<unsigned char>(ch), 0x80u);
    simdjson::dom::parser parser;
    const simdjson::dom::element d = parser.parse(simdjson::padded_string(json));
    for (std::size_t i = 0; i < std::size(casi); ++i) {
        EXPECT_TRUE(elemento_nel_json(json, casi[i].scritto)) << casi[i].scritto;
        EXPECT_EQ(frammento_popup(d, marcatori_dati(d, 0).at(i)), casi[i].letto);
    }
}

// L'html dei popup viaggia come posizioni in un elenco di pezzi diversi, tagliati
// dopo ogni a capo e dopo ogni '>' non seguito da un a capo, e scritti una volta
// sola anche fra gruppi diversi. Si ricompone uguale con a capo in testa, in coda
// e di seguito, pezzi che sembrano posizioni o separatori e una sequenza UTF-8
// interrotta da un taglio.
TEST(PaginaWeb, PezziDeiPopupScrittiUnaVolta) {
    // Long enough that a second copy in the data would be costly, and made of one letter so that
    // occorrenze also counts any longer run.
    const std::string lunga(300, 'x');
    struct caso {
        std::string html, letto;
        std::vector<std::string> pezzi;
    };
    // In the case of two greater-than signs, a newline and another sign, the first is followed by
    // a sign, so it is cut at once; the second has a newline after it, so the two stay together;
    // the last ends the text. That makes three pieces. An empty popup has none. A carriage return
    // is not a place to cut.
    const caso casi[] = {
        {"", "", {}},
        {"\n", "\n", {"\n"}},
        {"\n\nriga\n", "\n\nriga\n", {"\n", "\n", "riga\n"}},
        {"0\n1\n[2,3]", "0\n1\n[2,3]", {"0\n", "1\n", "[2,3]"}},
        {"\",\"\n\\n>],[\r", "\",\"\n\\n>],[\r", {"\",\"\n", "\\n>", "],[\r"}},
        {"<p a=\"1\">x</p>\n<p a=\"1\">y</p>", "<p a=\"1\">x</p>\n<p a=\"1\">y</p>",
         {"<p a=\"1\">", "x</p>\n", "<p a=\"1\">", "y</p>"}},
        {">>\n>", ">>\n>", {">", ">\n", ">"}},
        {lunga + "\n" + lunga + "\n", lunga + "\n" + lunga + "\n", {lunga + "\n", lunga + "\n"}},
        {"x\xE2\x82\ny", "x\xEF\xBF\xBD\ny", {"x\xEF\xBF\xBD\n", "y"}},
        {" \n\t\n  ", " \n\t\n  ", {" \n", "\t\n", "  "}},
    };
    auto pagina = crea_pagina(0, 0, 5);
    const auto uno = aggiungi_cluster(pagina, aggiungi_gruppo(pagina, "uno", true));
    const auto due = aggiungi_cluster(pagina, aggiungi_gruppo(pagina, "due", true));
    marcatori_di_prova m;
    // The same popups go into both groups, so the second round must add nothing to the shared list
    // and only repeat the positions.
    for (const auto c : {uno, due})
        for (const auto& k : casi) m.aggiungi(pagina, c, semplice(0, 0, k.html));
    const std::string json = dati_pagina(_html_pagina(pagina));
    simdjson::dom::parser parser;
    const simdjson::dom::element d = parser.parse(simdjson::padded_string(json));
    std::set<std::string> attesi;
    for (std::size_t g = 0; g < 2; ++g)
        for (std::size_t i = 0; i < std::size(casi); ++i) {
            const simdjson::dom::element record = marcatori_dati(d, g).at(i);
            // Checks where the cuts fall; the next line checks the rebuilt text. A wrong cut could
            // still rebuild well, so neither check replaces the other. An interrupted UTF-8
            // sequence of two bytes becomes one replacement character in both.
            EXPECT_EQ(pezzi_popup(d, record), casi[i].pezzi) << g << ' ' << i;
            EXPECT_EQ(frammento_popup(d, record), casi[i].letto) << g << ' ' << i;
            attesi.insert(casi[i].pezzi.begin(), casi[i].pezzi.end());
        }
    // Nell'elenco c'è ogni pezzo dei popup, una volta sola, e nient'altro.
    std::set<std::string> scritti;
    for (const std::string_view pezzo : d["pezzi"].get_array()) EXPECT_TRUE(scritti.emplace(pezzo).second) << pezzo;
    // Equal sets mean that no piece is missing and none is left over; that none is repeated was
    // seen while filling the set.
    EXPECT_EQ(scritti, attesi);
    // The long text occurs twice in one popup and again in the other group, yet is written once.
    // Its piece holds 300 letters in a row, so one match is the least and the most possible.
    EXPECT_EQ(occorrenze(json, lunga), 1u);
}

// Molti pezzi diversi, anche più grandi di un blocco di testo e in più blocchi:
// ognuno una volta sola, nell'ordine di prima comparsa, e ogni marcatore li
// ritrova tutti.
TEST(PaginaWeb, MoltiPezziDiversi) {
    // Together with the number appended to it below, this makes a piece of more than 300 KiB. Six
    // markers carry one, those with index 7, 507, 1007, 1507, 2007 and 2507.
    const std::string grande(300 * 1024, 'g');
    std::vector<std::string> html;
    // Marker 7 gives four pieces: the opening tag, "7" with its closing tag and newline, the long
    // run up to the next opening tag, then "7" with its closing tag. Over the 3000 markers that
    // makes 1 + 3000 + 6 + 10 = 3017 different pieces, most of them used once and a few used very
    // often.
    for (int i = 0; i < 3000; ++i)
        html.push_back("<p>" + std::to_string(i) + "</p>\n" + (i % 500 == 7 ? grande + std::to_string(i) : "") +
                       "<p>" + std::to_string(i % 10) + "</p>");
    auto pagina = crea_pagina(0, 0, 5);
    const auto c = aggiungi_cluster(pagina, aggiungi_gruppo(pagina, "g", true));
    marcatori_di_prova m;
    for (const auto& h : html) m.aggiungi(pagina, c, semplice(0, 0, h));
    const std::string json = dati_pagina(_html_pagina(pagina));
    simdjson::dom::parser parser;
    const simdjson::dom::element d = parser.parse(simdjson::padded_string(json));
    // An ASSERT stops at the first difference, which spares thousands of messages with very long
    // texts.
    for (std::size_t i = 0; i < html.size(); ++i)
        ASSERT_EQ(frammento_popup(d, marcatori_dati(d, 0).at(i)), html[i]) << i;
    std::vector<std::string> attesi;
    std::set<std::string> visti;
    // The expected list is made with the program's own splitter, so this test covers order and
    // uniqueness while the cutting rule is pinned by PezziDeiPopupScrittiUnaVolta. Splitting the
    // raw text is right here because it is plain ASCII and nothing gets replaced.
    for (const auto& h : html)
        per_ogni_pezzo(h, [&](std::string_view pezzo) {
            if (visti.emplace(pezzo).second) attesi.emplace_back(pezzo);
        });
    std::vector<std::string> scritti;
    for (const std::string_view pezzo : d["pezzi"].get_array()) scritti.emplace_back(pezzo);
    EXPECT_EQ(scritti, attesi);
}

// Pezzi con lo stesso hash (qui tutti) restano diversi: ognuno ha la sua
// posizione, nell'ordine di prima comparsa, si ritrova da ogni marcatore che lo
// porta e ridà il suo testo.
TEST(PezziDiversi, ConLoStessoHash) {
    // The texts repeat across markers, within one marker and after an empty marker. In order of
    // first appearance the different ones are six, with "tre" at position 4 and "quattro" at 5.
    const std::vector<std::vector<std::string>> marcatori = {
        {"<b>", "uno</b>\n", "\n"},
        {"<b>", "due</b>\n", "\n", "\n"},
        {"tre"},
        {"<b>", "uno</b>\n"},
        {},
        {"tre", "<b>", "quattro"},
    };
    // The plus sign turns the lambda into a plain function pointer, so both hashes have the same
    // type and fit in one list. With the constant 7 every lookup collides and the texts must be
    // compared; the second run does the same with the usual hash.
    for (const auto hash : {+[](std::string_view) -> std::size_t { return 7; }, &pezzi_diversi::hash_predefinito}) {
        // The table is given a way to fetch a text from its origin, the marker number and the
        // index of the piece in it. The lists that the callback reads must outlive the table, as
        // it returns views into them.
        pezzi_diversi pezzi(
            [&](origine_pezzo o) -> std::string_view { return marcatori.at(o.marcatore).at(o.ordinale); }, hash);
        std::vector<std::string> attesi;
        std::vector<std::vector<std::uint32_t>> posizioni(marcatori.size());
        for (std::uint32_t n = 0; n < marcatori.size(); ++n)
            for (std::uint32_t k = 0; k < marcatori[n].size(); ++k) {
                const std::string& pezzo = marcatori[n][k];
                // For a new piece the search ends at the end of the list, whose distance from the
                // start is the current size: the position the new piece must receive. One
                // comparison thus covers both known and new pieces. The iterator is used before
                // the list grows, since push_back may invalidate it.
                const auto visto = std::find(attesi.begin(), attesi.end(), pezzo);
                const std::uint32_t p = pezzi.registra(pezzo, {n, k});
                EXPECT_EQ(p, static_cast<std::uint32_t>(visto - attesi.begin())) << pezzo;
                if (visto == attesi.end()) attesi.push_back(pezzo);
                posizioni[n].push_back(p);
            }
        ASSERT_EQ(pezzi.size(), attesi.size());
        // A second pass, once all pieces are registered, asks for positions without adding any.
        // The origin passed may be that of a later copy: "uno" in the fourth marker must still
        // give 1, the position of its first appearance.
        for (std::uint32_t n = 0; n < marcatori.size(); ++n)
            for (std::uint32_t k = 0; k < marcatori[n].size(); ++k)
                EXPECT_EQ(pezzi.posizione(marcatori[n][k], {n, k}), posizioni[n][k]) << n << ' ' << k;
        for (std::uint32_t p = 0; p < attesi.size(); ++p) EXPECT_EQ(pezzi[p], attesi[p]) << p;
        // With the constant hash this text shares its hash with all the others, so an answer based
        // on the hash alone would return a wrong position. An unregistered piece is an error of
        // the caller and raises an exception.
        EXPECT_THROW(pezzi.posizione("mai visto", {99, 0}), std::logic_error);
    }
}

// I marcatori descritti: ogni campo del record, letto per nome, è quello del
// marcatore; i pezzi nell'ordine di aggiunta e le icone nell'ordine dei gruppi
// (qui non è quello di aggiunta); la pagina chiede ogni marcatore poche volte.
TEST(PaginaWeb, MarcatoriDescritti) {
    struct caso {
        std::size_t cluster;
        marcatore m;
    };
    // Derives as many fields as it can from few arguments and makes them differ between markers:
    // longitude is minus the latitude, the tooltip starts with "t" and the date key contains the
    // year. A field written to the wrong place or the wrong marker then shows. The note is given
    // only along with an address.
    const auto fatto = [](double lat, const char* html, const char* colore, int anno, const char* url) {
        return marcatore{lat, -lat, crea_popup_cornice(html, 310, 360, 320), std::string("t") + html,
                         crea_icona(colore, "camera", "fa"), anno, {url, *url ? "nota" : ""},
                         {"oggi", 20240101000000 + anno}};
    };
    // The number in front selects the cluster: 0 and 1 are in the first group, 2 in the second.
    // Cluster 0 starts with a marker that is added second, which is what separates the order of
    // addition from the order of the groups.
    const caso casi[] = {
        {1, fatto(1.5, "<b>uno</b>\ncomune\n", "red", 2024, "a.jpg")},
        {0, fatto(2.5, "<b>due</b>\ncomune\n", "blue", 0, "")},
        {2, fatto(3.5, "comune\n<i>tre</i>", "green", 2023, "b%20c.jpg")},
        {1, fatto(4.5, "", "blue", 2022, "")},
        {0, fatto(5.5, "<b>uno</b>\n", "red", 2021, "d.heic")},
    };
    // The page is copied into the returned pair, and the cluster references are then used with the
    // copy. They must therefore identify a cluster by itself and not point into the page that
    // created them.
    const auto prepara = [] {
        auto pagina = crea_pagina(10, 20, 5);
        std::vector<rif_cluster> cluster;
        const auto primo = aggiungi_gruppo(pagina, "primo", true);
        cluster.push_back(aggiungi_cluster(pagina, primo));
        cluster.push_back(aggiungi_cluster(pagina, primo));
        cluster.push_back(aggiungi_cluster(pagina, aggiungi_gruppo(pagina, "secondo", false)));
        return std::pair{pagina, cluster};
    };
    auto [descritta, cluster_descritta] = prepara();
    std::vector<int> richieste(std::size(casi), 0);
    // Numbers run over the whole page in order of addition, not per cluster; the callback later
    // receives these same numbers.
    for (std::size_t n = 0; n < std::size(casi); ++n)
        EXPECT_EQ(aggiungi_marcatore(descritta, cluster_descritta[casi[n].cluster]), n);
    // Nothing is asked for yet at this point; the counters grow while the page is being written.
    // The use of at makes a number out of range an exception.
    descrivi_marcatori(descritta, [&](std::size_t n) {
        ++richieste.at(n);
        return casi[n].m;
    });
    const std::string html = _html_pagina(descritta);
    // Ognuno per i pezzi e per scriverlo, al più ancora per il testo di un suo
    // pezzo e per un confronto: mai una volta per pezzo.
    for (const int volte : richieste) {
        EXPECT_GE(volte, 2);
        // The bound is what keeps memory and work low when describing a marker means reading its
        // preview again: with a request per piece the cost would grow with the length of the
        // popup.
        EXPECT_LE(volte, 4);
    }
    simdjson::dom::parser parser;
    const std::string json = dati_pagina(html);
    const simdjson::dom::element d = parser.parse(simdjson::padded_string(json));
    // Nei gruppi prima il blu (secondo aggiunto), poi il rosso e il verde.
    EXPECT_NE(std::string_view(d["icone"].at(0)).find("#38aadd"), std::string_view::npos);
    // Written in group order: cluster 0 brings blue and red, cluster 1 nothing new, cluster 2
    // green. In order of addition red would come first.
    EXPECT_NE(std::string_view(d["icone"].at(1)).find("#d63e2a"), std::string_view::npos);
    EXPECT_NE(std::string_view(d["icone"].at(2)).find("#72b026"), std::string_view::npos);
    // I pezzi nell'ordine di aggiunta dei marcatori.
    EXPECT_EQ(std::string_view(d["pezzi"].at(0)), "<b>");
    EXPECT_EQ(std::string_view(d["pezzi"].at(1)), "uno</b>\n");
    // Position 2 belongs to the "comune" line of the first marker. The second marker reuses the
    // opening tag at 0, so its own text is the next new piece.
    EXPECT_EQ(std::string_view(d["pezzi"].at(3)), "due</b>\n");
    std::size_t letti = 0;
    for (std::size_t g = 0; g < 2; ++g)
        for (std::size_t c = 0; c < simdjson::dom::array(d["gruppi"].at(g).at(2)).size(); ++c)
            for (const simdjson::dom::element voce : marcatori_dati(d, g, c).get_array()) {
                // The latitude identifies the marker. Its values end in .5 and are exact in binary
                // and with six decimals, so they can be compared for equality after the round
                // trip.
                const auto trovato = std::find_if(std::begin(casi), std::end(casi), [&](const caso& k) {
                    return k.m.lat == double(campo(d, voce, "lat"));
                });
                // An ASSERT, since the line after it dereferences the result.
                ASSERT_NE(trovato, std::end(casi));
                const marcatore& m = trovato->m;
                ++letti;
                EXPECT_EQ(double(campo(d, voce, "lon")), m.lon);
                EXPECT_EQ(std::string_view(campo(d, voce, "tooltip")), escapa_html(m.tooltip));
                // The icon field leads to an entry of "icone", which must contain the hexadecimal
                // colour of the marker's own icon.
                EXPECT_NE(std::string_view(d["icone"].at(int64_t(campo(d, voce, "icona"))))
                              .find(trova_colore_esadecimale(m.icona.colore)),
                          std::string_view::npos);
                EXPECT_EQ(frammento_popup(d, voce), m.popup.html);
                EXPECT_EQ(int64_t(campo(d, voce, "larghezza")), m.popup.larghezza);
                EXPECT_EQ(int64_t(campo(d, voce, "altezza")), m.popup.altezza);
                EXPECT_EQ(int64_t(campo(d, voce, "larghezza_massima")), m.popup.larghezza_massima);
                EXPECT_EQ(int64_t(campo(d, voce, "anno")), m.anno);
                EXPECT_EQ(std::string_view(campo(d, voce, "url")), m.collegamento.url);
                EXPECT_EQ(std::string_view(campo(d, voce, "nota")), m.collegamento.nota);
                EXPECT_EQ(std::string_view(campo(d, voce, "data")), m.data.testo);
                EXPECT_EQ(int64_t(campo(d, voce, "momento")), m.data.momento);
            }
    // Without this count the loops would also pass on a page with no markers at all.
    EXPECT_EQ(letti, std::size(casi));

    // Una posizione non finita, un'icona sconosciuta, un'eccezione di chi
    // descrive, o nessuno che descrive, fermano la scrittura.
    auto [guasta, cluster_guasta] = prepara();
    // Adding a marker succeeds even without a callback; the errors below all surface in
    // _html_pagina, where the marker is first asked for.
    aggiungi_marcatore(guasta, cluster_guasta[0]);
    EXPECT_THROW(_html_pagina(guasta), std::logic_error);
    // A later callback replaces the earlier one, so the same page serves for all four failures and
    // stays usable after each.
    descrivi_marcatori(guasta, [&](std::size_t) { return fatto(std::nan(""), "x", "red", 0, ""); });
    EXPECT_THROW(_html_pagina(guasta), std::invalid_argument);
    descrivi_marcatori(guasta, [&](std::size_t) {
        marcatore senza_icona = fatto(1, "x", "red", 0, "");
        // Changed after the icon is made, because crea_icona would refuse the name itself. This
        // proves that writing the page checks the colour again.
        senza_icona.icona.colore = "viola";
        return senza_icona;
    });
    EXPECT_THROW(_html_pagina(guasta), std::invalid_argument);
    // The caller's exception must arrive as it is, so that the cause of an unreadable preview
    // reaches whoever asked for the page.
    descrivi_marcatori(guasta, [&](std::size_t) -> marcatore { throw std::runtime_error("anteprima illeggibile"); });
    EXPECT_THROW(_html_pagina(guasta), std::runtime_error);
}

// Errors that are caught as soon as the function is called: a colour not in the table, a symbol
// other than those known, a provider not in the list and a centre that isn't a number.
TEST(PaginaWeb, ValoriRifiutati) {
    auto pagina = crea_pagina(0, 0, 5);
    EXPECT_THROW(crea_icona("viola", "camera", "fa"), std::invalid_argument);
    EXPECT_THROW(crea_icona("red", "star", "fa"), std::invalid_argument);
    EXPECT_THROW(aggiungi_livello_fornitore(pagina, "Sconosciuto", "x", true), std::invalid_argument);
    EXPECT_THROW(crea_pagina(std::nan(""), 0, 5), std::invalid_argument);
}

namespace {

// La pagina scritta da crea_mappa, con i suoi dati già letti.
struct pagina_letta {
    // Order of the members matters: the text is read first, and the parser comes before the
    // element that refers to its memory. Keep the object alive while using views taken from it.
    std::string html;
    simdjson::dom::parser parser;
    simdjson::dom::element dati;
    explicit pagina_letta(const fs::path& percorso) : html(leggi(percorso)) {
        // A page that is missing or has no data gives an empty text here; the parse fails and the
        // constructor throws, so a test can't go on with empty results.
        dati = parser.parse(simdjson::padded_string(dati_pagina(html)));
    }
    std::vector<std::string> etichette() {
        std::vector<std::string> v;
        // Labels are returned as the page holds them, escaped for HTML, which is why etichetta
        // escapes its text too.
        for (auto g : dati["gruppi"].get_array()) v.emplace_back(std::string_view(g.at(0)));
        return v;
    }
    std::vector<std::string> tooltip(std::size_t gruppo) {
        std::vector<std::string> v;
        // Reads the first cluster of the group, in the order of the records. Like labels, these
        // texts are already escaped.
        for (auto m : marcatori_dati(dati, gruppo).get_array()) v.emplace_back(std::string_view(campo(dati, m, "tooltip")));
        return v;
    }
    // Goes backwards from the drawing to the name: the marker's icon index leads to an SVG text,
    // which is searched for the fill of each known colour. Asking for the stroke attribute right
    // after it excludes fills of other parts of the drawing. No match gives an empty name.
    std::string colore_marcatore(std::size_t gruppo, std::size_t indice) {
        const std::string_view svg = dati["icone"].at(int64_t(campo(dati, marcatori_dati(dati, gruppo).at(indice), "icona")));
        for (const auto& c : COLORI_ICONE)
            if (svg.find(std::string("fill=\"") + std::string(c.esadecimale) + "\" stroke") != std::string_view::npos)
                return std::string(c.nome);
        return {};
    }
};

// The whole label is escaped after joining, so a name with markup is covered while the flag and
// the brackets stay as they are.
std::string etichetta(const std::string& cc, const std::string& nome, const std::string& n) {
    return escapa_html(geo_paesi::bandiera_emoji(cc) + " " + nome + " (" + n + ")");
}

}  // namespace

TEST(CreaMappa, NessunPuntoNessunFile) {
    cartella_temporanea t;
    std::vector<punto_foto> tanti;
    // An empty list is not an error: the result is false and, as the next line checks, not even an
    // empty file is left behind.
    EXPECT_EQ(crea_mappa(tanti, campioni().deposito, t.percorso / "m.html"), esito_mappa(false));
    EXPECT_TRUE(fs::is_empty(t.percorso));
}

// One page checked from end to end. Two records have no place among the counted countries, one
// without a code and one with a code that isn't in the count; both must end in the last group.
TEST(CreaMappa, GruppiLivelliCentroEPannello) {
    cartella_temporanea t;
    const foto::conteggio_paesi paesi = {
        {"IT", voce("Italia", 2)}, {"FR", voce("Francia", 1)}, {"CH", voce("Svizzera & <Co>", 1)},
    };
    const std::vector<punto_foto> punti = {
        punto(10, 179, "senza.jpg"),
        punto(20, -179, "a<b>.jpg", "IT", "Italia"),
        punto(30, 0, "fr.jpg", "FR", "Francia"),
        punto(40, 1, "us.jpg", "US", "Stati Uniti"),  // codice non nel conteggio
        punto(50, 2, "it2.jpg", "IT", "Italia"),
        punto(60, 3, "ch.jpg", "CH", "Svizzera & <Co>"),
    };
    const fs::path percorso = t.percorso / "m.html";
    // The arguments after the path are the country count, the percentage of the world, the trips
    // and the total kilometres. The same values are needed again at the end to build the expected
    // panel.
    EXPECT_EQ(crea_mappa(punti, campioni().deposito, percorso, paesi, 1.5, {}, 0), esito_mappa(true));
    pagina_letta p(percorso);

    // The sum of the latitudes from 10 to 60 is 210, over six photos. The longitudes 179 and -179
    // cancel out, leaving 0 + 1 + 2 + 3 = 6, so the mean is 1.
    EXPECT_EQ(double(p.dati["centro"].at(0)), 35.0);
    EXPECT_NEAR(double(p.dati["centro"].at(1)), 1.0, 1e-12);  // media semplice, anche oltre i 180 gradi
    EXPECT_EQ(int64_t(p.dati["zoom"]), 5);
    auto livelli = p.dati["livelli"];
    EXPECT_EQ(std::string_view(livelli.at(0).at(0)), "Mappa classica");
    EXPECT_EQ(std::string_view(livelli.at(0).at(1)), "https://tile.openstreetmap.org/{z}/{x}/{y}.png");
    EXPECT_TRUE(bool(livelli.at(0).at(3)));
    // Solo quella delle tile: il credito dei paesi lo porta il livello dei
    // contorni della pagina, sopra l'una e l'altra base.
    const std::string_view attribuzione = livelli.at(0).at(2);
    EXPECT_NE(attribuzione.find("OpenStreetMap</a> contributors"), std::string_view::npos);
    EXPECT_EQ(attribuzione.find("geo-maps"), std::string_view::npos);
    EXPECT_EQ(std::string_view(livelli.at(1).at(0)), "Mappa chiara");
    const std::string_view chiara = livelli.at(1).at(1);
    EXPECT_TRUE(chiara.starts_with("https://"));
    // Here the row comes before the column, the opposite of the first layer. Swapping the two
    // placeholders would show the wrong tiles with no error.
    EXPECT_TRUE(chiara.ends_with("/ArcGIS/rest/services/Canvas/World_Light_Gray_Base/MapServer/tile/{z}/{y}/{x}"));
    EXPECT_EQ(std::string_view(livelli.at(1).at(2)), "Tiles &copy; Esri");
    EXPECT_FALSE(bool(livelli.at(1).at(3)));

    // The groups follow the country names, Francia, Italia, Svizzera, and not the order of the
    // count, which starts with IT. The group without a country comes last and has no number in its
    // label.
    EXPECT_EQ(p.etichette(), (std::vector<std::string>{etichetta("FR", "Francia", "1"), etichetta("IT", "Italia", "2"),
                                                       etichetta("CH", "Svizzera & <Co>", "1"),
                                                       "📍 Paese non riconosciuto"}));
    // Inside a group the markers keep the order of the records, here the second and the fifth.
    EXPECT_EQ(p.tooltip(1), (std::vector<std::string>{"a&lt;b&gt;.jpg", "it2.jpg"}));
    EXPECT_EQ(p.tooltip(3), (std::vector<std::string>{"senza.jpg", "us.jpg"}));
    EXPECT_EQ(p.colore_marcatore(1, 0), "purple");
    EXPECT_EQ(p.colore_marcatore(3, 0), "gray");
    EXPECT_EQ(p.colore_marcatore(2, 0), "red");
    // Il codice fuori dal conteggio tiene il suo colore e la riga del paese.
    const std::string popup_us = frammento_popup(p.dati, marcatori_dati(p.dati, 3).at(1));
    EXPECT_NE(popup_us.find("Stati Uniti</div>"), std::string::npos);
    // The popup in the page must equal the one built directly from the record, with the preview
    // embedded as a data address because six photos are far below the threshold.
    EXPECT_EQ(popup_us, _html_popup(punti[3], "data:image/jpeg;base64,QUJD"));
    EXPECT_EQ(int64_t(campo(p.dati, marcatori_dati(p.dati, 0).at(0), "altezza")), 360);
    EXPECT_EQ(int64_t(campo(p.dati, marcatori_dati(p.dati, 0).at(0), "larghezza_massima")), 320);
    EXPECT_TRUE(bool(p.dati["selettore"]["compresso"]));
    // The panel goes into the page as it is, outside the JSON, so it can be looked for as a whole.
    // The 6 is the number of records, including the two without a counted country.
    EXPECT_NE(p.html.find(_pannello_statistiche_html(paesi, 1.5, 6, {}, 0)), std::string::npos);
}

// Ogni marcatore porta l'URL del suo originale relativo alla pagina, anche se
// la pagina sta fuori dalla cartella delle foto; il frammento del popup non cambia.
TEST(CreaMappa, CollegamentoAllOriginale) {
    cartella_temporanea t;
    std::vector<punto_foto> punti = {punto(1, 2, "a b.jpg"), punto(3, 4, "x%#.HEIC"), punto(5, 6, "senza.jpg")};
    // The third record is left without a path on purpose: it has a popup but neither address nor
    // note.
    punti[0].file = t.percorso / "foto" / "a b.jpg";
    punti[1].file = t.percorso / "foto" / "x%#.HEIC";
    const fs::path percorso = t.percorso / "pagine" / "m.html";
    // The folder must exist beforehand, because crea_mappa doesn't create it:
    // ErroriDiScritturaConLaCausa shows that a missing one is an error.
    fs::create_directories(percorso.parent_path());
    ASSERT_EQ(crea_mappa(punti, campioni().deposito, percorso), esito_mappa(true));
    pagina_letta p(percorso);
    const auto marcatori = marcatori_dati(p.dati, 0);
    // From the folder "pagine" the address first goes up one level. The percent sign and the hash
    // of the second name are encoded, and its upper-case extension still brings the note.
    const std::pair<std::string, std::string> attesi[] = {
        {"../foto/a%20b.jpg", ""}, {"../foto/x%25%23.HEIC", "formato non visibile nel browser"}, {"", ""}};
    for (std::size_t i = 0; i < punti.size(); ++i) {
        EXPECT_EQ(std::string_view(campo(p.dati, marcatori.at(i), "url")), attesi[i].first) << i;
        EXPECT_EQ(std::string_view(campo(p.dati, marcatori.at(i), "nota")), attesi[i].second) << i;
        EXPECT_EQ(frammento_popup(p.dati, marcatori.at(i)), _html_popup(punti[i], "data:image/jpeg;base64,QUJD")) << i;
    }
}

// Ciò che i popup hanno in comune, righe e tag, anche il paese, la data e
// l'apertura del nome col suo stile, la pagina lo porta una volta sola; ogni
// popup si ricompone uguale.
TEST(CreaMappa, PezziComuniDeiPopupUnaVolta) {
    cartella_temporanea t;
    std::vector<punto_foto> punti;
    // The three records differ in the name alone, so all the rest of their popups can be shared.
    for (const char* nome : {"a.jpg", "b.jpg", "c.jpg"})
        punti.push_back(punto(41.9, 12.5, nome, "IT", "Italia", "01/05/2023 10:00"));
    ASSERT_EQ(crea_mappa(punti, campioni().deposito, t.percorso / "m.html", {{"IT", voce("Italia", 3)}}),
              esito_mappa(true));
    pagina_letta p(t.percorso / "m.html");
    const auto marcatori = marcatori_dati(p.dati, 0);
    for (std::size_t i = 0; i < punti.size(); ++i)
        EXPECT_EQ(frammento_popup(p.dati, marcatori.at(i)), _html_popup(punti[i], "data:image/jpeg;base64,QUJD")) << i;
    const std::string json = dati_pagina(p.html);
    // The search is limited to the JSON because the panel repeats the country name elsewhere in
    // the page. The less-than sign must be given in its escaped form. The preview counts as a
    // common piece too, since the three photos have the same one.
    for (const char* comune : {"border-radius:8px", "word-break:break-all;", "Italia\\u003c/div>",
                               "01/05/2023 10:00\\u003c/div>", "QUJD"})
        EXPECT_EQ(occorrenze(json, comune), 1u) << comune;
}

TEST(CreaMappa, PannelloSoloSeCeQualcosaDaMostrare) {
    cartella_temporanea t;
    const std::vector<punto_foto> punti = {punto(1, 2, "a.jpg")};
    // Neither countries nor trips: the page has no panel and not even its style, as the name is
    // absent from the whole file.
    crea_mappa(punti, campioni().deposito, t.percorso / "a.html");
    EXPECT_EQ(leggi(t.percorso / "a.html").find("pannello-statistiche"), std::string::npos);
    // One trip is enough for the panel, even with an empty country count.
    crea_mappa(punti, campioni().deposito, t.percorso / "b.html", {}, 0.0, {viaggio({2023, 1, 1}, {2023, 1, 2}, 2, 5, {})}, 5);
    EXPECT_NE(leggi(t.percorso / "b.html").find("<div id=\"pannello-statistiche\">"), std::string::npos);
    // Nessun gruppo senza paese se nessun record lo chiede.
    crea_mappa({punto(1, 2, "a.jpg", "IT")}, campioni().deposito, t.percorso / "c.html", {{"IT", voce("Italia", 1)}});
    pagina_letta c(t.percorso / "c.html");
    EXPECT_EQ(c.etichette().size(), 1u);
}

// La linea di un viaggio passa per le sue foto in ordine di data; le foto senza
// data, fuori dai viaggi o senza posto sulla mappa non ci sono, e una posizione
// ripetuta di seguito conta una volta.
TEST(CreaMappa, PercorsiDeiViaggi) {
    // Sets the structured date only and leaves the text empty, so the order and the membership in
    // a trip have to come from data_dt.
    auto datata = [](double lat, double lon, foto::data_ora d) {
        punto_foto p = punto(lat, lon, "x.jpg");
        p.data_dt = d;
        return p;
    };
    // The records are out of order on purpose. For the trip of May, sorting gives (1,1), (2,2),
    // (2,2), the one without a latitude and (3,3); the repeated point and the invalid one go,
    // leaving three points.
    const std::vector<punto_foto> punti = {
        datata(3, 3, {2023, 5, 3}), datata(1, 1, {2023, 5, 1}), punto(9, 9, "senza_data.jpg"),
        datata(2, 2, {2023, 5, 2}), datata(2, 2, {2023, 5, 2, 12}), datata(NAN, 0, {2023, 5, 2, 13}),
        datata(10, 10, {2024, 1, 1}), datata(11, 11, {2024, 1, 1, 8}),
        datata(50, 50, {2023, 9, 1}),  // sola: nessun viaggio
    };
    // Come li dà il calcolo dei viaggi: dal più recente.
    const std::vector viaggi = {viaggio({2024, 1, 1}, {2024, 1, 1, 8}, 2, 157, {}),
                                viaggio({2023, 5, 1}, {2023, 5, 3}, 5, 314, {})};
    // One line per trip, in the order of the trips, so the one from 2024 comes first although its
    // photos are later in time. Inside a line the points run forward in time.
    const std::vector<percorso> attesi = {{{10, 10}, {11, 11}}, {{1, 1}, {2, 2}, {3, 3}}};
    EXPECT_EQ(_percorsi_dei_viaggi(punti, viaggi), attesi);
    EXPECT_TRUE(_percorsi_dei_viaggi(punti, {}).empty());

    cartella_temporanea t;
    // No record here carries a country, yet IT is in the count and gets its group, with no
    // markers. That is enough to check its area.
    crea_mappa(punti, campioni().deposito, t.percorso / "m.html", {{"IT", voce("Italia", 1)}}, 0.0, viaggi, 471);
    pagina_letta p(t.percorso / "m.html");
    ASSERT_EQ(simdjson::dom::array(p.dati["percorsi"]).size(), 2u);
    // Three points with two numbers each. The value at index 4 is thus the latitude of the third
    // point, the last photo of the trip.
    EXPECT_EQ(simdjson::dom::array(p.dati["percorsi"].at(1)).size(), 6u);
    EXPECT_EQ(double(p.dati["percorsi"].at(1).at(4)), 3.0);
    // Il gruppo del paese porta il suo codice e il colore dei suoi marcatori.
    EXPECT_EQ(std::string_view(p.dati["gruppi"].at(0).at(3).at(0)), "IT");
    EXPECT_EQ(std::string_view(p.dati["gruppi"].at(0).at(3).at(1)),
              trova_colore_esadecimale(_colore_per_paese(std::string("IT"))));
    EXPECT_TRUE(p.dati["gruppi"].at(1).at(3).is_null());  // senza paese
    EXPECT_NE(p.html.find(CONTORNI_PAESI_JS), std::string::npos);
}

// Posizioni impossibili nei record di un chiamante: niente marcatore e fuori
// dalla media, ma la pagina delle altre foto si scrive.
TEST(CreaMappa, PosizioniNonFiniteSenzaMarcatore) {
    cartella_temporanea t;
    const double inf = INFINITY, nan = std::nan("");
    // Anche finite ma fuori da ±90° e ±180°: due 1e308 farebbero traboccare la somma.
    const std::vector<punto_foto> punti = {punto(inf, 1, "inf.jpg"),     punto(40, 10, "a.jpg", "IT", "Italia"),
                                           punto(nan, nan, "nan.jpg"),   punto(44, -inf, "meno.jpg"),
                                           punto(1e308, 1, "e1.jpg"),    punto(1e308, 1, "e2.jpg"),
                                           punto(-1e308, -1e308, "e3.jpg"), punto(91, 1, "lat.jpg"),
                                           punto(1, 181, "lon.jpg")};
    const fs::path percorso = t.percorso / "m.html";
    EXPECT_EQ(crea_mappa(punti, campioni().deposito, percorso, {{"IT", voce("Italia", 1)}}), esito_mappa(true));
    pagina_letta p(percorso);
    // The mean over a single valid photo is its own position, so any other record slipping into
    // the sum or the divisor would move it.
    EXPECT_EQ(double(p.dati["centro"].at(0)), 40.0);
    EXPECT_EQ(double(p.dati["centro"].at(1)), 10.0);
    EXPECT_EQ(p.etichette().size(), 1u);  // nessun gruppo senza paese rimasto vuoto
    EXPECT_EQ(p.tooltip(0), std::vector<std::string>{"a.jpg"});
    // Nessuna posizione valida: la pagina c'è lo stesso, centrata in (0, 0).
    EXPECT_EQ(crea_mappa({punto(nan, 0, "x.jpg")}, campioni().deposito, t.percorso / "n.html"), esito_mappa(true));
    pagina_letta vuota(t.percorso / "n.html");
    EXPECT_EQ(double(vuota.dati["centro"].at(0)), 0.0);
    EXPECT_TRUE(vuota.etichette().empty());
}

TEST(CreaMappa, TestiOstiliNonEsconoDaiDati) {
    cartella_temporanea t;
    // Markup goes into the file name and into the date text, which reach the page by different
    // fields. The byte FF is not valid UTF-8 and must not get into the file.
    const std::vector<punto_foto> punti = {
        punto(1, 2, "</script><script>alert(1)</script>\xFF.jpg", {}, {}, "<!--</script>")};
    const fs::path percorso = t.percorso / "m.html";
    crea_mappa(punti, campioni().deposito, percorso);
    const std::string html = leggi(percorso);
    // The same four as in a page with ordinary texts.
    EXPECT_EQ(occorrenze(html, "</script"), 4u);
    // Passing the page through the UTF-8 cleaner changes nothing, so it contains no invalid
    // sequence.
    EXPECT_EQ(testo::utf8_valido(html), html);
    pagina_letta p(percorso);
    EXPECT_EQ(p.tooltip(0)[0], "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;\xEF\xBF\xBD.jpg");
}

TEST(CreaMappa, AnteprimeEsterneOltreLaSoglia) {
    cartella_temporanea t;
    // The number of photos equals the threshold, and that is still inside it: previews remain in
    // the page and no folder is made. One more photo, added below, switches to separate files.
    std::vector<punto_foto> punti(SOGLIA_FOTO_MINIATURE_ESTERNE, punto(1, 2, "a.jpg"));
    EXPECT_EQ(crea_mappa(punti, campioni().deposito, t.percorso / "uguale.html"), esito_mappa(true));
    EXPECT_FALSE(fs::exists(t.percorso / "uguale_foto"));
    EXPECT_NE(leggi(t.percorso / "uguale.html").find("data:image/jpeg;base64,QUJD"), std::string::npos);

    punti.push_back(punto(3, 4, "ultima.jpg"));
    // The last photo has different bytes, zero included, so file 001200.jpg can be told from the
    // others and would reveal text conversion or a cut at the zero.
    punti.back().miniatura = campioni().non_ascii;
    // La cartella di una corsa precedente (ha il segno) si sostituisce per intero.
    fs::create_directories(t.percorso / "viaggio.2023_foto");
    {
        // The marker file is what identifies a folder as made by an earlier run. The other two
        // files show what must disappear: one has a name that will be used again and a longer
        // content, the other a number beyond the new range.
        std::ofstream(t.percorso / "viaggio.2023_foto" / std::string(analisi::NOME_SEGNO_ANTEPRIME)) << "segno";
        std::ofstream(t.percorso / "viaggio.2023_foto" / "001200.jpg") << "vecchio contenuto più lungo";
        std::ofstream(t.percorso / "viaggio.2023_foto" / "009999.jpg") << "di una corsa più grande";
    }
    // Pagina relativa: la cartella va accanto al suo percorso assoluto.
    const fs::path prima = fs::current_path();
    // The current directory belongs to the whole process, so it is restored before the checks that
    // follow.
    fs::current_path(t.percorso);
    const auto esito = crea_mappa(punti, campioni().deposito, "viaggio.2023.html");
    fs::current_path(prima);
    // The result carries the name of the folder alone, with no path. The dot in "viaggio.2023" is
    // kept because only the last extension is removed.
    EXPECT_EQ(esito, esito_mappa(std::string("viaggio.2023_foto")));
    const fs::path cartella = t.percorso / "viaggio.2023_foto";
    // Le 1201 anteprime e il segno; nulla della corsa precedente.
    EXPECT_EQ(std::distance(fs::directory_iterator(cartella), fs::directory_iterator()), 1202);
    EXPECT_EQ(leggi(cartella / "000000.jpg"), "ABC");
    EXPECT_EQ(leggi(cartella / "001200.jpg"), std::string("\xFF\xEF\x00", 3));
    EXPECT_FALSE(fs::exists(cartella / "009999.jpg"));
    EXPECT_TRUE(fs::is_regular_file(cartella / std::string(analisi::NOME_SEGNO_ANTEPRIME)));
    // The two pages and one folder: nothing temporary is left from either run.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.percorso), fs::directory_iterator()), 3);
    const std::string html = leggi(t.percorso / "viaggio.2023.html");
    EXPECT_EQ(html.find("base64,QUJD"), std::string::npos);
    // Inside the JSON the quotes around the address are escaped, hence the backslashes in the
    // searched text.
    EXPECT_NE(html.find("src=\\\"viaggio.2023_foto/001200.jpg\\\""), std::string::npos);

    // Nell'indirizzo relativo dell'anteprima i caratteri del nome sono codificati;
    // il nome restituito per il messaggio resta quello della cartella.
    const std::string nome = "v#1 100%?&'è";
    EXPECT_EQ(crea_mappa(punti, campioni().deposito, t.percorso / (nome + ".html")), esito_mappa(nome + "_foto"));
    EXPECT_TRUE(fs::exists(t.percorso / (nome + "_foto") / "001200.jpg"));
    EXPECT_NE(leggi(t.percorso / (nome + ".html")).find("src=\\\"v%231%20100%25%3F%26%27%C3%A8_foto/001200.jpg\\\""),
              std::string::npos);
}

TEST(CreaMappa, ErroriDiScritturaConLaCausa) {
    cartella_temporanea t;
    const std::vector<punto_foto> uno = {punto(1, 2, "a.jpg")};
    // A plain try is used instead of EXPECT_THROW because the message is examined: it must name
    // the page and end with the cause. Without an exception, FAIL ends the test.
    try {
        crea_mappa(uno, campioni().deposito, t.percorso / "manca" / "m.html");
        FAIL() << "nessuna eccezione";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("m.html"), std::string::npos) << e.what();
        EXPECT_TRUE(std::string(e.what()).ends_with("m.html': file o cartella inesistente")) << e.what();
    }
    // La pagina vecchia resta intera se la cartella delle anteprime non si crea.
    const fs::path percorso = t.percorso / "m.html";
    std::ofstream(percorso) << "vecchia";
    // A file occupies the name that the preview folder would need. One photo more than the
    // threshold forces the attempt to create it.
    std::ofstream(t.percorso / "m_foto") << "un file, non una cartella";
    const std::vector<punto_foto> tanti(SOGLIA_FOTO_MINIATURE_ESTERNE + 1, punto(1, 2, "a.jpg"));
    EXPECT_THROW(crea_mappa(tanti, campioni().deposito, percorso), std::runtime_error);
    // Previews must be written before the page is replaced. In the opposite order the user would
    // lose the old page and get a new one whose images are missing.
    EXPECT_EQ(leggi(percorso), "vecchia");
    // Un'anteprima che non si rilegge ferma tutto prima della pagina, nella
    // cartella e dentro la pagina (lì la rilegge uno dei thread che le codificano).
    for (const std::size_t numero : {tanti.size(), std::size_t{40}}) {
        std::vector<punto_foto> guasti(tanti.begin(), tanti.begin() + static_cast<std::ptrdiff_t>(numero));
        // A preview that this store never handed out. It sits past the middle, at index 601 or 21,
        // so the error comes after good previews have been processed.
        guasti[numero / 2 + 1].miniatura = {1'000'000, 3};
        EXPECT_THROW(crea_mappa(guasti, campioni().deposito, t.percorso / "g.html"), std::runtime_error) << numero;
        EXPECT_FALSE(fs::exists(t.percorso / "g.html")) << numero;
    }
    // Una rinomina impossibile (al posto della pagina c'è una cartella piena) non lascia provvisori.
    fs::create_directories(t.percorso / "d.html" / "x");
    EXPECT_THROW(crea_mappa(uno, campioni().deposito, t.percorso / "d.html"), std::runtime_error);
    for (const auto& voce : fs::directory_iterator(t.percorso))
        EXPECT_FALSE(voce.path().filename().string().starts_with(".globoscatti-")) << voce.path();
}

TEST(CreaMappa, SostituisceLaPaginaEsistente) {
    cartella_temporanea t;
    const fs::path percorso = t.percorso / "m.html";
    // Far longer than the new page. If the old file were overwritten in place without being
    // shortened, a long run of x would remain after the end of the HTML.
    std::ofstream(percorso) << std::string(10'000'000, 'x');
    crea_mappa({punto(1, 2, "a.jpg")}, campioni().deposito, percorso);
    const std::string html = leggi(percorso);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(html.find("xxxx"), std::string::npos);
    // One entry only: the page took the place of the old one, with no temporary file and no
    // preview folder beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(t.percorso), fs::directory_iterator()), 1);
}
