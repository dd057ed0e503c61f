// Miniature: l'anteprima di una foto, dritta, entro lato_max × lato_max pixel,
// JPEG senza metadati.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "esame/bilancio_memoria.hpp"
#include "esame/foto_aperta.hpp"

namespace globoscatti::esame {

// Oltre questa dimensione dei pixel dichiarati (larghezza × altezza × bande ×
// byte per campione) un file non si decodifica: un panorama vero da 100
// megapixel (300 MB) resta sotto, un'intestazione gonfiata (60 000 × 60 000) no.
inline constexpr std::uint64_t MASSIMO_BYTE_IMMAGINE = std::uint64_t(1) << 30;

// Il lato massimo dell'anteprima, in pixel, e la qualità del suo JPEG. Il popup
// della mappa si allarga fino a mostrarla intera. Cambiandole cambiano gli
// esiti degli esami: va alzata VERSIONE_ESAME (versione_esame.hpp).
inline constexpr int LATO_MINIATURA = 320;
inline constexpr int QUALITA_MINIATURA = 82;

// Le dimensioni dichiarate si controllano prima di decodificare qualunque
// pixel: lancia std::runtime_error con il percorso se superano
// MASSIMO_BYTE_IMMAGINE.
void _controlla_dimensioni(const std::filesystem::path& percorso, int larghezza, int altezza, int bande,
                           std::uint64_t byte_per_campione);

// I byte del JPEG. Lancia un'eccezione con la causa se il file non si apre o
// non si decodifica. Con un bilancio, la decodifica aspetta che la sua stima
// (dall'intestazione) ci stia.
std::string _crea_miniatura(const std::filesystem::path& percorso, int lato_max = LATO_MINIATURA,
                            sportello_memoria* bilancio = nullptr);

// Lo stesso da una foto già aperta (per esempio per leggerne i metadati): le
// dimensioni e la stima vengono dalla sua intestazione, i pixel dalla sua
// sorgente. Il permesso del bilancio resta in `foto.memoria` finché la foto è
// aperta.
std::string _crea_miniatura(foto_aperta& foto, int lato_max = LATO_MINIATURA, sportello_memoria* bilancio = nullptr);

}  // namespace globoscatti::esame
