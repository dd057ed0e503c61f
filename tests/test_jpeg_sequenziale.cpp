// La decodifica ridotta nostra dei JPEG sequenziali: gli stessi pixel di
// libjpeg alla stessa scala (a meno dell'allargamento della crominanza e delle
// medie dei quarti), il rifiuto di ciò che non è comune e di ogni dato su cui
// libjpeg avviserebbe, e la stessa anteprima dalla memoria e dal file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "esame/miniature.hpp"
#include "jpeg_sequenziale.hpp"
#include "miniatura_jpeg.hpp"
#include "riduzione_lanczos.hpp"
#include "cartella_prova.hpp"
#include "foto_sintetiche.hpp"
#include "jpeg_di_libjpeg.hpp"
#include "jpeg_ritoccati.hpp"

using namespace globoscatti::esame;
using globoscatti::prova::comprimi_jpeg;
using globoscatti::prova::impostazioni_jpeg;
using globoscatti::prova::leggi_byte;
using globoscatti::prova::posizione_marcatore;
using globoscatti::prova::ritocca_jpeg;
using globoscatti::prova::ritocco_jpeg;

namespace {

// Gli errori di libjpeg tornano con un salto; gli avvisi si contano.
struct errori {
    jpeg_error_mgr base;
    std::jmp_buf salto;
    int avvisi = 0;
};

[[noreturn]] void esci(j_common_ptr c) { std::longjmp(reinterpret_cast<errori*>(c->err)->salto, 1); }

void conta(j_common_ptr c, int livello) {
    if (livello < 0) ++reinterpret_cast<errori*>(c->err)->avvisi;
}

// Un JPEG in memoria di cui libjpeg ha letto l'intestazione: i dati compressi
// cominciano dove si è fermato, come per la strada diretta.
struct letto {
    jpeg_decompress_struct d{};
    errori e;
    bool intestazione = false;

    explicit letto(const std::string& jpeg) {
        d.err = jpeg_std_error(&e.base);
        e.base.error_exit = esci;
        e.base.emit_message = conta;
        jpeg_create_decompress(&d);
        if (setjmp(e.salto)) return;
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
        intestazione = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK && e.avvisi == 0;
    }
    ~letto() { jpeg_destroy_decompress(&d); }
    letto(const letto&) = delete;
    letto& operator=(const letto&) = delete;
};

struct immagine {
    int larghezza = 0, altezza = 0;
    std::vector<std::uint8_t> rgbx;
};

// La decodifica di libjpeg a scala/8, come la fa la strada diretta quando la
// nostra rinuncia; falso se libjpeg fallisce o avvisa.
bool decodifica_libjpeg(letto& l, int scala, immagine& im) {
    jpeg_decompress_struct& d = l.d;
    if (!l.intestazione || setjmp(l.e.salto)) return false;
    d.scale_num = static_cast<unsigned>(scala);
    d.scale_denom = 8;
    d.out_color_space = JCS_EXT_RGBX;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    im.larghezza = static_cast<int>(d.output_width);
    im.altezza = static_cast<int>(d.output_height);
    im.rgbx.resize(static_cast<std::size_t>(im.larghezza) * im.altezza * CANALI_LANCZOS);
    while (d.output_scanline < d.output_height) {
        JSAMPROW r = &im.rgbx[static_cast<std::size_t>(d.output_scanline) * im.larghezza * CANALI_LANCZOS];
        jpeg_read_scanlines(&d, &r, 1);
    }
    jpeg_finish_decompress(&d);
    return l.e.avvisi == 0;
}

std::optional<immagine> di_libjpeg(const std::string& jpeg, int scala) {
    letto l(jpeg);
    immagine im;
    if (!decodifica_libjpeg(l, scala, im)) return std::nullopt;
    return im;
}

// Dove la decodifica nostra rifiuta il file ("intestazione", "prepara",
// "dati"), o "" se lo decodifica nei piani.
std::string decodifica_nostra(const std::string& jpeg, int scala, piani_jpeg& p) {
    letto l(jpeg);
    if (!l.intestazione) return "intestazione";
    if (!_prepara_sequenziale(l.d, scala, p)) return "prepara";
    if (!_decodifica_sequenziale(l.d.src->next_input_byte, l.d.src->bytes_in_buffer, p)) return "dati";
    return "";
}

// I piani portati in RGBX. La riduzione a parità di dimensioni non cambia i
// pixel: peso 1 al centro, 0 altrove.
immagine in_rgbx(const piani_jpeg& p) {
    riduzione_lanczos r;
    r.prepara(p.larghezza, p.altezza, p.larghezza, p.altezza);
    std::vector<std::uint8_t> riga;
    _riduci_piani(p, riga, r);
    return {p.larghezza, p.altezza, r.colonne()};
}

struct scarto {
    double psnr = 99;
    int massimo = 0;
};

// Sui soli canali RGB.
scarto confronta(const immagine& a, const immagine& b) {
    double somma = 0;
    scarto s;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.rgbx.size(); ++i) {
        if (i % CANALI_LANCZOS == 3) continue;
        const int d = std::abs(int(a.rgbx[i]) - int(b.rgbx[i]));
        somma += double(d) * d;
        s.massimo = std::max(s.massimo, d);
        ++n;
    }
    if (somma > 0) s.psnr = 10 * std::log10(255.0 * 255.0 * double(n) / somma);
    return s;
}

