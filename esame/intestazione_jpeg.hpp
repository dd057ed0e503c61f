// Intestazione di un JPEG ripulita dagli scarti innocui prima di decodificarlo:
// byte estranei fra i segmenti (alcuni programmi e telefoni riempiono di zeri),
// parametri di scansione fuori norma in un JPEG sequenziale, una versione JFIF
// che libjpeg non conosce. libjpeg li segnala come avvisi ma decodifica gli
// stessi pixel; tolti qui, ogni avviso che resta riguarda davvero i dati
// dell'immagine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <vips/vips8>

#include "esame/file_foto.hpp"

namespace globoscatti::esame {

struct intestazione_jpeg {
    std::string byte;     // da SOI al segmento SOS compreso, ripuliti
    std::uint64_t resto;  // dove continuano nel file i dati compressi
};

// Legge fino a n byte dalla posizione data; meno alla fine del file.
using lettore_file = std::function<std::string(std::uint64_t posizione, std::size_t n)>;

// L'intestazione ripulita, oppure nulla se il file non è un JPEG, se non c'è
// niente da togliere o se la struttura non si riconosce (allora il
// decodificatore giudica il file com'è).
std::optional<intestazione_jpeg> _ripulisci_intestazione_jpeg(const lettore_file& leggi);

// La sorgente da decodificare: l'intestazione ripulita seguita dal resto del
// file, letto dal descrittore a richiesta; il file stesso se non c'è nulla da
// ripulire. Vale finché vive `file`.
vips::VSource sorgente_ripulita(const file_foto& file);

}  // namespace globoscatti::esame
