#include "esame/lettura_immagini.hpp"

#include <initializer_list>
#include <atomic>
#include <mutex>
#include <stdexcept>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <libheif/heif.h>
#include <vips/vips8>
// Non inclusa da vips8: serve per accendere o spegnere il codice vettoriale.
#include <vips/vector.h>

#include "codice_vettoriale.hpp"
#include "testo/ascii.hpp"

namespace globoscatti::esame {
namespace {

// Le estensioni di ogni formato, in minuscolo, e il caricatore di libvips che lo legge.
struct voce_formato {
    formato_foto formato;
    const char* caricatore;
    std::initializer_list<std::string_view> estensioni;
};

const voce_formato FORMATI_FOTO[] = {
    {formato_foto::jpeg, "VipsForeignLoadJpeg", {".jpg", ".jpeg"}},
    {formato_foto::png, "VipsForeignLoadPng", {".png"}},
    {formato_foto::tiff, "VipsForeignLoadTiff", {".tif", ".tiff"}},
    {formato_foto::webp, "VipsForeignLoadWebp", {".webp"}},
    {formato_foto::heif, "VipsForeignLoadHeif", {".heic", ".heif"}},
};

// Fissati una volta da avvia().
struct formati_letti {
    bool heic = false;
    std::set<std::string> estensioni;
};

std::atomic<bool>& avviata() {
    static std::atomic<bool> a{false};
    return a;
}

formati_letti& formati() {
    static formati_letti f;
    return f;
}

// Solo i decodificatori dei formati delle foto restano attivi (HEIF solo se
// ammesso): gli altri (GIF, SVG, PDF, PPM, CSV, matrici, ImageMagick...)
// rifiutano il file.
void ammetti_solo_formati_foto(bool heif) {
    vips_block_untrusted_set(TRUE);
    vips_operation_block_set("VipsForeignLoad", TRUE);
    for (const voce_formato& voce : FORMATI_FOTO)
        if (heif || voce.formato != formato_foto::heif) vips_operation_block_set(voce.caricatore, FALSE);
}

void avvia() {
    if (VIPS_INIT("globoscatti") != 0)
        throw std::runtime_error(std::string("libvips non si avvia: ") + vips_error_buffer());
#if defined(__GLIBC__)
    // I buffer grandi (da 1 MiB) vanno sempre in pagine proprie, restituite al
    // sistema appena liberate. Con la soglia mobile di glibc, dopo la prima
    // decodifica grande i buffer fino a 32 MiB restano nelle arene dei thread e
    // il processo cresce file dopo file oltre il bilancio di memoria degli esami.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    // Nessuna cache delle operazioni: ogni foto si apre una volta e basta, e in
    // una cartella grande la memoria non cresce.
    vips_cache_set_max(0);
    // Il codice vettoriale (liborc) resta acceso solo se le sue compilazioni
    // passano dal nostro lucchetto: senza, con molti thread che riducono
    // insieme, il processo cadeva nelle cartelle grandi (SIGSEGV in
    // orc_code_free). VIPS_NOVECTOR nell'ambiente lo spegne comunque.
    vips_vector_set_enabled(_codice_vettoriale_protetto() && vips_vector_isenabled() ? TRUE : FALSE);
    // Un solo thread di calcolo: con più thread libvips a volte perde l'errore
    // di un file troncato e restituisce un'immagine completata in grigio.
    vips_concurrency_set(1);
    // HEIC solo se libvips ha il suo caricatore HEIF e libheif sa decodificare
    // HEVC (senza decodificatore il caricatore c'è ma ogni foto fallirebbe).
    formati_letti& f = formati();
    f.heic = vips_type_find("VipsOperation", "heifload") != 0 &&
                     heif_init(nullptr).code == heif_error_Ok &&
                     heif_have_decoder_for_format(heif_compression_HEVC) != 0;
    ammetti_solo_formati_foto(f.heic);
    // Gli avvisi dei decodificatori (file troncati, dati corrotti) non vanno
    // sulla console: l'errore che ne segue porta già la causa.
    g_log_set_handler(
        "VIPS", G_LOG_LEVEL_WARNING, [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {},
        nullptr);
    for (const voce_formato& voce : FORMATI_FOTO)
        if (f.heic || voce.formato != formato_foto::heif)
            for (const std::string_view e : voce.estensioni) f.estensioni.emplace(e);
}

}  // namespace

void prepara_lettura_immagini() {
    static std::once_flag fatto;
    std::call_once(fatto, [] {
        avvia();
        avviata().store(true);
    });
}

bool lettura_immagini_avviata() { return avviata().load(); }

std::optional<formato_foto> formato_da_estensione(std::string_view estensione) {
    std::string minuscola(estensione);
    for (char& c : minuscola) c = testo::minuscola_ascii(c);
    for (const voce_formato& voce : FORMATI_FOTO)
        for (const std::string_view e : voce.estensioni)
            if (e == minuscola) return voce.formato;
    return std::nullopt;
}

bool heic_supportato() {
    prepara_lettura_immagini();
    return formati().heic;
}

const std::set<std::string>& estensioni_supportate() {
    prepara_lettura_immagini();
    return formati().estensioni;
}

}  // namespace globoscatti::esame
