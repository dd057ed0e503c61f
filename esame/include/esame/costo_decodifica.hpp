// Stime della memoria che l'esame di una foto userà, fatte dalla sola
// intestazione prima di decodificare: servono al bilancio degli esami in
// parallelo (bilancio_memoria.hpp). Contano ciò che i decodificatori tengono
// davvero: un JPEG progressivo tutti i suoi coefficienti, un WebP senza perdita
// l'immagine intera, un PNG interlacciato anche.
#pragma once

#include <cstdint>

#include <vips/vips8>

#include "esame/file_foto.hpp"

namespace globoscatti::esame {

// Ciò che ogni esame usa comunque: la catena di riduzione, i buffer delle righe,
// il JPEG dell'anteprima. Ogni stima lo comprende.
inline constexpr std::uint64_t COSTO_FISSO_ESAME = std::uint64_t(16) << 20;

// La lettura dei metadati: il file intero quando Exiv2 lo legge dalla memoria
// (PNG e TIFF di cui libvips non dà il blocco EXIF), poco altrimenti.
std::uint64_t _costo_metadati(const vips::VImage& foto, const file_foto& file);

// La decodifica di un JPEG di larghezza × altezza e `bande` bande decodificate,
// progressivo o a più scansioni o no, con la crominanza 4:2:0 o no.
std::uint64_t _costo_decodifica_jpeg(int larghezza, int altezza, int bande, bool piu_scansioni,
                                     bool crominanza_ridotta);

// La decodifica per la miniatura di `testata` (aperta da `file`) e il resto
// dell'esame.
std::uint64_t _costo_decodifica(const vips::VImage& testata, const file_foto& file);

}  // namespace globoscatti::esame