// Le medie dei blocchi (scala 1) o dei loro quarti (scala 2) di ogni
// componente, dai coefficienti che legge libjpeg, con la IDCT per definizione
// in doppia precisione: campione (x, y) del componente c in medie[c].
struct piano_atteso {
    int passo = 0;
    std::vector<int> campioni;
};

bool medie_dai_coefficienti(letto& l, int scala, std::vector<piano_atteso>& medie) {
    jpeg_decompress_struct& d = l.d;
    if (!l.intestazione || setjmp(l.e.salto)) return false;
    jvirt_barray_ptr* coefficienti = jpeg_read_coefficients(&d);
    double base[8][8];  // base[x][u]: C(u)/2 · cos((2x + 1)uπ/16)
    for (int x = 0; x < 8; ++x)
        for (int u = 0; u < 8; ++u)
            base[x][u] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * std::numbers::pi / 16);
    medie.resize(static_cast<std::size_t>(d.num_components));
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& ci = d.comp_info[c];
        piano_atteso& m = medie[static_cast<std::size_t>(c)];
        m.passo = static_cast<int>(ci.width_in_blocks) * scala;
        m.campioni.assign(static_cast<std::size_t>(m.passo) * ci.height_in_blocks * scala, 0);
        for (JDIMENSION by = 0; by < ci.height_in_blocks; ++by) {
            const JBLOCKARRAY riga = (*d.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&d),
                                                                  coefficienti[c], by, 1, FALSE);
            for (JDIMENSION bx = 0; bx < ci.width_in_blocks; ++bx) {
                const JCOEF* b = riga[0][bx];
                double somme[2][2] = {};
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        double f = 0;
                        for (int v = 0; v < 8; ++v)
                            for (int u = 0; u < 8; ++u)
                                f += base[x][u] * base[y][v] * b[v * 8 + u] * ci.quant_table->quantval[v * 8 + u];
                        somme[y * scala / 8][x * scala / 8] += f;
                    }
                // Le metà si arrotondano in su anche quando l'errore delle
                // somme le porta appena sotto.
                const double pixel = 64.0 / (scala * scala), quasi_mezzo = 0.5 + 1e-7;
                for (int qy = 0; qy < scala; ++qy)
                    for (int qx = 0; qx < scala; ++qx)
                        m.campioni[(by * scala + qy) * static_cast<std::size_t>(m.passo) + bx * scala + qx] =
                            std::clamp(static_cast<int>(std::floor(somme[qy][qx] / pixel + 128 + quasi_mezzo)), 0, 255);
            }
        }
    }
    jpeg_finish_decompress(&d);
    return l.e.avvisi == 0;
}

