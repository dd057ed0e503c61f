// Confini dei paesi, ricerca del paese e bandiere.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

#include "cartella_prova.hpp"
#include "interni.hpp"
#include "lettura_rapida.hpp"
#include "gzip_prova.hpp"

using namespace globoscatti::geo_paesi;
using globoscatti::prova::gunzip;
using globoscatti::prova::gzip;
namespace fs = std::filesystem;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double INF = std::numeric_limits<double>::infinity();

// Una cartella vuota per i file dei confini di una prova.
struct cartella_temporanea : globoscatti::prova::cartella_prova {
    cartella_temporanea() : cartella_prova("globoscatti_geo_paesi") {}
};

void scrivi_byte(const fs::path& percorso, const std::string& byte) {
    std::ofstream(percorso, std::ios::binary) << byte;
}

// Un elemento di "features" con le proprietà e la geometria date come testo JSON.
std::string elemento(const std::string& cc, const std::string& nome, const std::string& tipo,
                     const std::string& coordinate) {
    // cc and nome go in as raw JSON, so the caller supplies the quotes and can also pass null or a
    // number. con_membri searches for the exact text of the "pop" member and of the join between
    // "type" and "coordinates", so changing the spelling here makes its replacements miss.
    return R"({"type":"Feature","properties":{"cc":)" + cc + R"(,"nome_it":)" + nome + R"(,"pop":7},)" +
           R"("geometry":{"type":")" + tipo + R"(","coordinates":)" + coordinate + "}}";
}

// A closed ring of five positions, from (x0, y0) along the bottom side and back. std::to_string
// writes six decimals, so 1.5 survives exactly while a coordinate finer than 1e-6 would be lost.
std::string quadrato(double x0, double y0, double x1, double y1) {
    auto p = [](double x, double y) { return "[" + std::to_string(x) + "," + std::to_string(y) + "]"; };
    return "[" + p(x0, y0) + "," + p(x1, y0) + "," + p(x1, y1) + "," + p(x0, y1) + "," + p(x0, y0) + "]";
}

std::string documento(const std::vector<std::string>& elementi) {
    std::string testo = R"({"type":"FeatureCollection","altro":[1,2],"features":[)";
    for (std::size_t i = 0; i < elementi.size(); ++i) testo += (i ? "," : "") + elementi[i];
    return testo + "]}";
}

// Un paese a forma di quadrato, Polygon.
std::string paese_quadrato(const std::string& cc, double x0, double y0, double x1, double y1) {
    return elemento("\"" + cc + "\"", "\"Paese " + cc + "\"", "Polygon", "[" + quadrato(x0, y0, x1, y1) + "]");
}

dati_paesi carica_testo(const cartella_temporanea& t, const std::string& testo) {
    const fs::path p = t.percorso / "paesi.geojson.gz";
    scrivi_byte(p, gzip(testo));
    return _carica_paesi_da(p).value();
}

std::string codice(const paese_trovato& p) { return p.cc.value_or("-"); }

// La ricerca con l'indice e quella lineare devono dare la stessa risposta.
std::string cerca(const dati_paesi& d, double lat, double lon, double soglia = 0.3) {
    const std::string con_indice = codice(_trova_paese_in(d, lat, lon, soglia));
    EXPECT_EQ(con_indice, codice(_trova_paese_lineare(d.paesi, lat, lon, soglia))) << lat << ", " << lon;
    return con_indice;
}

}  // namespace

TEST(CaricaPaesi, FileMancanteNessunDato) {
    cartella_temporanea t;
    // A missing file is an empty optional, not an exception; an existing file that cannot be read
    // is an exception, as the next test checks.
    EXPECT_FALSE(_carica_paesi_da(t.percorso / "non_ce.geojson.gz").has_value());
}

TEST(CaricaPaesi, FileIllegibileFallisceColMotivo) {
    cartella_temporanea t;
    const std::string buono = documento({paese_quadrato("AA", 0, 0, 1, 1)});
    std::string troncato = gzip(buono);
    troncato.resize(troncato.size() / 2);
    // Un byte del membro gzip cambiato: da un estremo (negativo dalla fine).
    const auto ritoccato = [](std::string byte, long dove, int delta) {
        // A negative dove is added to an unsigned size and wraps round to the right offset: -4 on
        // 200 bytes gives 196.
        char& c = byte[dove < 0 ? byte.size() + dove : std::size_t(dove)];
        c = char(c + delta);
        return byte;
    };
    struct caso { const char* nome; std::string byte; const char* motivo; };
    // The gzip trailer is the last eight bytes, the CRC-32 of the text and then its length, both
    // little-endian: -8 touches the checksum and -4 the low byte of the length. With the header
    // checksum, offset 10 is its first byte, right after the ten fixed header bytes.
    const caso casi[] = {
        {"json non compresso", buono, "gzip"},
        {"vuoto", "", "gzip"},
        {"gzip troncato", troncato, "troncato"},
        {"gzip seguito da altro", gzip(buono) + "xyz", "gzip"},
        {"somma dell'intestazione sbagliata", ritoccato(gzip(buono, true), 10, 1), "gzip"},
        {"somma del testo sbagliata", ritoccato(gzip(buono), -8, 1), "gzip"},
        {"lunghezza in coda più piccola", ritoccato(gzip(buono), -4, -1), "gzip"},
        {"lunghezza in coda più grande", ritoccato(gzip(buono), -4, 1), "gzip"},
        {"json rotto", gzip("{\"features\": [}"), "JSON"},
        {"utf-8 non valido", gzip(documento({elemento("\"A\xFF\"", "\"x\"", "Polygon", "[" + quadrato(0, 0, 1, 1) + "]")})), "UTF-8"},
        {"BOM", gzip("\xEF\xBB\xBF" + buono), "BOM"},
    };
    for (const caso& c : casi) {
        const fs::path p = t.percorso / "f.gz";
        scrivi_byte(p, c.byte);
        try {
            _carica_paesi_da(p);
            ADD_FAILURE() << c.nome << ": nessuna eccezione";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.motivo), std::string::npos) << c.nome << ": " << e.what();
            EXPECT_NE(std::string(e.what()).find(p.string()), std::string::npos) << c.nome << ": " << e.what();
        }
    }
    // A directory exists, so it must not pass for a missing file with an empty result.
    EXPECT_THROW(_carica_paesi_da(t.percorso), std::runtime_error) << "una cartella";
}

