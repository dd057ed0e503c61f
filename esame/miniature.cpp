#include "esame/miniature.hpp"

#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include <glib.h>
#include <vips/vips8>

#include "esame/costo_decodifica.hpp"
#include "esame/lettura_immagini.hpp"
#include "miniatura_jpeg.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::esame {

using testo::testo_utf8;
namespace {

using vips::VImage;

// Riduce entro lato_max × lato_max (mai ingrandisce) e raddrizza secondo
// l'orientamento EXIF. Senza alfa il decodificatore riduce già in lettura
// (JPEG, WebP). Con l'alfa la si scarta prima di ridurre: la media dei pixel
// non la pesa, e le zone trasparenti tengono il loro colore invece di annerirsi.
// Un TIFF si decodifica dalla sua prima pagina: thumbnail prenderebbe per una
// piramide pagine che si dimezzano, e ne sceglierebbe una più piccola.
VImage riduci_e_raddrizza(const vips::VSource& sorgente, const VImage& testata, int lato_max) {
    auto opzioni = [&] {
        return VImage::option()->set("height", lato_max)->set("size", VIPS_SIZE_DOWN);
    };
    const std::string caricatore = testata.get_string("vips-loader");
    if (!testata.has_alpha() && caricatore.rfind("tiffload", 0) != 0) {
        // Nel JPEG i dati corrotti sono solo avvisi di libjpeg, che continua e
        // riempie di grigio: lì si fallisce già su quelli (gli avvisi innocui
        // dell'intestazione non arrivano: sorgente_ripulita). Negli altri formati
        // bastano gli errori (gli avvisi di libtiff, per esempio sui tag
        // sconosciuti, riguardano anche file buoni). thumbnail_source non passa
        // il proprio fail_on al decodificatore: va nelle opzioni di caricamento.
        const bool jpeg = caricatore.rfind("jpegload", 0) == 0;
        return VImage::thumbnail_source(
            sorgente, lato_max,
            opzioni()->set("option_string", jpeg ? "fail_on=warning" : "fail_on=error"));
    }
    VImage piena = VImage::new_from_source(
        sorgente, "",
        VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL)->set("fail_on", VIPS_FAIL_ON_ERROR));
    if (piena.has_alpha()) piena = piena.extract_band(0, VImage::option()->set("n", piena.bands() - 1));
    return piena.thumbnail_image(lato_max, opzioni());
}

// Il profilo ICC incorporato descrive davvero questi pixel? (Dopo la
// conversione da CMYK resta attaccato quello CMYK, che non va riapplicato.)
bool profilo_dei_pixel(const VImage& img) {
    if (img.get_typeof(VIPS_META_ICC_NAME) == 0) return false;
    std::size_t lunghezza = 0;
    const auto* profilo = static_cast<const char*>(img.get_blob(VIPS_META_ICC_NAME, &lunghezza));
    if (lunghezza < 20) return false;
    const std::string spazio(profilo + 16, 4);
    const VipsInterpretation i = img.interpretation();
    if (spazio == "RGB ") return i == VIPS_INTERPRETATION_sRGB || i == VIPS_INTERPRETATION_RGB16;
    if (spazio == "GRAY") return i == VIPS_INTERPRETATION_B_W || i == VIPS_INTERPRETATION_GREY16;
    return false;
}

// RGB a 8 bit, tre bande, in sRGB: il profilo incorporato (per esempio Display
// P3) si converte, perché il JPEG finale non ne porta nessuno.
VImage srgb_8_bit(VImage img) {
    if (profilo_dei_pixel(img))
        img = img.icc_transform("srgb", VImage::option()->set("embedded", true));
    if (img.interpretation() != VIPS_INTERPRETATION_sRGB || img.format() != VIPS_FORMAT_UCHAR)
        img = img.colourspace(VIPS_INTERPRETATION_sRGB);
    if (img.bands() > 3) img = img.extract_band(0, VImage::option()->set("n", 3));
    if (img.format() != VIPS_FORMAT_UCHAR) img = img.cast(VIPS_FORMAT_UCHAR);
    return img;
}

// La strada diretta dei JPEG semplici, dal descrittore della foto; nulla se il
// file va alla strada di libvips.
std::optional<std::string> miniatura_diretta(const foto_aperta& foto, int lato_max) {
    jpeg_diretto jpeg(foto.file);
    return jpeg.miniatura(vips_image_get_orientation(foto.testata.get_image()), lato_max);
}

std::string codifica_jpeg(const VImage& img) {
    void* dati = nullptr;
    std::size_t lunghezza = 0;
    // strip: nessun metadato (EXIF, XMP, IPTC, ICC) nel file prodotto.
    img.write_to_buffer(".jpg", &dati, &lunghezza,
                        VImage::option()->set("Q", QUALITA_MINIATURA)->set("strip", true));
    std::unique_ptr<void, decltype(&g_free)> libera(dati, &g_free);
    return std::string(static_cast<const char*>(dati), lunghezza);
}

}  // namespace

void _controlla_dimensioni(const std::filesystem::path& percorso, int larghezza, int altezza, int bande,
                           std::uint64_t byte_per_campione) {
    const std::uint64_t byte =
        std::uint64_t(larghezza) * std::uint64_t(altezza) * std::uint64_t(bande) * byte_per_campione;
    if (byte > MASSIMO_BYTE_IMMAGINE)
        throw std::runtime_error(testo_utf8(percorso) + ": immagine troppo grande (" + std::to_string(larghezza) +
                                 " × " + std::to_string(altezza) + " pixel, " + std::to_string(bande) + " bande)");
}

std::string _crea_miniatura(foto_aperta& foto, int lato_max, sportello_memoria* bilancio) {
    const VImage& testata = foto.testata;
    try {
        _controlla_dimensioni(foto.file.percorso, testata.width(), testata.height(), testata.bands(),
                              vips_format_sizeof(testata.format()));
        const bool jpeg = testata.get_typeof("vips-loader") != 0 &&
                          std::string(testata.get_string("vips-loader")).rfind("jpegload", 0) == 0;
        foto.memoria.emplace(chiedi_memoria(bilancio, _costo_decodifica(testata, foto.file)));
        if (jpeg && foto.strada_diretta)
            if (std::optional<std::string> diretta = miniatura_diretta(foto, lato_max)) return std::move(*diretta);
        // libvips legge dal descrittore solo ciò che serve: dati in coda a un
        // file enorme non finiscono in memoria.
        return codifica_jpeg(srgb_8_bit(riduci_e_raddrizza(foto.sorgente, testata, lato_max)));
    } catch (const vips::VError& e) {
        throw std::runtime_error(testo_utf8(foto.file.percorso) + ": " + e.what());
    }
}

std::string _crea_miniatura(const std::filesystem::path& percorso, int lato_max, sportello_memoria* bilancio) {
    prepara_lettura_immagini();
    std::optional<foto_aperta> foto;
    try {
        foto.emplace(percorso);
    } catch (const vips::VError& e) {
        throw std::runtime_error(testo_utf8(percorso) + ": " + e.what());
    }
    return _crea_miniatura(*foto, lato_max, bilancio);
}

}  // namespace globoscatti::esame