// I piani che libjpeg decodifica a grandezza piena, prima di allargarli e di
// convertirli in RGB.
bool piani_di_libjpeg(letto& l, piani_jpeg& p) {
    jpeg_decompress_struct& d = l.d;
    if (!l.intestazione || setjmp(l.e.salto)) return false;
    d.raw_data_out = TRUE;
    jpeg_start_decompress(&d);
    p.componenti = d.num_components;
    p.larghezza = static_cast<int>(d.output_width);
    p.altezza = static_cast<int>(d.output_height);
    const int righe_mcu = d.max_v_samp_factor * DCTSIZE;
    const int mcu_per_riga = static_cast<int>(d.MCUs_per_row), righe_di_mcu = static_cast<int>(d.total_iMCU_rows);
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& ci = d.comp_info[c];
        piani_jpeg::piano& q = p.piani[c];
        q.passo = (d.comps_in_scan == 1 ? static_cast<int>(ci.width_in_blocks) : mcu_per_riga * ci.h_samp_factor) *
                  DCTSIZE;
        q.larghezza = static_cast<int>(ci.downsampled_width);
        q.altezza = static_cast<int>(ci.downsampled_height);
        q.allarga_x = d.max_h_samp_factor / ci.h_samp_factor;
        q.allarga_y = d.max_v_samp_factor / ci.v_samp_factor;
        q.campioni.assign(static_cast<std::size_t>(q.passo) * righe_di_mcu * ci.v_samp_factor * DCTSIZE, 0);
    }
    JSAMPROW righe[3][4 * DCTSIZE];
    JSAMPARRAY componenti[3] = {righe[0], righe[1], righe[2]};
    while (d.output_scanline < d.output_height) {
        const int riga_mcu = static_cast<int>(d.output_scanline) / righe_mcu;
        for (int c = 0; c < d.num_components; ++c) {
            const int n = d.comp_info[c].v_samp_factor * DCTSIZE;
            for (int i = 0; i < n; ++i)
                righe[c][i] = &p.piani[c].campioni[static_cast<std::size_t>(riga_mcu * n + i) * p.piani[c].passo];
        }
        jpeg_read_raw_data(&d, componenti, static_cast<JDIMENSION>(righe_mcu));
    }
    jpeg_finish_decompress(&d);
    return l.e.avvisi == 0;
}

impostazioni_jpeg campionamento(int larghezza, int altezza, int h, int v) {
    impostazioni_jpeg o;
    o.larghezza = larghezza, o.altezza = altezza, o.h = h, o.v = v, o.qualita = 90;
    return o;
}

impostazioni_jpeg grigio(int larghezza, int altezza) {
    impostazioni_jpeg o;
    o.larghezza = larghezza, o.altezza = altezza, o.componenti = 1, o.qualita = 90;
    o.spazio = o.salvato = JCS_GRAYSCALE;
    return o;
}

template <typename F>
impostazioni_jpeg con(impostazioni_jpeg o, F cambia) {
    cambia(o);
    return o;
}

// I campionamenti comuni (e uno strano), con e senza riavvii, su dimensioni
// che non sono multipli dell'MCU, a qualità diverse e con tavole ottimizzate.
struct variante {
    const char* nome;
    impostazioni_jpeg o;
    bool allargata;  // un componente si allarga per arrivare all'immagine
};

const std::vector<variante>& varianti() {
    static const std::vector<variante> v = {
        {"4:4:4", campionamento(97, 61, 1, 1), false},
        {"4:2:2", campionamento(100, 67, 2, 1), true},
        {"4:2:0", campionamento(123, 77, 2, 2), true},
        {"4:4:0", campionamento(77, 100, 1, 2), true},
        {"crominanza più fitta della luminanza",
         con(campionamento(75, 53, 1, 1), [](auto& o) { o.h_altri = 2, o.v_altri = 2; }), true},
        {"grigio", grigio(90, 70), false},
        {"grigio 2×2", con(grigio(45, 33), [](auto& o) { o.h = o.v = 2; }), false},
        {"4:2:0 riavvio ogni 7 MCU", con(campionamento(122, 78, 2, 2), [](auto& o) { o.intervallo = 7; }), true},
        {"4:2:0 riavvio a ogni riga", con(campionamento(123, 77, 2, 2), [](auto& o) { o.righe_riavvio = 1; }), true},
        {"4:4:4 riavvio a ogni MCU", con(campionamento(97, 61, 1, 1), [](auto& o) { o.intervallo = 1; }), false},
        {"grigio riavvio ogni 5 blocchi", con(grigio(90, 70), [](auto& o) { o.intervallo = 5; }), false},
        {"4:2:0 1×37", campionamento(1, 37, 2, 2), true},
        {"4:2:0 41×1", campionamento(41, 1, 2, 2), true},
        {"4:2:0 321×1", campionamento(321, 1, 2, 2), true},
        {"4:2:2 17×9", campionamento(17, 9, 2, 1), true},
        {"4:4:0 1×1", campionamento(1, 1, 1, 2), true},
        {"4:2:0 qualità 98, tavole ottimizzate",
         con(campionamento(123, 77, 2, 2), [](auto& o) { o.qualita = 98, o.ottimizzato = true; }), true},
        {"4:2:0 qualità 30", con(campionamento(123, 77, 2, 2), [](auto& o) { o.qualita = 30; }), true},
        {"grigio qualità 100", con(grigio(90, 70), [](auto& o) { o.qualita = 100; }), false},
    };
    return v;
}