// Il file può essere di più membri gzip, e un membro può portare la somma di
// controllo dell'intestazione: il documento letto è sempre lo stesso. Il testo
// supera i 64 KiB, così l'ultimo membro corto dichiara in coda una lunghezza
// molto più piccola di quella del tutto.
TEST(CaricaPaesi, MembriGzipDiversiStessoDocumento) {
    cartella_temporanea t;
    std::vector<std::string> elementi;
    // Rectangle i spans x from i to i + 1.5 and y from -i to 2 - i, so neighbours overlap but each
    // has its own box, which makes a shifted or lost record show.
    for (int i = 0; i < 1500; ++i) elementi.push_back(paese_quadrato("P" + std::to_string(i), i, -i, i + 1.5, 2 - i));
    const std::string testo = documento(elementi);
    ASSERT_GT(testo.size(), 200'000u);
    // coda leaves just the final "]}" for the last member, whose trailer then declares a length of
    // 2.
    const std::size_t mezzo = testo.size() / 2, coda = testo.size() - 2;
    struct caso { const char* nome; std::string byte; };
    const caso casi[] = {
        {"un membro", gzip(testo)},
        {"con la somma dell'intestazione", gzip(testo, true)},
        {"due membri a metà", gzip(testo.substr(0, mezzo)) + gzip(testo.substr(mezzo))},
        {"ultimo membro di due byte", gzip(testo.substr(0, coda)) + gzip(testo.substr(coda))},
        {"un membro vuoto in mezzo, uno con la somma", gzip(testo.substr(0, mezzo)) + gzip("") +
                                                           gzip(testo.substr(mezzo), true)},
    };
    for (const caso& c : casi) {
        const fs::path p = t.percorso / "f.gz";
        scrivi_byte(p, c.byte);
        const dati_paesi d = _carica_paesi_da(p).value();
        ASSERT_EQ(d.paesi.size(), elementi.size()) << c.nome;
        for (std::size_t i = 0; i < elementi.size(); i += 149) {
            EXPECT_EQ(d.paesi[i].cc, "P" + std::to_string(i)) << c.nome;
            EXPECT_EQ(d.paesi[i].bbox, (scatola{double(i), -double(i), i + 1.5, 2.0 - i})) << c.nome;
        }
        // Latitude -1497.001 and longitude 1500.4 fall inside the last rectangle, x 1499 to 1500.5
        // and y -1499 to -1497, while P1498 ends at 1499.5, well beyond the 0.3 threshold. The
        // answer therefore proves that the tail of the document was read.
        EXPECT_EQ(cerca(d, 2.0 - 1499 - 1e-3, 1500.4), "P1499") << c.nome;
    }
}

TEST(CaricaPaesi, DocumentoMalformatoFallisce) {
    cartella_temporanea t;
    const std::string q = "[" + quadrato(0, 0, 1, 1) + "]";
    const std::string geo = R"("geometry":{"type":"Polygon","coordinates":)" + q + "}";
    struct caso { const char* nome; std::string testo; };
    // These texts are valid JSON inside valid gzip; what is wrong is the shape, so the failure has
    // to come from the checks on structure. Nesting 5000 deep must end in the same exception
    // rather than exhausting the stack.
    const caso casi[] = {
        {"senza cc", documento({R"({"properties":{"nome_it":"x"},)" + geo + "}"})},
        {"senza nome_it", documento({R"({"properties":{"cc":"AA"},)" + geo + "}"})},
        {"senza properties", documento({"{" + geo + "}"})},
        {"senza geometry", documento({R"({"properties":{"cc":"AA","nome_it":"x"}})"})},
        {"geometry nulla", documento({R"({"properties":{"cc":"AA","nome_it":"x"},"geometry":null})"})},
        {"senza type", documento({R"({"properties":{"cc":"AA","nome_it":"x"},"geometry":{"coordinates":)" + q + "}}"})},
        {"senza coordinates", documento({R"({"properties":{"cc":"AA","nome_it":"x"},"geometry":{"type":"Polygon"}})"})},
        {"cc numero", documento({elemento("12", "\"x\"", "Polygon", q)})},
        {"senza features", R"({"type":"FeatureCollection"})"},
        {"features non elenco", R"({"features":{}})"},
        {"radice elenco", "[]"},
        {"poligono senza anelli", documento({elemento("\"AA\"", "\"x\"", "Polygon", "[]")})},
        {"multipoligono non elenco", documento({elemento("\"AA\"", "\"x\"", "MultiPolygon", "5")})},
        {"anello esterno vuoto", documento({elemento("\"AA\"", "\"x\"", "Polygon", "[[]]")})},
        {"posizione di un numero", documento({elemento("\"AA\"", "\"x\"", "Polygon", "[[[0,0],[1],[1,1]]]")})},
        {"posizione con testo", documento({elemento("\"AA\"", "\"x\"", "Polygon", R"([[[0,0],[1,"a"],[1,1]]])")})},
        {"posizione booleana", documento({elemento("\"AA\"", "\"x\"", "Polygon", "[[[0,0],[true,1],[1,1]]]")})},
        {"annidamento profondo", documento({elemento("\"AA\"", "\"x\"", "Polygon", std::string(5000, '[') + std::string(5000, ']'))})},
    };
    for (const caso& c : casi) {
        const fs::path p = t.percorso / "f.gz";
        scrivi_byte(p, gzip(c.testo));
        EXPECT_THROW(_carica_paesi_da(p), std::runtime_error) << c.nome;
    }
}

// Con tutti gli elementi sbagliati da un certo punto in poi l'errore è sempre
// quello del primo, come leggendoli in ordine, anche se la lettura si divide
// fra più thread.
TEST(CaricaPaesi, ErroreDelPrimoElementoSbagliato) {
    cartella_temporanea t;
    const fs::path p = t.percorso / "f.gz";
    for (const int primo : {0, 1, 7, 250, 399}) {
        std::vector<std::string> elementi;
        for (int i = 0; i < 400; ++i) {
            elementi.push_back(i < primo ? paese_quadrato("P" + std::to_string(i), i, 0, i + 1, 1)
                                         : R"({"properties":{"cc":"XX","nome_it":"x"}})");
        }
        scrivi_byte(p, gzip(documento(elementi)));
        for (int giro = 0; giro < 5; ++giro) {
            try {
                _carica_paesi_da(p);
                ADD_FAILURE() << primo << ": nessuna eccezione";
            } catch (const std::runtime_error& e) {
                // The number is zero-based, and the trailing " di" closes it: without it "elemento
                // 1" would also accept "elemento 10".
                EXPECT_NE(std::string(e.what()).find("elemento " + std::to_string(primo) + " di"), std::string::npos)
                    << e.what();
            }
        }
    }
}

TEST(CaricaPaesi, PoligoniScatoleEValoriNulli) {
    cartella_temporanea t;
    const dati_paesi d = carica_testo(t, documento({
        // Due poligoni: la scatola del paese li copre entrambi.
        elemento("\"AA\"", "\"Paese A\"", "MultiPolygon",
                 "[[" + quadrato(0, 0, 2, 1) + "],[" + quadrato(5, -3, 6, 4) + "]]"),
        // Un buco (qui volutamente fuori dal contorno) non entra nella scatola.
        elemento("null", "null", "Polygon", "[" + quadrato(10, 10, 11, 11) + "," + quadrato(20, 20, 30, 30) + "]"),
        elemento("\"CC\"", "\"Paese C\"", "MultiPolygon", "[]"),
        // Un tipo qualunque diverso da MultiPolygon vale come un poligono.
        elemento("\"DD\"", "\"D\"", "multipolygon", "[" + quadrato(40, 40, 41, 42) + "]"),
    }));
    ASSERT_EQ(d.paesi.size(), 4u);
    const paese_confini& a = d.paesi[0];
    EXPECT_EQ(a.cc, "AA");
    EXPECT_EQ(a.nome, "Paese A");
    ASSERT_EQ(a.poligoni.size(), 2u);
    EXPECT_EQ(a.poligoni[0].bbox, (scatola{0, 0, 2, 1}));
    EXPECT_EQ(a.poligoni[1].bbox, (scatola{5, -3, 6, 4}));
    EXPECT_EQ(a.bbox, (scatola{0, -3, 6, 4}));
    EXPECT_EQ(a.poligoni[0].anelli[0].posizioni.size(), 5u);  // la chiusura resta

    const paese_confini& b = d.paesi[1];
    EXPECT_FALSE(b.cc.has_value());
    EXPECT_FALSE(b.nome.has_value());
    ASSERT_EQ(b.poligoni.size(), 1u);
    // The hole is kept as a second ring though it lies outside the outline; the box below comes
    // from the outline, 10 to 11, not from the hole at 20 to 30.
    EXPECT_EQ(b.poligoni[0].anelli.size(), 2u);
    EXPECT_EQ(b.poligoni[0].bbox, (scatola{10, 10, 11, 11}));

    const paese_confini& c = d.paesi[2];
    EXPECT_TRUE(c.poligoni.empty());
    // The starting box for a minimum and maximum over no points: the low corner is at plus
    // infinity and the high one at minus infinity, so the first real point would replace all four
    // values.
    EXPECT_EQ(c.bbox, (scatola{INF, INF, -INF, -INF}));
    // The match on the type is case-sensitive. Read as a MultiPolygon, "multipolygon" would need
    // one more level of brackets than it has here.
    EXPECT_EQ(d.paesi[3].poligoni.size(), 1u);
    EXPECT_EQ(d.paesi[3].bbox, (scatola{40, 40, 41, 42}));

    // Il paese senza poligoni non risponde mai, nemmeno con una soglia enorme.
    for (const auto& [lat, lon] : {std::pair{0.5, 1.0}, {0.0, 100.0}, {41.0, 40.5}}) {
        EXPECT_NE(codice(_trova_paese_lineare(d.paesi, lat, lon, 1e9)), "CC");
    }
}

TEST(CaricaPaesi, PosizioniDifettoseFallisconoSoloAllaProvaDelRaggio) {
    cartella_temporanea t;
    const dati_paesi d = carica_testo(t, documento({
        // Contorno con un'altitudine: si carica, la scatola usa i primi due numeri.
        elemento("\"AA\"", "\"A\"", "Polygon", "[[[0,0,5],[4,0],[4,4],[0,4]]]"),
        // Buchi difettosi, che il caricamento non guarda.
        elemento("\"BB\"", "\"B\"", "Polygon", "[" + quadrato(10, 0, 14, 4) + ",[]]"),
        elemento("\"CC\"", "\"C\"", "Polygon", "[" + quadrato(20, 0, 24, 4) + R"(,[[21,1],[22,"x"]]])"),
    }));
    EXPECT_EQ(d.paesi[0].poligoni[0].bbox, (scatola{0, 0, 4, 4}));
    for (const double lon : {2.0, 12.0, 22.0}) {
        EXPECT_THROW(_trova_paese_in(d, 2, lon, 0.3), std::runtime_error) << lon;
        EXPECT_THROW(_trova_paese_lineare(d.paesi, 2, lon, 0.3), std::runtime_error) << lon;
    }
    // Anche la vicinanza percorre gli anelli, ma solo dei poligoni entro la
    // soglia; i dati restano usabili.
    EXPECT_THROW(_trova_paese_in(d, 2, 4.2, 0.3), std::runtime_error);
    EXPECT_THROW(_trova_paese_lineare(d.paesi, 2, 24.2, 0.3), std::runtime_error);
    EXPECT_EQ(cerca(d, 50, 50), "-");
}

namespace {

// Le due letture sullo stesso testo, con lo spazio che vogliono dopo la fine.
struct testo_con_spazio {
    // The text followed by SPAZIO_DOPO_IL_TESTO zero bytes; the fast reader is told both the
    // length and the whole size, so it knows how far it may read past the end.
    std::string byte;
    std::size_t lunghezza;
    explicit testo_con_spazio(const std::string& testo)
        : byte(testo + std::string(SPAZIO_DOPO_IL_TESTO, '\0')), lunghezza(testo.size()) {}
    // An empty optional means the reader gave up on the text, not that it found no countries; a
    // document without countries gives an empty vector.
    std::optional<std::vector<paese_confini>> rapida() const {
        return _leggi_paesi_rapido(byte.data(), lunghezza, byte.size());
    }
    std::vector<paese_confini> completa() const { return _leggi_paesi_completo(byte.data(), lunghezza); }
};

// Un documento con un membro in più al posto di ",\"altro\":[1,2]" in cima, uno
// in ogni elemento e in ogni "properties" (al posto di ",\"pop\":7"), uno in ogni
// "geometry" prima di "coordinates".
std::string con_membri(const std::vector<std::string>& elementi, const std::string& in_cima,
                       const std::string& nell_elemento, const std::string& nelle_proprieta,
                       const std::string& nella_geometria) {
    std::string testo = documento(elementi);
    const auto sostituisci = [&](const std::string& vecchio, const std::string& nuovo) {
        // The search resumes after the inserted text, so a replacement that contains the old text
        // is not replaced again and the loop ends.
        for (std::size_t i = 0; (i = testo.find(vecchio, i)) != std::string::npos; i += nuovo.size())
            testo.replace(i, vecchio.size(), nuovo);
    };
    sostituisci(R"(,"altro":[1,2])", in_cima);
    // The match takes in the brace that closes "properties"; writing it back between the two
    // arguments puts the first inside "properties" and the second after it, in the element. An
    // argument must bring its own leading comma, or be empty to drop "pop".
    sostituisci(R"(,"pop":7})", nelle_proprieta + "}" + nell_elemento);
    // The match starts at the quote closing the type name, which is put back first, so the new
    // member lands between "type" and "coordinates".
    sostituisci(R"(","coordinates")", "\"" + nella_geometria + R"(,"coordinates")");
    return testo;
}

}  // namespace

