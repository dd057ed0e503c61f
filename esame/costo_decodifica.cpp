#include "esame/costo_decodifica.hpp"

#include <cstring>
#include <string>

namespace globoscatti::esame {

namespace {

std::uint32_t intero_le(const std::string& b, std::size_t da) {
    return std::uint32_t(static_cast<unsigned char>(b[da])) | std::uint32_t(static_cast<unsigned char>(b[da + 1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(b[da + 2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(b[da + 3])) << 24;
}

// Un WebP che libwebp decodifica per intero prima di ridurlo: senza perdita
// (VP8L) o animato. I blocchi del contenitore RIFF si scorrono dall'inizio.
bool webp_decodificato_per_intero(const file_foto& file) {
    const std::string testa = file.leggi(0, 12);
    if (testa.size() < 12 || testa.compare(0, 4, "RIFF") != 0 || testa.compare(8, 4, "WEBP") != 0) return false;
    std::uint64_t posizione = 12;
    for (int blocchi = 0; blocchi < 64; ++blocchi) {
        const std::string blocco = file.leggi(posizione, 8);
        if (blocco.size() < 8) return false;
        const std::string nome = blocco.substr(0, 4);
        if (nome == "VP8L" || nome == "ANIM" || nome == "ANMF") return true;
        if (nome == "VP8 ") return false;
        const std::uint64_t lunghezza = intero_le(blocco, 4);
        posizione += 8 + lunghezza + (lunghezza & 1);
    }
    return false;
}

bool intero_vero(const vips::VImage& img, const char* nome) {
    return img.get_typeof(nome) != 0 && img.get_int(nome) != 0;
}

}  // namespace

std::uint64_t _costo_metadati(const vips::VImage& foto, const file_foto& file) {
    if (foto.get_typeof("exif-data") != 0) return COSTO_FISSO_ESAME;
    return COSTO_FISSO_ESAME + file.byte();
}

std::uint64_t _costo_decodifica_jpeg(int larghezza, int altezza, int bande, bool piu_scansioni,
                                     bool crominanza_ridotta) {
    const std::uint64_t pixel = std::uint64_t(larghezza) * std::uint64_t(altezza);
    const auto b = std::uint64_t(bande);
    if (piu_scansioni) {
        // Progressivo o a più scansioni: libjpeg tiene 2 byte per campione di
        // ogni componente, con la crominanza ridotta a un quarto in 4:2:0.
        const std::uint64_t campioni = crominanza_ridotta && b == 3 ? pixel + pixel / 2 : pixel * b;
        return COSTO_FISSO_ESAME + campioni * 2;
    }
    // Sequenziale: decodificato già ridotto fino a 1/8 per lato.
    return COSTO_FISSO_ESAME + pixel * b / 64;
}

std::uint64_t _costo_decodifica(const vips::VImage& testata, const file_foto& file) {
    const std::uint64_t pixel = std::uint64_t(testata.width()) * std::uint64_t(testata.height());
    const std::uint64_t bande = std::uint64_t(testata.bands());
    const std::uint64_t immagine = pixel * bande * vips_format_sizeof(testata.format());
    const std::string caricatore = testata.get_typeof("vips-loader") != 0 ? testata.get_string("vips-loader") : "";
    std::uint64_t costo = 0;
    if (caricatore.rfind("jpegload", 0) == 0) {
        const bool ridotta = testata.get_typeof("jpeg-chroma-subsample") != 0 &&
                             std::strcmp(testata.get_string("jpeg-chroma-subsample"), "4:2:0") == 0;
        return _costo_decodifica_jpeg(testata.width(), testata.height(), testata.bands(),
                                      intero_vero(testata, "interlaced"), ridotta);
    }
    if (caricatore.rfind("webpload", 0) == 0) {
        // Con l'alfa l'immagine si decodifica a grandezza piena (vedi
        // riduci_e_raddrizza); senza perdita libwebp ne tiene anche una sua copia.
        if (testata.has_alpha()) costo += pixel * 4;
        if (webp_decodificato_per_intero(file)) costo += pixel * 4;
        else if (testata.has_alpha()) costo += pixel;
    } else if (caricatore.rfind("pngload", 0) == 0) {
        // Solo un PNG interlacciato si decodifica tutto insieme; gli altri riga per riga.
        if (intero_vero(testata, "interlaced")) costo = immagine;
    } else {
        // TIFF (una striscia unica può essere l'immagine intera) e HEIF, che
        // libheif decodifica per intero prima di convertire i colori.
        costo = caricatore.rfind("heifload", 0) == 0 ? immagine * 2 : immagine;
    }
    return COSTO_FISSO_ESAME + costo;
}

}  // namespace globoscatti::esame
