// JPEG fatti dal compressore di libjpeg con le impostazioni che il generatore
// delle foto non dà (campionamento, riavvii, progressivo, aritmetico, tavole
// ottimizzate). I pixel sono sfumature con una trama pseudocasuale, così i
// coefficienti AC contano; gli stessi parametri danno gli stessi byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace globoscatti::prova {

struct impostazioni_jpeg {
    int larghezza = 64;
    int altezza = 48;
    int componenti = 3;                 // dei pixel dati
    J_COLOR_SPACE spazio = JCS_RGB;     // dei pixel dati
    J_COLOR_SPACE salvato = JCS_YCbCr;  // dentro il file
    // Campionamento del primo componente e degli altri; 0 lascia quello di libjpeg.
    int h = 0, v = 0, h_altri = 0, v_altri = 0;
    int qualita = 75;
    unsigned intervallo = 0;  // MCU fra due marcatori di riavvio
    int righe_riavvio = 0;    // o righe di MCU fra due marcatori
    bool progressivo = false;
    bool aritmetico = false;
    bool ottimizzato = false;
    bool scansioni_separate = false;  // sequenziale, una scansione per componente
};

// Una trama pseudocasuale da -40 a 40.
inline int trama_di_prova(int x, int y, int c) {
    std::uint32_t t = static_cast<std::uint32_t>(x) * 73856093u ^ static_cast<std::uint32_t>(y) * 19349663u ^
                      static_cast<std::uint32_t>(c + 1) * 83492791u;
    t *= 2654435761u;
    return static_cast<int>(t >> 24) % 81 - 40;
}

// Il canale c del pixel (x, y): una sfumatura diversa per canale, una trama
// comune a tutti (dettagli di luminanza) e una più debole per canale (di
// colore), come in una foto.
inline std::uint8_t pixel_di_prova(int x, int y, int c, int w, int h) {
    const int sfumatura = c % 3 == 0   ? 30 + 190 * x / std::max(1, w - 1)
                          : c % 3 == 1 ? 30 + 190 * y / std::max(1, h - 1)
                                       : 220 - 95 * (x + y) / std::max(1, w + h - 2);
    const int trama = trama_di_prova(x, y, -1) * 9 / 10 + trama_di_prova(x, y, c) / 4;
    return static_cast<std::uint8_t>(std::clamp(sfumatura + trama, 0, 255));
}

// Il JPEG che `scrivi` fa con il compressore già diretto in memoria (i
// parametri, l'inizio e le righe o i coefficienti); la fine è qui.
template <typename F>
std::string scrivi_jpeg(F scrivi) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* dati = nullptr;
    unsigned long n = 0;
    jpeg_mem_dest(&c, &dati, &n);
    scrivi(c);
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string uscita(reinterpret_cast<char*>(dati), n);
    std::free(dati);
    return uscita;
}

inline std::string comprimi_jpeg(const impostazioni_jpeg& o) {
    jpeg_scan_info scansioni[MAX_COMPONENTS];  // servono fino alla fine della compressione
    return scrivi_jpeg([&](jpeg_compress_struct& c) {
        c.image_width = static_cast<JDIMENSION>(o.larghezza);
        c.image_height = static_cast<JDIMENSION>(o.altezza);
        c.input_components = o.componenti;
        c.in_color_space = o.spazio;
        jpeg_set_defaults(&c);
        jpeg_set_colorspace(&c, o.salvato);
        jpeg_set_quality(&c, o.qualita, TRUE);
        for (int i = 0; i < c.num_components; ++i) {
            const int h = i == 0 ? o.h : o.h_altri, v = i == 0 ? o.v : o.v_altri;
            if (h > 0) c.comp_info[i].h_samp_factor = h;
            if (v > 0) c.comp_info[i].v_samp_factor = v;
        }
        c.restart_interval = o.intervallo;
        c.restart_in_rows = o.righe_riavvio;
        c.arith_code = o.aritmetico ? TRUE : FALSE;
        c.optimize_coding = o.ottimizzato ? TRUE : FALSE;
        if (o.progressivo) jpeg_simple_progression(&c);
        if (o.scansioni_separate) {
            for (int i = 0; i < c.num_components; ++i) scansioni[i] = {1, {i, 0, 0, 0}, 0, 63, 0, 0};
            c.scan_info = scansioni;
            c.num_scans = c.num_components;
        }
        jpeg_start_compress(&c, TRUE);
        std::vector<unsigned char> riga(static_cast<std::size_t>(o.larghezza) * o.componenti);
        while (c.next_scanline < c.image_height) {
            const int y = static_cast<int>(c.next_scanline);
            for (int x = 0; x < o.larghezza; ++x)
                for (int k = 0; k < o.componenti; ++k)
                    riga[static_cast<std::size_t>(x) * o.componenti + k] =
                        pixel_di_prova(x, y, k, o.larghezza, o.altezza);
            JSAMPROW r = riga.data();
            jpeg_write_scanlines(&c, &r, 1);
        }
    });
}

}  // namespace globoscatti::prova