// Lo stesso JPEG riscritto progressivo, con gli stessi coefficienti.
bool riscrivi_progressivo(letto& l, std::string& uscita) {
    jpeg_decompress_struct& d = l.d;
    if (!l.intestazione || setjmp(l.e.salto)) return false;
    jvirt_barray_ptr* coefficienti = jpeg_read_coefficients(&d);
    uscita = globoscatti::prova::scrivi_jpeg([&](jpeg_compress_struct& c) {
        jpeg_copy_critical_parameters(&d, &c);
        jpeg_simple_progression(&c);
        jpeg_write_coefficients(&c, coefficienti);
    });
    jpeg_finish_decompress(&d);
    return true;
}

std::string progressivo(const std::string& jpeg) {
    letto l(jpeg);
    std::string uscita;
    if (!riscrivi_progressivo(l, uscita)) throw std::runtime_error("libjpeg non riscrive il JPEG");
    return uscita;
}

}  // namespace

// Le dimensioni e i pixel di libjpeg alla stessa scala. A 1/8 senza
// componenti allargati ogni pixel è la media del blocco come la calcola
// libjpeg, identica; a 2/8 i quarti vengono da medie esatte invece che dalla
// DCT ridotta. Dove un componente si allarga libjpeg lo decodifica più grande
// o lo ripete, noi lo allarghiamo col filtro a triangolo: solo vicini.
TEST(JpegSequenziale, PixelComeLibjpegAllaStessaScala) {
    for (const variante& c : varianti())
        for (const int scala : {1, 2}) {
            SCOPED_TRACE(std::string(c.nome) + " a " + std::to_string(scala) + "/8");
            const std::string jpeg = comprimi_jpeg(c.o);
            const std::optional<immagine> atteso = di_libjpeg(jpeg, scala);
            ASSERT_TRUE(atteso);
            piani_jpeg p;
            ASSERT_EQ(decodifica_nostra(jpeg, scala, p), "");
            const immagine fatto = in_rgbx(p);
            ASSERT_EQ(fatto.larghezza, atteso->larghezza);
            ASSERT_EQ(fatto.altezza, atteso->altezza);
            const scarto s = confronta(fatto, *atteso);
            if (c.allargata) {
                EXPECT_GE(s.psnr, 25.0);
                EXPECT_LE(s.massimo, 32);
            } else if (scala == 1) {
                EXPECT_EQ(s.massimo, 0);
            } else {
                EXPECT_GE(s.psnr, 55.0);
                EXPECT_LE(s.massimo, 2);
            }
        }
}

// Ogni campione dei piani è la media esatta del suo blocco o quarto di
// blocco, dai coefficienti decodificati da libjpeg: esatta a 1/8, a meno di
// un arrotondamento a 2/8 (le nostre somme sono in singola precisione).
TEST(JpegSequenziale, PianiDaiCoefficientiDiLibjpeg) {
    for (const variante& c : varianti())
        for (const int scala : {1, 2}) {
            SCOPED_TRACE(std::string(c.nome) + " a " + std::to_string(scala) + "/8");
            const std::string jpeg = comprimi_jpeg(c.o);
            std::vector<piano_atteso> medie;
            {
                letto l(jpeg);
                ASSERT_TRUE(medie_dai_coefficienti(l, scala, medie));
            }
            piani_jpeg p;
            ASSERT_EQ(decodifica_nostra(jpeg, scala, p), "");
            ASSERT_EQ(static_cast<int>(medie.size()), p.componenti);
            int massimo = 0, diversi = 0, campioni = 0;
            for (int k = 0; k < p.componenti; ++k) {
                const piani_jpeg::piano& q = p.piani[k];
                for (int y = 0; y < q.altezza; ++y)
                    for (int x = 0; x < q.larghezza; ++x) {
                        const int d = std::abs(q.campioni[static_cast<std::size_t>(y) * q.passo + x] -
                                               medie[k].campioni[static_cast<std::size_t>(y) * medie[k].passo + x]);
                        massimo = std::max(massimo, d);
                        diversi += d != 0;
                        ++campioni;
                    }
            }
            EXPECT_LE(massimo, scala - 1);
            EXPECT_LE(diversi, campioni / 100);
        }
}

