// Metadati di una foto: la mappa piatta dei tag EXIF (directory principale, poi
// sotto-directory Exif, la GPS a parte sotto "GPSInfo"), la posizione in gradi
// decimali e la data di scatto come valore e come testo da mostrare.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <vips/vips8>

#include "esame/file_foto.hpp"
#include "foto/punto_foto.hpp"

namespace globoscatti::esame {

struct razionale {
    std::int64_t numeratore = 0;
    std::int64_t denominatore = 1;

    friend bool operator==(const razionale&, const razionale&) = default;
};

// Il valore di un tag con il suo tipo: testo ASCII (senza il NUL finale), interi
// (BYTE, SHORT, LONG e i loro segnati), razionali, reali (FLOAT, DOUBLE) oppure
// byte grezzi (UNDEFINED e tipi mai letti dal programma).
using valore_tag = std::variant<std::string, std::vector<std::int64_t>, std::vector<razionale>,
                                std::vector<double>, std::vector<std::uint8_t>>;

// Chiave: il nome del tag nelle tabelle di Exiv2 (per la directory principale e
// la Exif valgono entrambe), oppure il suo numero scritto "0x" e quattro cifre
// esadecimali quando non ha un nome (nessun nome comincia così, quindi una
// chiave numerica non coincide mai con un nome).
using mappa_gps = std::map<std::string, valore_tag>;

// Nella mappa dei metadati ogni voce è un valore di tag, tranne "GPSInfo", che
// contiene sempre la mappa della sotto-directory GPS.
using valore_exif = std::variant<valore_tag, mappa_gps>;
using mappa_exif = std::map<std::string, valore_exif>;

inline constexpr const char* CHIAVE_GPS = "GPSInfo";

// Data di scatto: valore e testo da mostrare; entrambi, solo il testo (data
// illeggibile, mostrata com'è) oppure nessuno dei due.
struct data_foto {
    std::optional<foto::data_ora> data_dt;
    std::optional<std::string> data;
};

// La mappa dei metadati di `foto`, aperta dal chiamante con libvips da `file`.
// Il blocco EXIF è quello che libvips ha trovato (JPEG, WebP, HEIF); per gli
// altri formati (PNG, TIFF) lo legge Exiv2 dal contenuto di `file`, mai dal
// nome. Una foto senza EXIF, in un formato che Exiv2 non conosce, con un blocco
// EXIF illeggibile o più grande di MASSIMO_BYTE_IMMAGINE dà la mappa vuota. Non
// stampa nulla.
mappa_exif _leggi_exif(const vips::VImage& foto, const file_foto& file);

// I metadati di un JPEG dal suo blocco EXIF (jpeg_diretto::exif), senza
// libvips: la stessa mappa di _leggi_exif e l'orientamento come lo legge
// libvips (1 se manca).
struct exif_jpeg {
    mappa_exif mappa;
    int orientamento = 1;
};
exif_jpeg _leggi_exif_jpeg(std::string_view blocco);

// Gradi + minuti/60 + secondi/3600. Lancia std::invalid_argument se `valore` non
// è una sequenza di esattamente tre numeri.
double _dms_a_decimale(const valore_tag& valore);

// (latitudine, longitudine), negative a sud e a ovest; assente se il blocco GPS
// manca o non si converte.
std::optional<std::pair<double, double>> _estrai_lat_lon(const mappa_exif& exif);

data_foto _estrai_data(const mappa_exif& exif);

// Il testo "anno:mese:giorno ora:minuto:secondo" come data-ora, se è valido per
// intero (campi di una o due cifre, giorno anche " 5", date vere del calendario).
std::optional<foto::data_ora> _leggi_data_ora(const std::string& testo);

// "gg/mm/aaaa hh:mm".
std::string _testo_data(const foto::data_ora& d);

}  // namespace globoscatti::esame
