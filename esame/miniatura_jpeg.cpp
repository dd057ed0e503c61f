#include "miniatura_jpeg.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jpeglib.h>

#include "esame/miniature.hpp"
#include "riduzione_lanczos.hpp"

namespace globoscatti::esame {

namespace {

// Gli errori di libjpeg tornano con un salto al punto di partenza; gli avvisi
// (dati corrotti, file tagliato, byte estranei) si contano e fanno rinunciare.
struct errori_jpeg {
    jpeg_error_mgr base;
    std::jmp_buf salto;
    int avvisi;
};

[[noreturn]] void esci(j_common_ptr c) { std::longjmp(reinterpret_cast<errori_jpeg*>(c->err)->salto, 1); }

void messaggio(j_common_ptr c, int livello) {
    if (livello < 0) ++reinterpret_cast<errori_jpeg*>(c->err)->avvisi;
}

void prepara_errori(errori_jpeg& e) {
    jpeg_std_error(&e.base);
    e.base.error_exit = esci;
    e.base.emit_message = messaggio;
    e.avvisi = 0;
}

// Tutto ciò che resta al thread da un file all'altro. Anche ciò che libjpeg
// scrive durante un salto sta qui e non sulla pila.
struct lavoro_jpeg {
    std::vector<std::uint8_t> righe;  // le righe decodificate di un giro di libjpeg
    riduzione_lanczos riduzione;
    std::vector<std::uint8_t> dritta;
    unsigned char* codificato = nullptr;
    unsigned long lunghezza = 0;
};

thread_local lavoro_jpeg LAVORO;

constexpr int MASSIME_RIGHE_PER_GIRO = 16;
// Byte per pixel dalla decodifica alla codifica (JCS_EXT_RGBX).
constexpr int CANALI = CANALI_LANCZOS;

bool ha_profilo_icc(j_decompress_ptr d) {
    for (jpeg_saved_marker_ptr m = d->marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= 12 && std::memcmp(m->data, "ICC_PROFILE\0", 12) == 0)
            return true;
    return false;
}

bool semplice(j_decompress_ptr d) {
    const bool colori = (d->jpeg_color_space == JCS_YCbCr && d->num_components == 3) ||
                        (d->jpeg_color_space == JCS_GRAYSCALE && d->num_components == 1);
    return colori && d->data_precision == 8 && !d->arith_code && !ha_profilo_icc(d);
}

// Decodifica ridotta e riduzione fino a larghezza × altezza dell'anteprima (in
// l.riduzione). Falso se il file non è semplice o libjpeg avvisa o fallisce.
// Nessun oggetto con distruttore vive qui fra setjmp e longjmp.
bool decodifica_ridotta(std::string_view jpeg, int lato_max, double margine, lavoro_jpeg& l, int& larghezza,
                        int& altezza) {
    jpeg_decompress_struct d;
    errori_jpeg e;
    prepara_errori(e);
    d.err = &e.base;
    if (setjmp(e.salto)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_create_decompress(&d);
    try {
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(jpeg.data()), static_cast<unsigned long>(jpeg.size()));
        jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
        if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK || e.avvisi != 0 || !semplice(&d)) {
            jpeg_destroy_decompress(&d);
            return false;
        }
        const std::pair<int, int> fuori =
            _dimensioni_miniatura(static_cast<int>(d.image_width), static_cast<int>(d.image_height), lato_max);
        larghezza = fuori.first;
        altezza = fuori.second;
        d.scale_num = static_cast<unsigned>(_scala_dct(static_cast<int>(d.image_width),
                                                       static_cast<int>(d.image_height), larghezza, altezza, margine));
        d.scale_denom = 8;
        // RGB con un quarto byte di riempimento: il filtro e la rotazione
        // lavorano un pixel alla volta invece di un canale alla volta.
        d.out_color_space = JCS_EXT_RGBX;
        d.dct_method = JDCT_ISLOW;
        jpeg_start_decompress(&d);
        const int w = static_cast<int>(d.output_width);
        const int h = static_cast<int>(d.output_height);
        const int per_giro = std::min(MASSIME_RIGHE_PER_GIRO, std::max(1, d.rec_outbuf_height));
        const std::size_t passo = static_cast<std::size_t>(w) * CANALI;
        l.righe.resize(passo * per_giro);
        l.riduzione.prepara(w, h, larghezza, altezza);
        JSAMPROW righe[MASSIME_RIGHE_PER_GIRO];
        for (int i = 0; i < per_giro; ++i) righe[i] = &l.righe[passo * i];
        while (d.output_scanline < d.output_height && e.avvisi == 0) {
            const int y = static_cast<int>(d.output_scanline);
            const int lette = static_cast<int>(jpeg_read_scanlines(&d, righe, static_cast<JDIMENSION>(per_giro)));
            for (int i = 0; i < lette; ++i) l.riduzione.riduci_riga(y + i, righe[i]);
        }
        if (e.avvisi == 0) jpeg_finish_decompress(&d);
    } catch (...) {
        jpeg_destroy_decompress(&d);
        throw;
    }
    const bool pulito = e.avvisi == 0;
    jpeg_destroy_decompress(&d);
    return pulito;
}

// Il pixel (x, y) dell'immagine dritta viene da (sx, sy) di quella salvata,
// larga w e alta h, secondo i valori EXIF dell'orientamento.
void raddrizza(const std::vector<std::uint8_t>& salvata, int w, int h, int orientamento,
               std::vector<std::uint8_t>& dritta, int& larghezza, int& altezza) {
    const bool gira = orientamento >= 5 && orientamento <= 8;
    larghezza = gira ? h : w;
    altezza = gira ? w : h;
    dritta.resize(salvata.size());
    for (int y = 0; y < altezza; ++y)
        for (int x = 0; x < larghezza; ++x) {
            int sx = x, sy = y;
            switch (orientamento) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(&dritta[(static_cast<std::size_t>(y) * larghezza + x) * CANALI],
                        &salvata[(static_cast<std::size_t>(sy) * w + sx) * CANALI], CANALI);
        }
}

// Qualità 82, crominanza a metà in entrambe le direzioni (4:2:0), nessun
// segmento oltre JFIF. Falso se libjpeg fallisce.
bool codifica(const std::uint8_t* rgb, int w, int h, lavoro_jpeg& l, std::string& uscita) {
    jpeg_compress_struct c;
    errori_jpeg e;
    prepara_errori(e);
    c.err = &e.base;
    l.codificato = nullptr;
    l.lunghezza = 0;
    if (setjmp(e.salto)) {
        jpeg_destroy_compress(&c);
        std::free(l.codificato);
        l.codificato = nullptr;
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &l.codificato, &l.lunghezza);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = CANALI;
    c.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, QUALITA_MINIATURA, TRUE);
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&c, TRUE);
    const std::size_t passo = static_cast<std::size_t>(w) * CANALI;
    while (c.next_scanline < c.image_height) {
        JSAMPROW riga = const_cast<std::uint8_t*>(rgb + passo * c.next_scanline);
        jpeg_write_scanlines(&c, &riga, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    try {
        uscita.assign(reinterpret_cast<const char*>(l.codificato), l.lunghezza);
    } catch (...) {
        std::free(l.codificato);
        l.codificato = nullptr;
        throw;
    }
    std::free(l.codificato);
    l.codificato = nullptr;
    return true;
}

// Le riduzioni per asse di libvips per stare in lato_max × lato_max: la stessa
// su entrambi gli assi, mai sotto 1, mai oltre i pixel dell'asse.
void riduzioni(int w, int h, int lato_max, double& orizzontale, double& verticale) {
    orizzontale = double(w) / lato_max;
    verticale = double(h) / lato_max;
    if (orizzontale < verticale) orizzontale = verticale;
    else verticale = orizzontale;
    orizzontale = std::min(std::max(1.0, orizzontale), double(w));
    verticale = std::min(std::max(1.0, verticale), double(h));
}

int arrotonda(double x) { return static_cast<int>(x + 0.5); }

}  // namespace

