// La strada diretta per i JPEG semplici: si decodificano già ridotti (scala
// M/8; i sequenziali comuni col nostro lettore, jpeg_sequenziale.hpp, gli altri
// con libjpeg-turbo), un Lanczos3 porta alle dimensioni dell'anteprima, si
// raddrizza e si codifica a qualità 82, 4:2:0, senza metadati. Per tutto il resto, e per
// ogni file su cui libjpeg avvisa o fallisce, resta la strada di libvips.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "esame/file_foto.hpp"

namespace globoscatti::esame {

// Quanti pixel in più per lato, rispetto all'anteprima, la decodifica ridotta
// lascia al filtro: sotto, la riduzione DCT (una media a blocchi) pesa troppo.
// Con 1,25 una foto da 2 MP si decodifica a 1/4 invece che a 3/8, un sesto di
// tempo in meno, e perde 0,15 dB di PSNR; da 12 MP a 1/8, senza perdita.
inline constexpr double MARGINE_LANCZOS = 1.25;

// Larghezza e altezza dell'anteprima di un'immagine salvata larghezza ×
// altezza, prima di raddrizzarla: le stesse che dà la riduzione di libvips
// (riduzione in lettura del JPEG compresa), pixel per pixel.
std::pair<int, int> _dimensioni_miniatura(int larghezza, int altezza, int lato_max);

// Il numeratore M della scala M/8 a cui decodificare: il più piccolo che lascia
// almeno `margine` volte i pixel dell'anteprima su entrambi i lati (8 se
// nessuno basta).
int _scala_dct(int larghezza, int altezza, int nuova_larghezza, int nuova_altezza, double margine);

// Un JPEG aperto per la strada diretta: libjpeg ne ha letto l'intestazione, e
// i dati compressi si leggono solo decodificando. Se non è un JPEG semplice (8
// bit, Huffman, sequenziale o progressivo, YCbCr a 3 componenti o grigio,
// senza profilo ICC), o se libjpeg avvisa o fallisce, decide la strada di
// libvips. I buffer restano al thread da un file all'altro.
class jpeg_diretto {
public:
    // Dai byte del file intero, che devono vivere quanto l'oggetto.
    explicit jpeg_diretto(std::string_view jpeg);
    // Dal descrittore di `file` (che deve vivere quanto l'oggetto), a pezzi,
    // con l'intestazione ripulita dagli scarti innocui (intestazione_jpeg.hpp).
    explicit jpeg_diretto(const file_foto& file);
    jpeg_diretto(const jpeg_diretto&) = delete;
    jpeg_diretto& operator=(const jpeg_diretto&) = delete;
    ~jpeg_diretto();

    // Vero se l'intestazione si è letta senza avvisi ed è di un JPEG semplice;
    // solo allora valgono le altre domande.
    bool semplice() const;
    int larghezza() const;
    int altezza() const;
    int componenti() const;
    // Progressivo o a più scansioni: libjpeg tiene tutti i coefficienti.
    bool piu_scansioni() const;
    // Crominanza a metà in entrambe le direzioni (4:2:0).
    bool crominanza_ridotta() const;
    // Il blocco EXIF: il primo segmento APP1 che comincia con "Exif", come lo
    // prende libvips; vuoto se non c'è.
    std::string_view exif() const;
    // Il JPEG dell'anteprima, dritta secondo `orientamento` (il valore EXIF,
    // 1-8); nulla se libjpeg avvisa o fallisce. Si chiede una volta sola.
    std::optional<std::string> miniatura(int orientamento, int lato_max, double margine = MARGINE_LANCZOS);

    struct stato;

private:
    std::unique_ptr<stato> s_;
};

// Per le prove: chiamata appena il file è mappato per la decodifica.
inline std::function<void()> _dopo_la_mappatura;

// Il JPEG dell'anteprima di `jpeg` (il file intero), dritta secondo
// `orientamento` (il valore EXIF, 1-8). Nulla se il file non è un JPEG
// semplice (8 bit, Huffman, sequenziale o progressivo, YCbCr a 3 componenti o
// grigio, senza profilo ICC) o se libjpeg avvisa o fallisce: allora decide la
// strada di libvips. I buffer restano al thread da un file all'altro.
std::optional<std::string> _miniatura_jpeg_diretta(std::string_view jpeg, int orientamento, int lato_max,
                                                   double margine = MARGINE_LANCZOS);

}  // namespace globoscatti::esame