// La lettura rapida serve i file della forma consueta, con membri in più di
// ogni tipo JSON dove il formato lo permette, e dà gli stessi record della
// lettura completa.
TEST(LetturaRapida, StessiRecordDellaLetturaCompleta) {
    const std::vector<std::string> paesi = {
        elemento("\"AA\"", "\"Paese A\"", "MultiPolygon",
                 "[[" + quadrato(0, 0, 2, 1) + "],[" + quadrato(5, -3, 6, 4) + "," + quadrato(5.5, 0, 5.7, 1) + "]]"),
        elemento("null", "null", "Polygon", "[" + quadrato(10, 10, 11, 11) + "," + quadrato(20, 20, 30, 30) + "]"),
        elemento("\"CC\"", R"("S\u00e3o \"Tom\u00e9\" \/ \\")", "MultiPolygon", "[]"),
        elemento("\"DD\"", "\"D\"", "multipolygon", "[" + quadrato(40, 40, 41, 42) + "]"),
        elemento("\"EE\"", "\"E\"", "Multi\\u0050olygon", "[[[[-0,0],[1e2,-0.0],[18446744073709551615,1.5E-3],[-9223372036854775808,7]]]]"),
    };
    // La lettura divide gli elementi fra due thread secondo la metà del testo
    // in cui iniziano: qui il secondo elemento inizia proprio a metà.
    std::string a_meta = documento({paesi[2], paesi[0]});
    const std::size_t secondo = a_meta.find(paesi[0]);
    // The padding length below is an unsigned subtraction, which would wrap to a huge value if the
    // second element started past the middle. Putting the short element without polygons first
    // keeps it in the first half.
    ASSERT_LT(2 * secondo, a_meta.size());
    // Spaces after a comma are legal JSON. With the element at offset 100 of 500 bytes, 300 spaces
    // move it to 400 and the text grows to 800, so it starts exactly at half.
    a_meta.insert(secondo, a_meta.size() - 2 * secondo, ' ');
    EXPECT_EQ(a_meta.find(paesi[0]), a_meta.size() / 2);
    struct caso { const char* nome; std::string testo; };
    const caso casi[] = {
        {"come lo scrive lo script", documento(paesi)},
        {"membri in più di ogni tipo",
         con_membri(paesi, R"(,"a":{"b":[true,false,null,{}],"c":-1.5e-7},"bbox":[])", R"(,"id":"x\ty","n":[[[]]])",
                    R"(,"pop":7,"\u0063c2":"XX","vuoto":"")", R"(,"crs":{"nome":null})")},
        {"spazi e a capo ovunque", [&] {
             std::string t;
             // Whitespace follows each comma, colon and opening bracket. It stays outside strings
             // because no string in these countries contains one of those characters; a comma in a
             // name would get a raw newline after it, which JSON forbids inside a string.
             for (const char c : documento(paesi)) t += (c == ',' || c == ':' || c == '[' || c == '{') ? std::string(1, c) + "\n\t " : std::string(1, c);
             return " \r\n" + t + "\n ";
         }()},
        {"geometry prima di properties", R"({"features":[{"geometry":{"type":"Polygon","coordinates":)" + std::string("[") +
                                             quadrato(0, 0, 1, 1) + R"(]},"properties":{"nome_it":"N","cc":"NN"}}]})"},
        {"nessun paese", R"({"features":[]})"},
        {"un elemento che inizia a metà del testo", a_meta},
    };
    for (const caso& c : casi) {
        const testo_con_spazio t(c.testo);
        const std::optional<std::vector<paese_confini>> rapida = t.rapida();
        ASSERT_TRUE(rapida.has_value()) << c.nome;
        EXPECT_TRUE(*rapida == t.completa()) << c.nome;
    }
    // A fixed expected text, because two readers that decode escapes wrongly in the same way would
    // still agree with each other.
    EXPECT_EQ(testo_con_spazio(documento(paesi)).rapida()->at(2).nome, "S\u00e3o \"Tom\u00e9\" / \\");
}

