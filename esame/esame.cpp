#include "esame/esame.hpp"

#include <exception>

#include <vips/vips8>

#include "esame/costo_decodifica.hpp"
#include "esame/foto_aperta.hpp"
#include "esame/miniature.hpp"

namespace globoscatti::esame {

namespace {

// I metadati dall'intestazione della foto aperta. Con uno sportello la lettura
// aspetta che la sua stima ci stia.
mappa_exif leggi_metadati(const foto_aperta& foto, sportello_memoria* sportello) {
    const auto memoria = chiedi_memoria(sportello, _costo_metadati(foto.testata, foto.file));
    return _leggi_exif(foto.testata, foto.file);
}

}  // namespace

// La foto si apre una volta sola (dal contenuto, solo se è un file regolare:
// una FIFO con un nome da foto bloccherebbe la lettura) e la sua intestazione
// serve sia ai metadati sia alla miniatura: ogni lettura d'intestazione di
// libvips costa decine di campi di metadati, e con molti thread quel lavoro si
// contende i lock globali di GLib.
// Il buffer degli errori di libvips è uno per processo e nessuno lo svuota: lo
// svuotiamo prima e dopo ogni file, così il messaggio è solo di questo file.
esito_esame esamina(const std::filesystem::path& percorso, sportello_memoria* sportello) {
    esito_esame esito;
    vips_error_clear();
    try {
        foto_aperta foto(percorso);
        const mappa_exif exif = leggi_metadati(foto, sportello);
        esito.posizione = _estrai_lat_lon(exif);
        if (!esito.posizione) return esito;
        esito.data = _estrai_data(exif);
        esito.miniatura = _crea_miniatura(foto, LATO_MINIATURA, sportello);
    } catch (const std::exception& e) {
        esito.errore = e.what();
        vips_error_clear();
    }
    return esito;
}

}  // namespace globoscatti::esame
