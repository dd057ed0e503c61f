// Foto sintetiche con EXIF a scelta (GPS, date, orientamento): servono alla
// cartella esempi/, ai test e ai benchmark, che così non scaricano nulla.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace globoscatti::strumenti {

// Un tag scritto così com'è: chiave di Exiv2 ("Exif.GPSInfo.GPSLatitude"), nome
// del tipo ("Ascii", "Short", "Rational", "Undefined"...) e valore nella forma
// testuale di Exiv2 ("45/1 30/1 0/1").
struct tag_exif {
    std::string chiave;
    std::string tipo;
    std::string valore;
};

struct opzioni_foto {
    int larghezza = 64;
    int altezza = 48;
    std::string formato = "jpg";  // jpg, png, tif, webp, heic (solo RGB)
    int bande = 3;                // 1 grigio, 2 grigio+alfa, 3 RGB, 4 RGBA
    // Posizione (lat, lon) scritta come gradi, minuti, secondi con i riferimenti N/S, E/W.
    std::optional<std::pair<double, double>> gps;
    std::optional<std::string> data_originale;  // Exif.Photo.DateTimeOriginal
    std::optional<std::string> data_ora;        // Exif.Image.DateTime
    std::optional<int> orientamento;            // Exif.Image.Orientation, 1..8
    // Tag scritti dopo quelli sopra, anche con tipi sbagliati.
    std::vector<tag_exif> altri_tag;
    // Solo JPEG: un blocco EXIF grezzo (intestazione TIFF) messo in APP1 senza
    // passare da Exiv2, per i blocchi danneggiati. Esclude i campi EXIF sopra.
    std::optional<std::vector<std::uint8_t>> exif_grezzo;
    // Un quadrato rosso nell'angolo in alto a sinistra dei pixel memorizzati.
    bool angolo_segnato = false;
    // Rumore sfumato che si comprime come una vera foto (per i benchmark),
    // tinto a metà con il colore sotto; lo stesso seme dà gli stessi pixel.
    bool simile_a_foto = false;
    // Con simile_a_foto: canali di rumore indipendenti, rettangoli e linee di
    // colori diversi a bordi netti e righe fitte, come i contorni di una foto.
    bool dettagli = false;
    int seme = 1;
    // Colore di fondo (RGB).
    int rosso = 70, verde = 130, blu = 180;
    int qualita_jpeg = 90;
    // JPEG progressivo o PNG interlacciato; WebP senza perdita.
    bool progressivo = false;
    bool senza_perdita = false;
};

// Scrive la foto e i suoi metadati; lancia un'eccezione se non ci riesce.
void scrivi_foto(const std::filesystem::path& percorso, const opzioni_foto& opzioni);

}  // namespace globoscatti::strumenti
