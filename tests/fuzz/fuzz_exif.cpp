// La lettura dei metadati su byte qualsiasi scritti come file di foto: nessun
// crash, nessuna eccezione che non sia std::exception (la guardia dell'analisi
// prende solo quelle), e "GPSInfo", quando c'è, è sempre una mappa non vuota.
#include <cstdint>
#include <exception>
#include <variant>

#include <vips/vips8>

#include "esame/lettura_immagini.hpp"
#include "esame/file_foto.hpp"
#include "esame/metadati.hpp"
#include "comune.hpp"

using namespace globoscatti::esame;
using globoscatti::fuzz::fallisci;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    globoscatti::esame::prepara_lettura_immagini();
    const auto percorso = globoscatti::fuzz::scrivi_temporaneo(dati, dimensione, "foto.jpg");
    try {
        // Aperta come la apre l'analisi.
        const file_foto file(percorso);
        const auto foto = vips::VImage::new_from_source(
            file.sorgente(), "", vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
        const mappa_exif exif = _leggi_exif(foto, file);
        if (auto it = exif.find(CHIAVE_GPS); it != exif.end()) {
            const auto* gps = std::get_if<mappa_gps>(&it->second);
            if (!gps || gps->empty()) fallisci("GPSInfo che non è una mappa GPS non vuota");
        }
        (void)_estrai_lat_lon(exif);
        const data_foto d = _estrai_data(exif);
        if (d.data_dt && !d.data) fallisci("data come valore senza testo");
    } catch (const std::exception&) {
        // Un fallimento ordinario: l'analisi lo registra tra gli errori della foto.
    }
    return 0;
}
