/*
 * Generates one synthetic picture per call and writes it to disk in the requested format, with the
 * requested EXIF data. Pixels are built with libvips from the seed and colours in the options,
 * then handed to the encoder for the format. EXIF takes one of three routes: a raw block spliced
 * into a finished JPEG, tags written by Exiv2 into a finished file, or tags placed in the HEIC
 * container while it is being built. The last two share the same tag builder, so a HEIC and a JPEG
 * with equal options carry the same tags.
 */
#include "foto_sintetiche.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <vector>

#include <exiv2/exiv2.hpp>
#include <libheif/heif.h>
#include <vips/vips8>

#include "esame/lettura_immagini.hpp"

namespace globoscatti::strumenti {
namespace {

using vips::VImage;

// Rettangoli pieni, linee e una zona di righe fitte, dal seme della foto.
void disegna_dettagli(VImage& img, const opzioni_foto& o) {
    // All shapes draw from this one generator, so adding, removing or moving a call to tra or
    // colore changes the shapes that follow.
    std::mt19937 caso(static_cast<unsigned>(o.seme));
    // The distribution requires a <= b. On a tiny picture w / 6 can be 0, and tra(1, 0) then
    // becomes the range 1..1.
    auto tra = [&](int a, int b) { return std::uniform_int_distribution<int>(a, std::max(a, b))(caso); };
    auto colore = [&] { return std::vector<double>{double(tra(0, 255)), double(tra(0, 255)), double(tra(0, 255))}; };
    const int w = o.larghezza, h = o.altezza;
    for (int i = 0; i < 40; ++i)
        img.draw_rect(colore(), tra(0, w - 1), tra(0, h - 1), tra(1, w / 6), tra(1, h / 6),
                      VImage::option()->set("fill", true));
    for (int i = 0; i < 60; ++i) img.draw_line(colore(), tra(0, w - 1), tra(0, h - 1), tra(0, w - 1), tra(0, h - 1));
    // The striped zone is a quarter of each side and its start is limited so that it fits: with w
    // = 400, x0 is at most 300 and the columns end by 399.
    const int x0 = tra(0, w - w / 4), y0 = tra(0, h - h / 4);
    for (int x = x0; x < x0 + w / 4; x += 3) img.draw_line(colore(), x, y0, x, y0 + h / 4 - 1);
}

VImage crea_pixel(const opzioni_foto& o) {
    VImage img;
    if (o.simile_a_foto) {
        // Rumore a bassa frequenza più un po' di grana: simile a una foto per dimensione del file.
        VImage base = VImage::gaussnoise(
            o.larghezza / 8 + 1, o.altezza / 8 + 1,
            VImage::option()->set("sigma", 60.0)->set("mean", 128.0)->set("seed", o.seme));
        // The noise is made at an eighth of the size and enlarged, which gives soft blotches. The
        // extra pixel covers the division remainder: a width of 100 gives 13, then 104, which is
        // cropped back to 100.
        VImage r = base.resize(8.0, VImage::option()->set("kernel", VIPS_KERNEL_LINEAR));
        // The grain takes its size from r, so the two add pixel by pixel, and its own seed keeps
        // it from repeating the base pattern.
        VImage g = VImage::gaussnoise(
            r.width(), r.height(), VImage::option()->set("sigma", 12.0)->set("seed", o.seme + 1));
        VImage canale = (r + g).extract_area(0, 0, o.larghezza, o.altezza);
        if (o.dettagli) {
            std::vector<VImage> canali{canale};
            for (int c = 1; c < 3; ++c) {
                VImage b = VImage::gaussnoise(
                    o.larghezza / 16 + 1, o.altezza / 16 + 1,
                    VImage::option()->set("sigma", 70.0)->set("mean", 128.0)->set("seed", o.seme * 7 + c));
                canali.push_back(b.resize(16.0, VImage::option()->set("kernel", VIPS_KERNEL_CUBIC))
                                     .extract_area(0, 0, o.larghezza, o.altezza));
            }
            // Drawing writes into the pixels in place, so the image must first be 8 bits per band
            // and held in memory of its own.
            img = VImage::bandjoin(canali).cast(VIPS_FORMAT_UCHAR).copy_memory();
            disegna_dettagli(img, o);
        } else {
            // Half noise, half requested colour. A noise value of 200 gives bands 200, 190 and
            // 180; halved, with rosso = 100, the first becomes 100 + 50 = 150.
            img = VImage::bandjoin({canale, canale * 0.8 + 30, canale * 0.6 + 60}) * 0.5 +
                  std::vector<double>{o.rosso * 0.5, o.verde * 0.5, o.blu * 0.5};
        }
    } else {
        img = VImage::black(o.larghezza, o.altezza, VImage::option()->set("bands", 3)) +
              std::vector<double>{double(o.rosso), double(o.verde), double(o.blu)};
    }
    // The arithmetic above yields floating point values; the cast brings them back to 8 bits and
    // clips what falls outside 0..255.
    img = img.cast(VIPS_FORMAT_UCHAR);
    if (o.angolo_segnato) {
        // The red square takes a quarter of the shorter side, at least one pixel. Being in one
        // corner only, it shows how the picture has been turned or mirrored.
        int lato = std::max(1, std::min(o.larghezza, o.altezza) / 4);
        img = img.copy_memory();
        img.draw_rect({255, 0, 0}, 0, 0, lato, lato, VImage::option()->set("fill", true));
    }
    // One or two bands mean grey, two or four mean an added alpha; with three the image stays as
    // it is.
    if (o.bande == 1 || o.bande == 2) img = img.colourspace(VIPS_INTERPRETATION_B_W);
    if (o.bande == 2 || o.bande == 4) {
        // Alfa: metà sinistra trasparente.
        VImage alfa = (VImage::black(o.larghezza, o.altezza) + 255).cast(VIPS_FORMAT_UCHAR).copy_memory();
        // Alpha starts at 255 and becomes 0 on the left half: a width of 5 gives 2 transparent
        // columns.
        alfa.draw_rect({0}, 0, 0, std::max(1, o.larghezza / 2), o.altezza,
                       VImage::option()->set("fill", true));
        img = img.bandjoin(alfa);
    }
    return img;
}

// Declared ahead because salva calls it, while its body needs the EXIF functions defined further
// down.
void salva_heic(const VImage& pixel, const std::filesystem::path& percorso, const opzioni_foto& o);

void salva(const VImage& img, const std::filesystem::path& percorso, const opzioni_foto& o) {
    const std::string p = percorso.string();
    if (o.formato == "jpg") {
        // strip keeps libvips from writing metadata of its own, so the tags in the file come from
        // the later EXIF step.
        img.jpegsave(p.c_str(), VImage::option()->set("Q", o.qualita_jpeg)->set("strip", true)->set("interlace", o.progressivo));
    } else if (o.formato == "png") {
        img.pngsave(p.c_str(), VImage::option()->set("strip", true)->set("interlace", o.progressivo));
    } else if (o.formato == "tif") {
        img.tiffsave(p.c_str(), VImage::option()->set("strip", true));
    } else if (o.formato == "webp") {
        img.webpsave(p.c_str(), VImage::option()->set("strip", true)->set("lossless", o.senza_perdita));
    } else if (o.formato == "heic") {
        salva_heic(img, percorso, o);
    } else {
        throw std::invalid_argument("formato sconosciuto: " + o.formato);
    }
}

// Gradi decimali in tre razionali gradi/minuti/secondi (secondi in centesimi).
Exiv2::URationalValue dms(double gradi) {
    // The sign is dropped here; the hemisphere goes into the separate N/S and E/W tags.
    gradi = std::fabs(gradi);
    auto g = static_cast<uint32_t>(gradi);
    double resto = (gradi - g) * 60.0;
    auto m = static_cast<uint32_t>(resto);
    // Degrees and minutes are truncated and the rest goes to the seconds, rounded to hundredths:
    // 45.5125 gives 45, 30 and 4500/100.
    auto s = static_cast<uint32_t>(std::llround((resto - m) * 60.0 * 100.0));
    Exiv2::URationalValue v;
    v.value_.push_back({g, 1});
    v.value_.push_back({m, 1});
    v.value_.push_back({s, 100});
    return v;
}

// The raw block is not considered here, because scrivi_foto handles it separately.
bool ha_exif(const opzioni_foto& o) {
    return o.gps || o.data_originale || o.data_ora || o.orientamento || !o.altri_tag.empty();
}

Exiv2::ExifData exif_di(const opzioni_foto& o) {
    Exiv2::ExifData exif;
    // The 16-bit type matters: Exiv2 picks the tag type from it, and EXIF defines the orientation
    // as a short.
    if (o.orientamento) exif["Exif.Image.Orientation"] = static_cast<uint16_t>(*o.orientamento);
    if (o.data_ora) exif["Exif.Image.DateTime"] = *o.data_ora;
    if (o.data_originale) exif["Exif.Photo.DateTimeOriginal"] = *o.data_originale;
    if (o.gps) {
        auto [lat, lon] = *o.gps;
        exif["Exif.GPSInfo.GPSVersionID"] = "2 3 0 0";
        exif["Exif.GPSInfo.GPSLatitudeRef"] = lat < 0 ? "S" : "N";
        exif["Exif.GPSInfo.GPSLatitude"] = dms(lat);
        exif["Exif.GPSInfo.GPSLongitudeRef"] = lon < 0 ? "W" : "E";
        exif["Exif.GPSInfo.GPSLongitude"] = dms(lon);
    }
    // The free tags come last so that they can override those set above. A text that does not
    // parse as the given type throws.
    for (const tag_exif& t : o.altri_tag) {
        auto valore = Exiv2::Value::create(Exiv2::TypeInfo::typeId(t.tipo));
        if (valore->read(t.valore) != 0)
            throw std::invalid_argument("valore non valido per " + t.chiave + ": " + t.valore);
        const Exiv2::ExifKey chiave(t.chiave);
        // add does not replace an existing key, so without the erase the tag would appear twice.
        // If a key is repeated in altri_tag, the last one wins.
        auto esistente = exif.findKey(chiave);
        if (esistente != exif.end()) exif.erase(esistente);
        exif.add(chiave, valore.get());
    }
    return exif;
}

void scrivi_exif(const std::filesystem::path& percorso, const opzioni_foto& o) {
    // With no tags requested the file is left untouched, without even an empty EXIF block.
    if (!ha_exif(o)) return;
    auto immagine = Exiv2::ImageFactory::open(percorso.string());
    // Reading first lets writeMetadata keep the other metadata of the file; only the EXIF part is
    // replaced.
    immagine->readMetadata();
    immagine->setExifData(exif_di(o));
    immagine->writeMetadata();
}

// Turns a libheif error into an exception. The callers keep their resources in unique_ptr, so
// throwing releases them.
void verifica(heif_error e, const std::filesystem::path& percorso) {
    if (e.code != heif_error_Ok)
        throw std::runtime_error("HEIC non scritto (" + percorso.string() + "): " + e.message);
}

// HEIC scritto con libheif: pixel memorizzati così come sono, orientamento nei
// riquadri di rotazione e riflessione del contenitore (come fanno i telefoni) e
// lo stesso valore anche nel tag EXIF.
void salva_heic(const VImage& pixel, const std::filesystem::path& percorso, const opzioni_foto& o) {
    // The plane below is interleaved RGB with three bytes per pixel, so grey or alpha images are
    // refused.
    if (pixel.bands() != 3) throw std::invalid_argument("HEIC solo a tre bande");
    const VImage img = pixel.copy_memory();
    // Declared before the other handles so that it is destroyed last, after the encoder, image and
    // handle.
    std::unique_ptr<heif_context, decltype(&heif_context_free)> contesto(heif_context_alloc(),
                                                                         &heif_context_free);
    heif_encoder* grezzo = nullptr;
    verifica(heif_context_get_encoder_for_format(contesto.get(), heif_compression_HEVC, &grezzo),
             percorso);
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> codificatore(grezzo,
                                                                                &heif_encoder_release);
    verifica(heif_encoder_set_lossy_quality(codificatore.get(), o.qualita_jpeg), percorso);
    heif_image* immagine_grezza = nullptr;
    verifica(heif_image_create(img.width(), img.height(), heif_colorspace_RGB,
                               heif_chroma_interleaved_RGB, &immagine_grezza),
             percorso);
    std::unique_ptr<heif_image, decltype(&heif_image_release)> immagine(immagine_grezza,
                                                                        &heif_image_release);
    verifica(heif_image_add_plane(immagine.get(), heif_channel_interleaved, img.width(),
                                  img.height(), 8),
             percorso);
    int passo = 0;
    uint8_t* piano = heif_image_get_plane(immagine.get(), heif_channel_interleaved, &passo);
    const auto* dati = static_cast<const uint8_t*>(img.data());
    // libheif may pad its rows, so passo can exceed the useful bytes (300 for a width of 100).
    // Copying row by row respects both strides; one single copy would skew the picture.
    const std::size_t lunghezza = VIPS_IMAGE_SIZEOF_LINE(img.get_image());
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(piano + std::size_t(y) * passo, dati + y * lunghezza, lunghezza);
    std::unique_ptr<heif_encoding_options, decltype(&heif_encoding_options_free)> opzioni(
        heif_encoding_options_alloc(), &heif_encoding_options_free);
    // The cast works because heif_orientation uses the same values 1 to 8 as the EXIF tag.
    if (o.orientamento) opzioni->image_orientation = static_cast<heif_orientation>(*o.orientamento);
    heif_image_handle* maniglia_grezza = nullptr;
    verifica(heif_context_encode_image(contesto.get(), immagine.get(), codificatore.get(),
                                       opzioni.get(), &maniglia_grezza),
             percorso);
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> maniglia(
        maniglia_grezza, &heif_image_handle_release);
    if (ha_exif(o)) {
        Exiv2::Blob blocco;
        Exiv2::ExifParser::encode(blocco, Exiv2::littleEndian, exif_di(o));
        verifica(heif_context_add_exif_metadata(contesto.get(), maniglia.get(), blocco.data(),
                                                static_cast<int>(blocco.size())),
                 percorso);
    }
    // Until this call everything is in memory, so an earlier error leaves no partial file.
    verifica(heif_context_write_to_file(contesto.get(), percorso.c_str()), percorso);
}

// Inserisce il segmento APP1 "Exif" subito dopo l'inizio del JPEG.
void inserisci_app1(const std::filesystem::path& percorso, const std::vector<std::uint8_t>& blocco) {
    std::vector<char> jpeg;
    {
        std::ifstream in(percorso, std::ios::binary);
        jpeg.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The length field counts its own 2 bytes and the 6 of "Exif\0\0", but not the marker. A block
    // of 100 bytes gives 108, written as 00 6C, high byte first; two bytes limit the block to
    // 65527.
    const std::size_t lunghezza = blocco.size() + 8;
    if (jpeg.size() < 2 || lunghezza > 0xFFFF)
        throw std::invalid_argument("blocco EXIF grezzo non inseribile in " + percorso.string());
    std::vector<char> segmento = {'\xFF', '\xE1', static_cast<char>(lunghezza >> 8),
                                  static_cast<char>(lunghezza & 0xFF), 'E', 'x', 'i', 'f', 0, 0};
    segmento.insert(segmento.end(), blocco.begin(), blocco.end());
    // The first two bytes are the JPEG start marker, which must stay at the front.
    jpeg.insert(jpeg.begin() + 2, segmento.begin(), segmento.end());
    std::ofstream out(percorso, std::ios::binary | std::ios::trunc);
    out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
    if (!out) throw std::runtime_error("scrittura non riuscita: " + percorso.string());
}

}  // namespace

void scrivi_foto(const std::filesystem::path& percorso, const opzioni_foto& opzioni) {
    // libvips come nel programma, anche per il codice vettoriale: acceso solo
    // dove le sue compilazioni sono protette per molti thread.
    globoscatti::esame::prepara_lettura_immagini();
    salva(crea_pixel(opzioni), percorso, opzioni);
    // A raw block takes the place of the tag options: for a JPEG that has one, scrivi_exif is not
    // called.
    if (opzioni.exif_grezzo) {
        if (opzioni.formato != "jpg")
            throw std::invalid_argument("il blocco EXIF grezzo va solo nei JPEG");
        inserisci_app1(percorso, *opzioni.exif_grezzo);
    } else if (opzioni.formato != "heic") {  // nel HEIC l'EXIF è già nel contenitore
        scrivi_exif(percorso, opzioni);
    }
}

}  // namespace globoscatti::strumenti