// Fuori dalla forma consueta la lettura rapida rinuncia e decide quella
// completa: un testo che non è JSON valido, anche dove la lettura rapida non
// cerca nulla, fallisce col motivo del JSON; un testo valido di forma insolita
// si legge come lo legge la lettura completa.
TEST(LetturaRapida, RinunciaEDecideLaLetturaCompleta) {
    const std::vector<std::string> paesi = {paese_quadrato("AA", 0, 0, 1, 1), paese_quadrato("BB", 2, 0, 3, 1)};
    const std::string buono = documento(paesi);
    const std::string q = "[" + quadrato(0, 0, 1, 1) + "]";
    // valido says what the complete reader does with the text: true when it reads it, false when
    // it throws. The fast one must give up in both cases.
    struct caso { const char* nome; std::string testo; bool valido; };
    // Many invalid cases put the error in a member that no record uses, such as "altro", "pop" or
    // "id", because skipping it without checking would accept a broken document. The integers are
    // one step past the limits: 18446744073709551616 is 2^64 and -9223372036854775809 is -2^63 -
    // 1.
    const caso casi[] = {
        {"parentesi sbagliata in cima", con_membri(paesi, R"(,"altro":[1,2})", "", ",\"pop\":7", ""), false},
        {"letterale rotto nell'elemento", con_membri(paesi, "", R"(,"pop":tru)", "", ""), false},
        {"numero con lo zero davanti", con_membri(paesi, "", "", R"(,"pop":01)", ""), false},
        {"intero oltre uint64 nell'elemento", con_membri(paesi, "", R"(,"id":18446744073709551616)", "", ""), false},
        {"intero sotto int64 in una posizione", documento({elemento("\"AA\"", "\"A\"", "Polygon", "[[[0,0],[-9223372036854775809,1],[1,1]]]")}), false},
        {"virgola in fondo a un elenco", con_membri(paesi, "", "", "", R"(,"bbox":[1,2,])"), false},
        {"sequenza di escape sbagliata", con_membri(paesi, "", "", R"(,"pop":"a\q")", ""), false},
        {"chiave con escape sbagliato", con_membri(paesi, "", R"(,"\q":1)", "", ""), false},
        {"due punti mancanti", con_membri(paesi, R"(,"altro":{"a" 1})", "", "", ""), false},
        {"valore dopo il documento", buono + " 5", false},
        {"parentesi dopo il documento", buono + "]", false},
        {"due documenti", buono + buono, false},
        {"cc ripetuto: vale il primo", R"({"features":[{"properties":{"cc":"AA","nome_it":"A","cc":"ZZ"},"geometry":{"type":"Polygon","coordinates":)" + q + "}}]}", true},
        {"features ripetuto", R"({"features":[],"features":[)" + paese_quadrato("AA", 0, 0, 1, 1) + "]}", true},
        {"coordinates prima di type", R"({"features":[{"properties":{"cc":"AA","nome_it":"A"},"geometry":{"coordinates":)" + q + R"(,"type":"Polygon"}}]})", true},
        {"type che non è testo", R"({"features":[{"properties":{"cc":"AA","nome_it":"A"},"geometry":{"type":5,"coordinates":)" + q + "}}]}", true},
        {"posizione con l'altitudine", documento({elemento("\"AA\"", "\"A\"", "Polygon", "[[[0,0,5],[4,0],[4,4],[0,4]]]")}), true},
        {"buco vuoto", documento({elemento("\"AA\"", "\"A\"", "Polygon", "[" + quadrato(0, 0, 4, 4) + ",[]]")}), true},
        {"buco con una posizione di testo", documento({elemento("\"AA\"", "\"A\"", "Polygon", "[" + quadrato(0, 0, 4, 4) + R"(,[[1,1],["x",2]]])")}), true},
    };
    cartella_temporanea t;
    const fs::path p = t.percorso / "f.gz";
    for (const caso& c : casi) {
        const testo_con_spazio testo(c.testo);
        EXPECT_FALSE(testo.rapida().has_value()) << c.nome;
        scrivi_byte(p, gzip(c.testo));
        if (c.valido) {
            EXPECT_TRUE(_carica_paesi_da(p).value().paesi == testo.completa()) << c.nome;
            continue;
        }
        EXPECT_THROW(testo.completa(), std::runtime_error) << c.nome;
        try {
            _carica_paesi_da(p);
            ADD_FAILURE() << c.nome << ": nessuna eccezione";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("non è JSON valido"), std::string::npos) << c.nome << ": " << e.what();
        }
    }
}

TEST(CachePaesi, FileMancanteRestaVuotoPerSempre) {
    cartella_temporanea t;
    const fs::path p = t.percorso / "paesi.geojson.gz";
    _carica_paesi_da_ora_in_poi(p);
    EXPECT_EQ(codice(trova_paese(0, 0)), "-");
    EXPECT_EQ(codice(trova_paese(0.5, 0.5)), "-");
    scrivi_byte(p, gzip(documento({paese_quadrato("AA", 0, 0, 1, 1)})));
    EXPECT_EQ(codice(trova_paese(0.5, 0.5)), "-") << "il file non va cercato di nuovo";
    _carica_paesi_da_ora_in_poi(_percorso_dati);
}

TEST(CachePaesi, FileDanneggiatoNonVaInCache) {
    cartella_temporanea t;
    const fs::path p = t.percorso / "paesi.geojson.gz";
    scrivi_byte(p, "non gzip");
    _carica_paesi_da_ora_in_poi(p);
    EXPECT_THROW(trova_paese(0.5, 0.5), std::runtime_error);
    EXPECT_THROW(trova_paese(NaN, NaN), std::runtime_error);
    scrivi_byte(p, gzip(documento({paese_quadrato("AA", 0, 0, 1, 1)})));
    EXPECT_EQ(codice(trova_paese(0.5, 0.5)), "AA") << "ogni ricerca rilegge il file";
    fs::remove(p);
    EXPECT_EQ(codice(trova_paese(0.5, 0.5)), "AA") << "ora è in cache";
    _carica_paesi_da_ora_in_poi(_percorso_dati);
}

TEST(CachePaesi, CartellaDelleRisorseAssolutaAccantoAllEseguibile) {
    EXPECT_TRUE(_cartella_script.is_absolute());
    EXPECT_EQ(_percorso_dati, _cartella_script / "dati" / "paesi_mondo.geojson.gz");
    // Nell'albero di compilazione i dati stanno accanto all'eseguibile di prova.
    EXPECT_EQ(fs::canonical(_cartella_script), fs::canonical("/proc/self/exe").parent_path());
    // Cambiare cartella di lavoro non cambia il file letto.
    cartella_temporanea t;
    const fs::path prima = fs::current_path();
    fs::current_path(t.percorso);
    _carica_paesi_da_ora_in_poi(_percorso_dati);
    const paese_trovato roma = trova_paese(41.9, 12.5);
    fs::current_path(prima);
    EXPECT_EQ(roma.cc, "IT");
    EXPECT_EQ(roma.nome, "Italia");
}