std::pair<int, int> _dimensioni_miniatura(int larghezza, int altezza, int lato_max) {
    // libvips legge i JPEG già ridotti di 2, 4 o 8, lasciando almeno un fattore
    // 2 alla riduzione finale, e tronca le dimensioni ridotte; poi riduce
    // quelle e arrotonda.
    double orizzontale = 1, verticale = 1;
    riduzioni(larghezza, altezza, lato_max, orizzontale, verticale);
    const double comune = std::min(orizzontale, verticale);
    const int in_lettura = comune >= 16 ? 8 : comune >= 8 ? 4 : comune >= 4 ? 2 : 1;
    const int w = larghezza / in_lettura;
    const int h = altezza / in_lettura;
    riduzioni(w, h, lato_max, orizzontale, verticale);
    return {std::max(1, arrotonda(w / orizzontale)), std::max(1, arrotonda(h / verticale))};
}

int _scala_dct(int larghezza, int altezza, int nuova_larghezza, int nuova_altezza, double margine) {
    for (int m = 1; m < 8; ++m) {
        const long long w = (static_cast<long long>(larghezza) * m + 7) / 8;
        const long long h = (static_cast<long long>(altezza) * m + 7) / 8;
        if (w >= margine * nuova_larghezza && h >= margine * nuova_altezza) return m;
    }
    return 8;
}

std::optional<std::string> _miniatura_jpeg_diretta(std::string_view jpeg, int orientamento, int lato_max,
                                                   double margine) {
    lavoro_jpeg& l = LAVORO;
    int w = 0, h = 0;
    if (!decodifica_ridotta(jpeg, lato_max, margine, l, w, h)) return std::nullopt;
    const std::vector<std::uint8_t>& ridotta = l.riduzione.colonne();
    const std::uint8_t* pixel = ridotta.data();
    if (orientamento >= 2 && orientamento <= 8) {
        raddrizza(ridotta, w, h, orientamento, l.dritta, w, h);
        pixel = l.dritta.data();
    }
    std::string uscita;
    if (!codifica(pixel, w, h, l, uscita)) return std::nullopt;
    return uscita;
}

}  // namespace globoscatti::esame