// Dai piani che libjpeg decodifica a grandezza piena, l'allargamento col
// filtro a triangolo e la conversione in RGB danno i suoi stessi pixel. Solo
// un componente largo al più 2 campioni libjpeg lo allarga ripetendoli.
TEST(JpegSequenziale, AllargamentoEColoriComeLibjpeg) {
    for (const variante& c : varianti()) {
        SCOPED_TRACE(c.nome);
        const std::string jpeg = comprimi_jpeg(c.o);
        piani_jpeg p;
        {
            letto l(jpeg);
            ASSERT_TRUE(piani_di_libjpeg(l, p));
        }
        const std::optional<immagine> atteso = di_libjpeg(jpeg, 8);
        ASSERT_TRUE(atteso);
        const scarto s = confronta(in_rgbx(p), *atteso);
        bool ripetuto = false;
        for (int k = 0; k < p.componenti; ++k) ripetuto |= p.piani[k].allarga_x == 2 && p.piani[k].larghezza <= 2;
        if (ripetuto)
            EXPECT_GE(s.psnr, 35.0);
        else
            EXPECT_EQ(s.massimo, 0);
    }
}

// Ciò che non è comune si rifiuta prima di leggere i dati, e lo decodifica
// libjpeg: altre scansioni, altre scale, un componente da allargare di 4, e
// tavole di Huffman che libjpeg stesso rifiuterebbe.
TEST(JpegSequenziale, RifiutaCioCheNonEComune) {
    const impostazioni_jpeg comune = campionamento(96, 80, 2, 2);
    const std::string buono = comprimi_jpeg(comune);
    piani_jpeg p;
    ASSERT_EQ(decodifica_nostra(buono, 2, p), "");

    // Nella prima tavola DC (quella di libjpeg per la luminanza, 12 simboli
    // da 2 a 9 bit) sei codici da 3 bit, l'ultimo tutto di 1, e nessuno da 9;
    // oppure un simbolo DC oltre 15.
    const std::size_t dht = posizione_marcatore(buono, 0xC4);
    ASSERT_EQ(buono[dht + 4], 0x00);
    ASSERT_EQ(buono[dht + 5 + 2], 5);
    ASSERT_EQ(buono[dht + 5 + 8], 1);
    std::string codice_di_uni = buono;
    codice_di_uni[dht + 5 + 2] = 6;
    codice_di_uni[dht + 5 + 8] = 0;
    std::string dc_oltre_15 = buono;
    dc_oltre_15[dht + 5 + 16 + 11] = 16;

    const struct {
        const char* nome;
        std::string jpeg;
        int scala;
        bool libjpeg_rifiuta;
    } casi[] = {
        {"progressivo", comprimi_jpeg(con(comune, [](auto& o) { o.progressivo = true; })), 2, false},
        {"codifica aritmetica", comprimi_jpeg(con(comune, [](auto& o) { o.aritmetico = true; })), 2, false},
        {"scala 3/8", buono, 3, false},
        {"scala 4/8", buono, 4, false},
        {"4:1:1", comprimi_jpeg(con(comune, [](auto& o) { o.h = 4, o.v = 1; })), 2, false},
        {"una scansione per componente", comprimi_jpeg(con(comune, [](auto& o) { o.scansioni_separate = true; })), 1,
         false},
        {"tavola con un codice di soli 1", codice_di_uni, 2, true},
        {"simbolo DC oltre 15", dc_oltre_15, 2, true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        piani_jpeg q;
        EXPECT_EQ(decodifica_nostra(c.jpeg, c.scala, q), "prepara");
        EXPECT_EQ(!di_libjpeg(c.jpeg, c.scala), c.libjpeg_rifiuta);
    }
}

// I dati compressi di un file che non è integro si rifiutano: libjpeg lì
// avvisa o fallisce, e allora la strada diretta rinuncia.
TEST(JpegSequenziale, RifiutaIDatiSuCuiLibjpegAvvisa) {
    const std::string buono = comprimi_jpeg(con(campionamento(96, 80, 2, 2), [](auto& o) { o.intervallo = 4; }));
    piani_jpeg p;
    ASSERT_EQ(decodifica_nostra(buono, 2, p), "");
    const std::size_t sos = posizione_marcatore(buono, 0xDA);
    const std::size_t riavvio = buono.find("\xFF\xD0", sos);
    const std::size_t secondo = buono.find("\xFF\xD1", riavvio);
    ASSERT_NE(secondo, std::string::npos);
    const std::size_t fine = buono.size() - 2;

    std::string numero_sbagliato = buono;
    numero_sbagliato[riavvio + 1] = '\xD1';
    std::string senza_riavvio = buono;
    senza_riavvio.erase(riavvio, 2);
    std::string un_byte_estraneo = buono;
    un_byte_estraneo.insert(fine, "\x5A");
    std::string byte_estranei = buono;
    byte_estranei.insert(fine, std::string(16, '\x5A'));
    // Dopo il primo riavvio solo bit a 1 (0xFF seguito dallo 0 di riempimento):
    // nessun codice DC di libjpeg è fatto di soli 1.
    std::string codice_inesistente = buono;
    const std::size_t uni = 40;
    ASSERT_LT(riavvio + 2 + uni, secondo);
    for (std::size_t i = 0; i < uni; i += 2) codice_inesistente.replace(riavvio + 2 + i, 2, "\xFF\x00", 2);

    const struct {
        const char* nome;
        std::string jpeg;
        bool libjpeg_avvisa;
    } casi[] = {
        {"tagliato a metà dei dati", buono.substr(0, (sos + buono.size()) / 2), true},
        {"senza EOI", ritocca_jpeg(buono, ritocco_jpeg::SENZA_EOI), true},
        {"byte estranei prima di EOI", byte_estranei, true},
        // Questo libjpeg lo prende fra i bit già letti e non lo vede.
        {"un byte estraneo prima di EOI", un_byte_estraneo, false},
        {"riavvio col numero sbagliato", numero_sbagliato, true},
        {"riavvio mancante", senza_riavvio, true},
        {"codice di Huffman inesistente", codice_inesistente, true},
    };
    for (const auto& c : casi) {
        SCOPED_TRACE(c.nome);
        piani_jpeg q;
        EXPECT_EQ(decodifica_nostra(c.jpeg, 2, q), "dati");
        EXPECT_EQ(!di_libjpeg(c.jpeg, 2), c.libjpeg_avvisa);
    }
}

// La strada diretta intera su foto vere: dalla memoria e dal file mappato la
// stessa anteprima, ed è la nostra decodifica che la dà: la stessa foto
// riscritta progressiva senza perdite (stessi coefficienti) la decodifica
// libjpeg, e l'anteprima cambia. Una foto si decodifica a 2/8, l'altra a 1/8.
TEST(JpegSequenziale, AnteprimaUgualeDallaMemoriaEDalFile) {
    const globoscatti::prova::cartella_prova cartella{"globoscatti_jpeg_sequenziale"};
    const struct {
        int w, h, scala;
    } foto_vere[] = {{1600, 1200, 2}, {4000, 3000, 1}};
    for (const auto& [w, h, scala] : foto_vere) {
        SCOPED_TRACE(std::to_string(w) + "×" + std::to_string(h));
        const auto [lw, lh] = _dimensioni_miniatura(w, h, LATO_MINIATURA);
        ASSERT_EQ(_scala_dct(w, h, lw, lh, MARGINE_LANCZOS), scala);
        globoscatti::strumenti::opzioni_foto o;
        o.larghezza = w, o.altezza = h, o.simile_a_foto = true, o.qualita_jpeg = 85;
        const std::filesystem::path foto = cartella / "foto.jpg";
        globoscatti::strumenti::scrivi_foto(foto, o);
        const std::string dati = leggi_byte(foto);
        {
            jpeg_diretto j(dati);
            ASSERT_TRUE(j.semplice());
            ASSERT_TRUE(j.crominanza_ridotta());
        }
        const std::optional<std::string> da_memoria = _miniatura_jpeg_diretta(dati, 1, LATO_MINIATURA);
        ASSERT_TRUE(da_memoria);
        const file_foto file(foto);
        jpeg_diretto dal_file(file);
        ASSERT_TRUE(dal_file.semplice());
        EXPECT_EQ(dal_file.miniatura(1, LATO_MINIATURA), da_memoria);
        const std::optional<std::string> di_libjpeg = _miniatura_jpeg_diretta(progressivo(dati), 1, LATO_MINIATURA);
        ASSERT_TRUE(di_libjpeg);
        EXPECT_NE(*di_libjpeg, *da_memoria);
    }
}