TEST(TrovaPaese, RegoleDelleDuePassate) {
    cartella_temporanea t;
    // A e B si sovrappongono in [4,5]x[0,5]; A ha un buco in [1,2]x[1,2].
    const std::string a_con_buco = elemento("\"AA\"", "\"Paese A\"", "Polygon",
                                            "[" + quadrato(0, 0, 5, 5) + "," + quadrato(1, 1, 2, 2) + "]");
    // Z viene prima: la sua scatola tiene (2, -0,005), il suo triangolo no (è a 0,48).
    const std::string z = elemento("\"ZZ\"", "\"Z\"", "Polygon", "[[[-1,0],[-0.001,4],[-1,4],[-1,0]]]");
    const dati_paesi ab = carica_testo(t, documento({a_con_buco, paese_quadrato("BB", 4, 0, 9, 5)}));
    const dati_paesi ba = carica_testo(t, documento({paese_quadrato("BB", 4, 0, 9, 5), a_con_buco}));
    const dati_paesi zab = carica_testo(t, documento({z, a_con_buco, paese_quadrato("BB", 4, 0, 9, 5)}));
    const dati_paesi vuoto = carica_testo(t, documento({}));
    struct caso { const char* nome; const dati_paesi& dati; double lat, lon; const char* atteso; };
    const caso casi[] = {
        {"dentro", ab, 3, 2, "AA"},
        {"dentro B", ab, 3, 8, "BB"},
        {"sovrapposti: vince il primo", ab, 3, 4.5, "AA"},
        {"sovrapposti, ordine inverso", ba, 3, 4.5, "BB"},
        {"in mezzo al buco, a 0,5 dai suoi lati", ab, 1.5, 1.5, "-"},
        {"nel buco, a 0,2 da un suo lato", ab, 1.5, 1.2, "AA"},
        {"nella scatola di Z, a 0,005 dal lato di A: vince A", zab, 2, -0.005, "AA"},
        {"dentro A dopo Z", zab, 2, 0.005, "AA"},
        {"oltre 0,3", ab, 2, 9.31, "-"},
        {"oltre 0,3 in diagonale", ab, 5.22, 9.22, "-"},
        {"latitudine NaN", ab, NaN, 2, "-"},
        {"longitudine NaN", ab, 2, NaN, "-"},
        {"infinito", ab, 2, INF, "-"},
        {"insieme vuoto", vuoto, 0, 0, "-"},
    };
    for (const caso& c : casi) EXPECT_EQ(cerca(c.dati, c.lat, c.lon), c.atteso) << c.nome;

    // Nel buco di A, la punta del triangolo di C (a 0,29) è più vicina dei lati
    // del buco (a 0,5): vince C, qualunque sia l'ordine.
    const std::string c = elemento("\"CC\"", "\"C\"", "Polygon", "[[[1.2,1.2],[30,1.2],[30,1.8],[1.2,1.2]]]");
    EXPECT_EQ(cerca(carica_testo(t, documento({c, a_con_buco})), 1.5, 1.5), "CC");
    EXPECT_EQ(cerca(carica_testo(t, documento({a_con_buco, c})), 1.5, 1.5), "CC");
}

TEST(TrovaPaese, VicinanzaAlleScatole) {
    cartella_temporanea t;
    // A a 0,2 a ovest del punto (0, 0), B a 0,1 a est; C e D alla stessa distanza.
    const std::string a = paese_quadrato("AA", -1.2, -1, -0.2, 1);
    const std::string b = paese_quadrato("BB", 0.1, -1, 1.1, 1);
    for (const auto& d : {carica_testo(t, documento({a, b})), carica_testo(t, documento({b, a}))}) {
        EXPECT_EQ(cerca(d, 0, 0), "BB");
    }
    // 0.25 is exact in binary and survives the six decimals, so the two distances are truly equal
    // and the tie goes to the first country.
    const std::string c = paese_quadrato("CC", -1.25, -1, -0.25, 1);
    const std::string dd = paese_quadrato("DD", 0.25, -1, 1.25, 1);
    EXPECT_EQ(cerca(carica_testo(t, documento({c, dd})), 0, 0), "CC");
    EXPECT_EQ(cerca(carica_testo(t, documento({dd, c})), 0, 0), "DD");
    // Stesso paese: vale il primo poligono alla distanza minima, poi un paese successivo non lo sostituisce.
    // La distanza uguale alla soglia passa; appena sopra no.
    const dati_paesi g = carica_testo(t, documento({paese_quadrato("GG", -1, -1, 0, 1)}));
    EXPECT_EQ(cerca(g, 0.5, 0.3), "GG");
    // nextafter gives the first double above 0.3, the smallest excess that can be told apart: the
    // limit is included and nothing beyond it.
    EXPECT_EQ(cerca(g, 0.5, std::nextafter(0.3, 1.0)), "-");
    const dati_paesi e = carica_testo(t, documento({
        elemento("\"EE\"", "\"E\"", "MultiPolygon", "[[" + quadrato(5, 0, 6, 1) + "],[" + quadrato(-1, 0.25, 0, 1) + "]]"),
        paese_quadrato("FF", 0.25, 0.25, 1, 1)}));
    // The nearest part of EE is its second square, whose lower side is at 0.25; the corner of FF
    // is at (0.25, 0.25), about 0.354 away.
    EXPECT_EQ(cerca(e, 0, 0), "EE");
    // Soglie diverse da quella consueta, anche fuori dal raggio dell'indice.
    EXPECT_EQ(cerca(e, 0, 0, 0.2), "-");
    // From longitude 3 and latitude 10, the first square of EE and the one of FF are both 2 across
    // and 9 down, about 9.22 away, so the tie again goes to the earlier country.
    EXPECT_EQ(cerca(e, 10, 3, 10), "EE");
    EXPECT_EQ(cerca(e, 10, 3, NaN), "-");
}

