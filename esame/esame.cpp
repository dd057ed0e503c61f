#include "esame/esame.hpp"

#include <cerrno>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include <vips/vips8>

#include "esame/costo_decodifica.hpp"
#include "esame/foto_aperta.hpp"
#include "esame/lettura_immagini.hpp"
#include "esame/miniature.hpp"
#include "miniatura_jpeg.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::esame {

namespace {

// I metadati dall'intestazione della foto aperta. Con uno sportello la lettura
// aspetta che la sua stima ci stia.
mappa_exif leggi_metadati(const foto_aperta& foto, sportello_memoria* sportello) {
    const auto memoria = chiedi_memoria(sportello, _costo_metadati(foto.testata, foto.file));
    return _leggi_exif(foto.testata, foto.file);
}

// L'esame di un JPEG semplice senza libvips: libjpeg legge l'intestazione dal
// descrittore, Exiv2 il blocco EXIF che vi ha trovato, e per una foto con
// posizione la strada diretta fa la miniatura con lo stesso libjpeg. Nulla se
// il file non è un JPEG semplice o se la strada diretta rinuncia: allora
// l'esame intero si rifà con libvips.
std::optional<esito_esame> esame_jpeg_diretto(const file_foto& file, sportello_memoria* sportello) {
    std::optional<jpeg_diretto> jpeg;
    exif_jpeg exif;
    {
        const auto memoria = chiedi_memoria(sportello, COSTO_FISSO_ESAME);
        jpeg.emplace(file);
        if (!jpeg->semplice()) return std::nullopt;
        exif = _leggi_exif_jpeg(jpeg->exif());
    }
    esito_esame esito;
    esito.posizione = _estrai_lat_lon(exif.mappa);
    if (!esito.posizione) return esito;
    esito.data = _estrai_data(exif.mappa);
    const int bande = jpeg->componenti();  // 1 o 3: il JPEG è semplice
    _controlla_dimensioni(file.percorso, jpeg->larghezza(), jpeg->altezza(), bande, 1);
    const auto memoria =
        chiedi_memoria(sportello, _costo_decodifica_jpeg(jpeg->larghezza(), jpeg->altezza(), bande,
                                                         jpeg->piu_scansioni(), jpeg->crominanza_ridotta()));
    std::optional<std::string> miniatura = jpeg->miniatura(exif.orientamento, LATO_MINIATURA);
    if (!miniatura) return std::nullopt;
    esito.miniatura = std::move(*miniatura);
    return esito;
}

// I valori di errno che dicono un sistema senza risorse, non un file rotto.
// ENFILE prima di EMFILE: il suo testo contiene l'altro.
constexpr int GUASTI_SISTEMA[] = {
    ENOSPC, EAGAIN, ENFILE, EMFILE, ENOMEM,
#if defined(EDQUOT)
    EDQUOT,
#endif
};

int guasto_del_codice(const std::error_code& codice) {
    if (codice.category() != std::generic_category() && codice.category() != std::system_category()) return 0;
    for (const int c : GUASTI_SISTEMA)
        if (codice.value() == c) return c;
    return 0;
}

// L'errore di un'eccezione dell'esame, con il guasto del sistema se lo è. Il
// percorso del file, davanti a molti messaggi, non conta: un nome di file non
// fa un guasto.
void metti_errore(esito_esame& esito, const std::filesystem::path& percorso, const std::exception& e) {
    esito.errore = testo::testo_eccezione(e);
    if (dynamic_cast<const std::bad_alloc*>(&e)) {
        esito.guasto_sistema = ENOMEM;
    } else if (const auto* sistema = dynamic_cast<const std::system_error*>(&e)) {
        esito.guasto_sistema = guasto_del_codice(sistema->code());
    } else {
        std::string_view messaggio = *esito.errore;
        const std::string prefisso = testo::testo_utf8(percorso) + ": ";
        if (messaggio.starts_with(prefisso)) messaggio.remove_prefix(prefisso.size());
        esito.guasto_sistema = _guasto_nel_messaggio(messaggio);
    }
}

}  // namespace

int _guasto_nel_messaggio(std::string_view messaggio) {
    for (const int c : GUASTI_SISTEMA)
        if (messaggio.find(g_strerror(c)) != std::string_view::npos ||
            messaggio.find(testo::causa_errore(c)) != std::string_view::npos)
            return c;
    // L'allocazione mancata di libvips e quella di libjpeg.
    for (const std::string_view memoria : {"out of memory", "Insufficient memory"})
        if (messaggio.find(memoria) != std::string_view::npos) return ENOMEM;
    return 0;
}

// Un JPEG semplice non passa da libvips (vedi esame_jpeg_diretto). Ogni altra
// foto si apre una volta sola con libvips (dal contenuto, solo se è un file
// regolare: una FIFO con un nome da foto bloccherebbe la lettura) e la sua
// intestazione serve sia ai metadati sia alla miniatura: ogni lettura
// d'intestazione di libvips costa decine di campi di metadati, e con molti
// thread quel lavoro si contende i lock globali di GLib.
// Il buffer degli errori di libvips è uno per processo e nessuno lo svuota: lo
// svuotiamo prima e dopo ogni file che passa da lei, così il messaggio è solo
// di questo file.
// libvips si avvia solo al primo file che le serve: un processo degli esami che
// vede solo JPEG semplici non carica i suoi moduli.
esito_esame esamina(const std::filesystem::path& percorso, sportello_memoria* sportello) {
    esito_esame esito;
    try {
        file_foto file(percorso);
        if (std::optional<esito_esame> diretto = esame_jpeg_diretto(file, sportello)) return std::move(*diretto);
        prepara_lettura_immagini();
        vips_error_clear();
        foto_aperta foto(std::move(file));
        foto.strada_diretta = false;
        const mappa_exif exif = leggi_metadati(foto, sportello);
        esito.posizione = _estrai_lat_lon(exif);
        if (!esito.posizione) return esito;
        esito.data = _estrai_data(exif);
        esito.miniatura = _crea_miniatura(foto, LATO_MINIATURA, sportello);
    } catch (const std::exception& e) {
        metti_errore(esito, percorso, e);
        if (lettura_immagini_avviata()) vips_error_clear();
    }
    return esito;
}

}  // namespace globoscatti::esame