// La vicinanza misura fino al lato più vicino, non alla scatola: un golfo
// grande dentro la scatola di un paese resta mare.
TEST(TrovaPaese, VicinanzaAiLati) {
    cartella_temporanea t;
    // U: un golfo largo 4 fra x = 3 e x = 7, aperto verso nord; il lato sud ha
    // più posizioni allineate, cioè più lati orizzontali di seguito.
    const std::vector<posizione> vertici{{0, 0}, {2, 0}, {5, 0}, {10, 0}, {10, 10}, {7, 10},
                                         {7, 3},  {3, 3}, {3, 10}, {0, 10}, {0, 0}};
    // La stessa U con ogni lato diviso in otto: abbastanza posizioni perché la
    // passata di vicinanza la percorra per celle (le coordinate restano esatte).
    const auto testo = [](const posizione& p) { return "[" + std::to_string(p[0]) + "," + std::to_string(p[1]) + "]"; };
    std::string u_rada = testo(vertici[0]), u_fitta = testo(vertici[0]);
    for (std::size_t i = 1; i < vertici.size(); ++i) {
        u_rada += "," + testo(vertici[i]);
        const posizione &a = vertici[i - 1], &b = vertici[i];
        for (int j = 1; j <= 8; ++j) u_fitta += "," + testo({a[0] + (b[0] - a[0]) * j / 8, a[1] + (b[1] - a[1]) * j / 8});
    }
    // Un'isola nel golfo, vicina alla sponda est.
    const std::string v = paese_quadrato("VV", 6, 7.5, 6.5, 8.5);
    for (const std::string* contorno : {&u_rada, &u_fitta}) {
        const std::string u = elemento("\"UU\"", "\"U\"", "Polygon", "[[" + *contorno + "]]");
        const dati_paesi solo_u = carica_testo(t, documento({u}));
        const dati_paesi uv = carica_testo(t, documento({u, v}));
        const dati_paesi vu = carica_testo(t, documento({v, u}));
        const bool a_celle = !solo_u.indice.poligoni[0].celle[0].voci.empty();
        EXPECT_EQ(a_celle, contorno == &u_fitta) << solo_u.paesi[0].poligoni[0].anelli[0].posizioni.size();
        struct caso { const char* nome; const dati_paesi& dati; double lat, lon; const char* atteso; };
        const caso casi[] = {
            {"in mezzo al golfo, nella scatola, a 2 dai lati", solo_u, 8, 5, "-"},
            {"appena dentro il golfo, a 0,2 dalla sponda", solo_u, 8, 6.8, "UU"},
            {"oltre la soglia dalla sponda", solo_u, 8, 6.69, "-"},
            {"a nord delle punte della U, sopra un lato orizzontale", solo_u, 10.2, 1.5, "UU"},
            {"a sud, sopra un lato orizzontale fra altri orizzontali", solo_u, -0.25, 3.5, "UU"},
            {"isola a 0,15, sponda a 0,35", uv, 8, 6.65, "VV"},
            {"isola a 0,15, sponda a 0,35, ordine inverso", vu, 8, 6.65, "VV"},
            {"sponda a 0,15, isola a 0,35", uv, 8, 6.85, "UU"},
            {"sponda a 0,15, isola a 0,35, ordine inverso", vu, 8, 6.85, "UU"},
            {"fra isola e sponda, alla stessa distanza: vince il primo", uv, 8, 6.75, "UU"},
            {"fra isola e sponda, alla stessa distanza, ordine inverso", vu, 8, 6.75, "VV"},
        };
        for (const caso& c : casi)
            EXPECT_EQ(cerca(c.dati, c.lat, c.lon), c.atteso) << c.nome << (a_celle ? ", a celle" : "");

        const std::vector<anello>& anelli = solo_u.paesi[0].poligoni[0].anelli;
        EXPECT_DOUBLE_EQ(_distanza_dal_poligono(5, 8, anelli), 2.0);
        EXPECT_DOUBLE_EQ(_distanza_dal_poligono(11, 11, anelli), std::sqrt(2.0)) << "dal vertice";
        const poligono& p = solo_u.paesi[0].poligoni[0];
        const poligono_indicizzato& pi = solo_u.indice.poligoni[0];
        EXPECT_GT(_distanza_dal_poligono_a_celle(5, 8, p, pi, 0.3), 0.3) << "oltre il raggio";
        EXPECT_DOUBLE_EQ(_distanza_dal_poligono_a_celle(5, 8, p, pi, 3), 2.0);
        EXPECT_DOUBLE_EQ(_distanza_dal_poligono_a_celle(-0.1, -0.2, p, pi, 0.3), std::hypot(0.1, 0.2)) << "fuori";
    }
    EXPECT_DOUBLE_EQ(_distanza_dal_lato(1, 1, 0, 0, 0, 0), std::sqrt(2.0)) << "lato di lunghezza zero";
}

TEST(ProvaDelRaggio, QuadratoEAnelliParticolari) {
    cartella_temporanea t;
    const dati_paesi d = carica_testo(t, documento({
        elemento("\"AA\"", "\"A\"", "Polygon", "[[[0,0],[10,0],[10,10],[0,10]]]"),  // senza chiusura
        paese_quadrato("BB", 0, 0, 10, 10),                                       // con la chiusura
    }));
    struct caso { double x, y; bool dentro; };
    // The square is half-open: the left and bottom sides count as inside, the right and top ones
    // as outside, so a point on a side shared by two adjacent squares belongs to one of them.
    const caso casi[] = {
        {5, 5, true},   {0, 5, true},    {5, 0, true},    {0, 0, true},
        {10, 5, false}, {5, 10, false},  {10, 10, false}, {10, 0, false}, {0, 10, false},
        {-1e-9, 5, false}, {5, -1e-9, false}, {9.999999, 9.999999, true}, {NaN, 5, false}, {5, NaN, false},
    };
    for (const paese_confini& p : d.paesi) {
        const anello& a = p.poligoni[0].anelli[0];
        // The subtraction gives the country's position in the vector. It also works as an index
        // into indice.poligoni because here each country has one polygon.
        const fasce_anello& f = d.indice.poligoni[&p - d.paesi.data()].fasce[0];
        for (const caso& c : casi) {
            EXPECT_EQ(_punto_in_anello(c.x, c.y, a), c.dentro) << *p.cc << " " << c.x << ", " << c.y;
            EXPECT_EQ(_punto_in_anello_a_fasce(c.x, c.y, a, f), c.dentro) << *p.cc << " " << c.x << ", " << c.y;
        }
    }
    // Sul lato obliquo xin vale 5.5375 nell'ordine
    // (x2 - x1) * (y - y1) / (y2 - y1) + x1 (come in x1 + (y - y1) * (x2 - x1) / (y2 - y1));
    // raggruppando (y - y1) / (y2 - y1) si ottiene 5.5375000000000005.
    const anello triangolo{{{1.5, 0}, {7.2, 2.4}, {1.5, 2.4}}, ""};
    // The test is strict: a point exactly on xin is outside, so a last-bit difference in xin flips
    // the answer. This pins the order of the operations.
    EXPECT_FALSE(_punto_in_anello(5.5375, 1.7, triangolo));
    EXPECT_TRUE(_punto_in_anello(5.53749, 1.7, triangolo));
    const dati_paesi tri = carica_testo(t, documento({elemento("\"TT\"", "\"T\"", "Polygon", "[[[1.5,0],[7.2,2.4],[1.5,2.4]]]")}));
    EXPECT_FALSE(_punto_in_anello_a_fasce(5.5375, 1.7, tri.paesi[0].poligoni[0].anelli[0], tri.indice.poligoni[0].fasce[0]));
    EXPECT_FALSE(_punto_in_anello(3, 4, anello{{{3, 4}}, ""})) << "un anello di una posizione";
    EXPECT_THROW(_punto_in_anello(3, 4, anello{}), std::runtime_error);
    // A non-empty text in the second field marks a defective ring and raises the error even though
    // these three positions are valid.
    EXPECT_THROW(_punto_in_anello(3, 4, anello{{{0, 0}, {1, 0}, {0, 1}}, "difetto"}), std::runtime_error);
    // Polygon: il primo buco che contiene il punto chiude la prova.
    const std::vector<anello> con_buco{d.paesi[0].poligoni[0].anelli[0], anello{{{2, 2}, {4, 2}, {4, 4}, {2, 4}}, ""},
                                       anello{}};
    EXPECT_TRUE(_punto_in_poligono(1, 1, {con_buco[0]}));
    // The hole from 2 to 4 contains (3, 3) and ends the test before the empty third ring, which
    // would throw.
    EXPECT_FALSE(_punto_in_poligono(3, 3, con_buco));
    EXPECT_THROW(_punto_in_poligono(1, 1, con_buco), std::runtime_error) << "il buco vuoto viene incontrato";
    EXPECT_FALSE(_punto_in_poligono(20, 1, con_buco)) << "fuori dal contorno i buchi non contano";
}

TEST(DistanzaDaScatola, CasiTipici) {
    const scatola b{0, 0, 1, 2};
    struct caso { double lon, lat, d; };
    // The argument order is longitude then latitude, the reverse of the searches. Off a corner the
    // distance is Euclidean: from (4, 6) to the corner (1, 2) it is 3 across and 4 down, hence 5.
    const caso casi[] = {{0.5, 1, 0}, {0, 0, 0}, {1, 2, 0}, {1.3, 1, 0.3}, {-3, -4, 5}, {4, 6, 5}, {0.5, -0.25, 0.25}};
    for (const caso& c : casi) EXPECT_DOUBLE_EQ(_distanza_da_bbox(c.lon, c.lat, b), c.d) << c.lon << ", " << c.lat;
    // NaN has to come through and not be clamped to 0, which would make an unknown position look
    // inside the box.
    EXPECT_TRUE(std::isnan(_distanza_da_bbox(NaN, 1, b)));
    EXPECT_TRUE(std::isnan(_distanza_da_bbox(0.5, NaN, b)));
}

TEST(Bandiera, CodiciETestiNonValidi) {
    struct caso { std::optional<std::string_view> codice; std::string bandiera; };
    // Each letter becomes a four-byte regional indicator, A ending in A6 and Z in BF; lower case
    // gives the same flag. "@[" and "`{" are the characters just outside A-Z and a-z, and
    // "\xC3\xA9" is two bytes long like a code but holds no letters.
    const caso casi[] = {
        {"IT", "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9"}, {"it", "\xF0\x9F\x87\xAE\xF0\x9F\x87\xB9"},
        {"aZ", "\xF0\x9F\x87\xA6\xF0\x9F\x87\xBF"}, {"I", ""}, {"ITA", ""}, {"", ""}, {std::nullopt, ""},
        {"I1", ""}, {"1T", ""}, {"I ", ""}, {"\xC3\xA9", ""}, {"@[", ""}, {"`{", ""},
    };
    for (const caso& c : casi) EXPECT_EQ(bandiera_emoji(c.codice), c.bandiera) << c.codice.value_or("(assente)");
}

// Anelli e coordinate che un file vero non ha: l'indice si adatta (o si spegne)
// e risponde sempre come le due passate lineari.
TEST(TrovaPaese, IndiceSuDatiInsoliti) {
    cartella_temporanea t;
    std::string zigzag = "[[0,0]";  // 2000 lati che attraversano tutte le fasce
    // Odd vertices are at y = 1 and even ones at y = 0, 0.005 apart, so the ring resembles a comb,
    // with 2002 positions once the two lower corners are added.
    for (int i = 1; i < 2000; ++i) zigzag += ",[" + std::to_string(i * 0.005) + "," + (i % 2 ? "1" : "0") + "]";
    zigzag += ",[10,-1],[0,-1]]";
    const std::string enorme = paese_quadrato("EE", -1e6, -1e6, 1e6, -5e5);
    const std::string lontano = paese_quadrato("LL", 1e300, 0, 1.5e300, 1);
    const dati_paesi casi[] = {
        carica_testo(t, documento({elemento("\"ZZ\"", "\"Z\"", "Polygon", "[" + zigzag + "]")})),
        carica_testo(t, documento({paese_quadrato("AA", 0, 0, 1, 1), enorme})),
        carica_testo(t, documento({paese_quadrato("AA", 0, 0, 1, 1), lontano})),
    };
    EXPECT_TRUE(casi[0].indice.attivo);
    // A side is repeated in each band it crosses, and these teeth cross all the bands between 0
    // and 1. The bound, 16 * 2002 + 64 = 32096, keeps the index from growing with sides times
    // bands.
    EXPECT_LT(casi[0].indice.poligoni[0].fasce[0].lati.size(), 16u * 2002 + 64);
    EXPECT_TRUE(casi[1].indice.attivo);
    // At 1e300 the index switches itself off and the search has to work without it; the box
    // reaching 1e6 is large but still keeps it on.
    EXPECT_FALSE(casi[2].indice.attivo);
    std::mt19937_64 caso(3);
    std::uniform_real_distribution<double> u(-1.5, 11.5);
    for (const dati_paesi& d : casi) {
        // Dividing by 5 keeps latitudes between -0.3 and 2.3, round the shapes, while longitudes
        // run from -1.5 to 11.5. cerca itself does the comparison, so its result is ignored.
        for (int i = 0; i < 3000; ++i) cerca(d, u(caso) / 5, u(caso));
        cerca(d, -7e5, 3e5);
        cerca(d, 0.5, 1.2e300);
    }
    // Sotto un dente si è dentro, sopra una valle fuori, con e senza fasce.
    const poligono& z = casi[0].paesi[0].poligoni[0];
    for (int i = 2; i < 1998; ++i) {
        const double x = 0.005 * i;  // denti (y = 1) ai multipli dispari, valli (y = 0) ai pari
        EXPECT_EQ(_punto_in_poligono(x, 0.5, z.anelli), i % 2 == 1) << x;
        EXPECT_EQ(_punto_in_poligono_a_fasce(x, 0.5, z, casi[0].indice.poligoni[0]), i % 2 == 1) << x;
    }
}

// Il file vero: luoghi noti, coste e territori, e l'indice confrontato con le
// due passate lineari su molti punti.
class ConfiniVeri : public testing::Test {
protected:
    static void SetUpTestSuite() { dati_ = new dati_paesi(_carica_paesi_da(_percorso_dati).value()); }
    static void TearDownTestSuite() { delete dati_; }
    static const dati_paesi* dati_;
};
const dati_paesi* ConfiniVeri::dati_ = nullptr;

TEST_F(ConfiniVeri, LuoghiNoti) {
    struct caso { const char* luogo; double lat, lon; const char* cc; };
    const caso casi[] = {
        {"Roma", 41.9028, 12.4964, "IT"},        {"Città del Vaticano", 41.9029, 12.4534, "VA"},
        {"San Marino", 43.9424, 12.4578, "SM"},  {"Reykjavik", 64.1466, -21.9426, "IS"},
        {"Doha", 25.2854, 51.5310, "QA"},        {"Saint-Denis, Riunione", -20.8823, 55.4504, "RE"},
        {"Nuuk", 64.1814, -51.6941, "GL"},       {"Londra", 51.5072, -0.1276, "GB"},
        {"Edimburgo", 55.9533, -3.1883, "GB"},   {"Anchorage", 61.2181, -149.9003, "US"},
        {"Honolulu", 21.3069, -157.8583, "US"},  {"Ceuta", 35.8894, -5.3213, "ES"},
        {"Melilla", 35.2923, -2.9381, "ES"},
        {"Pristina", 42.6629, 21.1655, "XK"},    {"Hong Kong", 22.3193, 114.1694, "HK"},
        {"Suva", -18.1248, 178.4501, "FJ"},      {"Anadyr", 64.7337, 177.4968, "RU"},
        {"Pacifico meridionale", -45, -120, "-"},
        // Il mare non è di nessuno, anche dentro la scatola di un paese; i
        // laghi sono del loro paese, le acque vicine alla riva della costa.
        {"Mar Tirreno", 40.0, 12.0, "-"},        {"Mare del Nord", 54.0, 3.0, "-"},
        {"fra le Baleari e l'Algeria", 39.0, 5.0, "-"}, {"Mar Adriatico", 43.0, 15.0, "-"},
        {"Baia di Hudson", 60.0, -85.0, "-"},    {"Golfo del Messico", 25.0, -90.0, "-"},
        {"Mar Caspio", 42.0, 50.8, "-"},         {"Mar Nero", 43.3, 34.0, "-"},
        {"Lago di Garda", 45.62, 10.68, "IT"},   {"Lago Michigan", 44.0, -87.0, "US"},
        {"Bajkal", 53.5, 108.0, "RU"},           {"Lago Vittoria, parte ugandese", 0.0, 32.8, "UG"},
        {"Lago di Ginevra, parte svizzera", 46.49, 6.6, "CH"},
        {"Golfo di Napoli", 40.75, 14.2, "IT"},  {"al largo di Nizza", 43.66, 7.28, "FR"},
        // Territori sopra il loro paese nei confini di terra.
        {"Caienna", 4.9224, -52.3135, "GF"},     {"Pago Pago", -14.2756, -170.7020, "AS"},
        {"Saipan", 15.1850, 145.7467, "MP"},     {"Macao", 22.1987, 113.5439, "MO"},
        {"Norfolk", -29.0550, 167.9590, "NF"},   {"Isole Cocos", -12.1880, 96.8290, "CC"},
        // Aree contese.
        {"Simferopoli", 44.9521, 34.1024, "UA"}, {"Sebastopoli", 44.6166, 33.5254, "UA"},
        {"Kerč", 45.3568, 36.4754, "UA"},        {"Donec'k", 48.0159, 37.8029, "UA"},
        {"Laayoune", 27.1536, -13.2033, "EH"},   {"Dakhla", 23.6848, -15.9580, "EH"},
        {"Rabat", 34.0209, -6.8416, "MA"},       {"Ramallah", 31.9038, 35.2034, "PS"},
        {"Gaza", 31.5017, 34.4668, "PS"},        {"Gerusalemme, città vecchia", 31.7767, 35.2345, "PS"},
        {"Gerusalemme, Knesset", 31.7767, 35.2054, "IL"}, {"Tel Aviv", 32.0853, 34.7818, "IL"},
        {"Katzrin", 32.9920, 35.6910, "SY"},     {"Majdal Shams", 33.2703, 35.7716, "SY"},
        {"Tiberiade", 32.7940, 35.5300, "IL"},   {"Kyrenia", 35.3417, 33.3167, "CY"},
        {"Famagosta", 35.1174, 33.9414, "CY"},   {"Sukhumi", 43.0015, 41.0234, "GE"},
        {"Tskhinvali", 42.2276, 43.9686, "GE"},  {"Srinagar", 34.0837, 74.7973, "IN"},
        {"Muzaffarabad", 34.3700, 73.4711, "PK"}, {"Gilgit", 35.9208, 74.3144, "PK"},
        {"Taipei", 25.0330, 121.5654, "TW"},     {"Kinmen", 24.4360, 118.3180, "TW"},
        // Città gemelle a un chilometro l'una dall'altra.
        {"Tornio", 65.8481, 24.1466, "FI"},      {"Haparanda", 65.8355, 24.1368, "SE"},
        {"Nusaybin", 37.0703, 41.2147, "TR"},    {"Qamishli", 37.0522, 41.2317, "SY"},
        {"St. Stephen", 45.1804, -67.2953, "CA"}, {"Calais, Maine", 45.1845, -67.2778, "US"},
    };
    for (const caso& c : casi) EXPECT_EQ(cerca(*dati_, c.lat, c.lon), c.cc) << c.luogo;
    for (const paese_confini& p : dati_->paesi) {
        EXPECT_TRUE(p.cc && p.nome && !p.nome->empty()) << p.cc.value_or("?");
        EXPECT_EQ(bandiera_emoji(*p.cc).size(), 8u) << *p.cc;
    }
}

// Il file vero ha la forma consueta: lo serve la lettura rapida, con gli
// stessi record della lettura completa.
TEST_F(ConfiniVeri, LetturaRapidaComeQuellaCompleta) {
    std::ifstream file(_percorso_dati, std::ios::binary);
    const std::string testo = gunzip(std::string(std::istreambuf_iterator<char>(file), {}));
    ASSERT_GT(testo.size(), 1'000'000u);
    const testo_con_spazio t(testo);
    const std::optional<std::vector<paese_confini>> rapida = t.rapida();
    ASSERT_TRUE(rapida.has_value());
    EXPECT_TRUE(*rapida == t.completa());
    EXPECT_TRUE(*rapida == dati_->paesi);
}

TEST_F(ConfiniVeri, IndiceUgualeAllaRicercaLineare) {
    std::mt19937_64 caso(12345);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<std::pair<double, double>> punti;  // (lat, lon)
    // Uniformi sul globo e un po' oltre.
    for (int i = 0; i < 40000; ++i) punti.push_back({-95 + 190 * u(caso), -185 + 370 * u(caso)});
    // Su vertici e lati degli anelli e poco accanto: confini e coste.
    std::vector<const anello*> anelli;
    for (const paese_confini& p : dati_->paesi)
        for (const poligono& q : p.poligoni)
            for (const anello& a : q.anelli) anelli.push_back(&a);
    // In degrees: zero stays on the border, 1e-9 tries the rounding, 0.31 goes just past the 0.3
    // threshold, and the others lie between.
    const double scarti[] = {0.0, 1e-9, -1e-9, 1e-4, -1e-4, 0.005, -0.02, 0.1, -0.25, 0.31};
    while (punti.size() < 90000) {
        const anello& a = *anelli[caso() % anelli.size()];
        const std::size_t k = caso() % a.posizioni.size();
        // The modulo joins the last position to the first, so a ring without its closing point
        // still has its last side; with the closing point that side has zero length.
        const posizione p = a.posizioni[k], q = a.posizioni[(k + 1) % a.posizioni.size()];
        // About one time in three the vertex itself, one in three the midpoint, and one in three a
        // random place along the side.
        const double t = (caso() % 3 == 0) ? 0.0 : (caso() % 2 ? 0.5 : u(caso));
        // Positions are stored longitude first, so index 1 gives the latitude that opens the pair.
        // The offsets are drawn separately for the two axes.
        punti.push_back({p[1] + t * (q[1] - p[1]) + scarti[caso() % 10], p[0] + t * (q[0] - p[0]) + scarti[caso() % 10]});
    }
    // Sui bordi delle scatole, allargate e no, e a 0,3 esatti da esse.
    for (const poligono_indicizzato& pi : dati_->indice.poligoni) {
        const auto& b = pi.bbox;
        // A positive m moves outward and a negative one inward; for each, the points are the
        // middles of the four sides plus the south-west and north-east corners.
        for (const double m : {0.0, 0.01, -0.01, 0.3, -0.3}) {
            const double mezzo_x = (b[0] + b[2]) / 2, mezzo_y = (b[1] + b[3]) / 2;
            punti.push_back({mezzo_y, b[0] - m});
            punti.push_back({mezzo_y, b[2] + m});
            punti.push_back({b[1] - m, mezzo_x});
            punti.push_back({b[3] + m, mezzo_x});
            punti.push_back({b[1] - m, b[0] - m});
            punti.push_back({b[3] + m, b[2] + m});
        }
    }
    // NaN makes every ordering comparison false, and the infinities and 1e300 overflow an integer
    // conversion, so each value is tried as latitude, as longitude and as both.
    for (const double speciale : {NaN, INF, -INF, 0.0, -0.0, 1e300}) {
        punti.push_back({speciale, 10});
        punti.push_back({45, speciale});
        punti.push_back({speciale, speciale});
    }
    while (punti.size() < 110000) punti.push_back({-90 + 180 * u(caso), -180 + 360 * u(caso)});

    std::size_t diversi = 0, con_paese = 0;
    for (const auto& [lat, lon] : punti) {
        const paese_trovato a = _trova_paese_in(*dati_, lat, lon, 0.3);
        const paese_trovato b = _trova_paese_lineare(dati_->paesi, lat, lon, 0.3);
        if (a.cc != b.cc || a.nome != b.nome) {
            // At most ten mismatches are printed, but all are counted for the check after the
            // loop.
            if (++diversi <= 10) ADD_FAILURE() << lat << ", " << lon << ": " << codice(a) << " invece di " << codice(b);
        }
        con_paese += a.cc.has_value();
    }
    EXPECT_EQ(diversi, 0u);
    // If nearly all the points fell at sea, both searches would answer nothing and agree
    // trivially.
    EXPECT_GT(con_paese, punti.size() / 3) << "il campione deve toccare molti paesi";
    // Soglie più piccole passano anch'esse dall'indice.
    for (std::size_t i = 0; i < punti.size(); i += 50) {
        // One point in fifty is tried again at 0.05, where a country whose box is 0.1 away must no
        // longer be returned.
        const auto& [lat, lon] = punti[i];
        EXPECT_EQ(codice(_trova_paese_in(*dati_, lat, lon, 0.05)), codice(_trova_paese_lineare(dati_->paesi, lat, lon, 0.05)));
    }
}
