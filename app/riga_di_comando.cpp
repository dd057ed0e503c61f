#include "app/riga_di_comando.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "analisi/analisi.hpp"
#include "app/apri.hpp"
#include "cache_esami/cartella_cache.hpp"
#include "geo_paesi/paesi.hpp"
#include "mappa/mappa.hpp"
#include "statistiche/formato.hpp"
#include "statistiche/viaggi.hpp"
#include "testo/percorso.hpp"
#include "testo/utf8.hpp"

namespace globoscatti::app {
namespace {

namespace fs = std::filesystem;
using foto::risultato_analisi;

// Scrive sulla console e svuota subito il buffer, così ogni riga si vede appena
// stampata. Una scrittura fallita è un errore del programma, non si ignora.
void scrivi(const std::string& testo) {
    if (std::fwrite(testo.data(), 1, testo.size(), stdout) != testo.size() ||
        std::fflush(stdout) != 0)
        throw std::system_error(errno, std::generic_category(), "scrittura sulla console");
}

void riga(const std::string& testo) { scrivi(testo + "\n"); }

// Un nome venuto da fuori (file, cartella) come si stampa: UTF-8 valido e senza
// caratteri di controllo, che un terminale eseguirebbe come comandi (colori,
// titolo, spostamenti del cursore). Al loro posto U+FFFD.
std::string per_console(std::string_view nome) {
    static constexpr std::string_view sostituto = "\xEF\xBF\xBD";
    std::string esito;
    esito.reserve(nome.size());
    for (std::size_t i = 0; i < nome.size();) {
        const testo::carattere_utf8 c = testo::leggi_utf8(nome, i);
        // Controlli C0, DEL e controlli C1 (da U+0080 a U+009F).
        const bool controllo = c.punto < 0x20 || (c.punto >= 0x7F && c.punto <= 0x9F);
        if (c.valido && !controllo) esito.append(nome.substr(i, c.lunghezza));
        else esito.append(sostituto);
        i += c.lunghezza;
    }
    return esito;
}

// Con una riga vuota prima.
void riga_staccata(const std::string& testo) { scrivi("\n" + testo + "\n"); }

void progresso(std::size_t i, std::size_t totale, const std::string& nome_file) {
    scrivi("[" + std::to_string(i) + "/" + std::to_string(totale) + "] " +
           per_console(nome_file) + "\r");
}

// Chiude l'ultima riga di avanzamento e stampa i conteggi dell'analisi.
void stampa_conteggi(const risultato_analisi& r) {
    scrivi("\n");
    riga("Foto trovate: " + std::to_string(r.totale_foto));
    riga("Con posizione GPS: " + std::to_string(r.punti.size()));
    riga("Senza posizione GPS: " + std::to_string(r.senza_gps));
    if (!r.errori.empty()) riga("File non leggibili: " + std::to_string(r.errori.size()));
}

// I paesi dal più fotografato; a parità, nell'ordine in cui sono comparsi.
void stampa_paesi(const risultato_analisi& r) {
    if (r.paesi.empty()) return;
    riga_staccata("Paesi visitati: " + std::to_string(r.paesi.size()) + " su " +
                  std::to_string(geo_paesi::TOTALE_PAESI_MONDO) + " (" +
                  statistiche::formatta_percentuale(r.percentuale_mondo) + "% del mondo)");
    for (const auto* voce : statistiche::paesi_per_conteggio(r.paesi))
        riga("  " + geo_paesi::bandiera_emoji(voce->first) + " " + voce->second.nome.value_or("") + ": " +
             std::to_string(voce->second.conteggio) + " foto");
}

// I viaggi dal più recente, come li dà l'analisi.
void stampa_viaggi(const risultato_analisi& r) {
    if (r.viaggi.empty()) return;
    riga_staccata("Viaggi rilevati: " + std::to_string(r.viaggi.size()) + " (" +
                  statistiche::_formatta_numero_it(r.km_totali) + " km percorsi in totale)");
    for (const auto& v : r.viaggi)
        riga("  " + statistiche::_formatta_periodo(v.inizio, v.fine) + " \u2014 " +
             statistiche::_paesi_label(v.paesi) + " (" + std::to_string(v.num_foto) + " foto, " +
             statistiche::_formatta_numero_it(v.km) + " km)");
}

}  // namespace

int esegui_cli(const std::string& cartella, const std::optional<std::string>& percorso_output) {
    const std::string cartella_mostrata = per_console(cartella);
    const fs::path percorso_cartella = testo::percorso_da_utf8(cartella);
    std::error_code ec;
    if (cartella.empty() || !fs::is_directory(percorso_cartella, ec)) {
        riga("Errore: la cartella '" + cartella_mostrata + "' non esiste.");
        return 1;
    }
    // L'unione aggiunge il separatore solo se la cartella non finisce già con uno.
    const bool pagina_data = percorso_output && !percorso_output->empty();
    const fs::path pagina =
        pagina_data ? testo::percorso_da_utf8(*percorso_output) : percorso_cartella / NOME_MAPPA_DEFAULT;
    riga("Analisi della cartella: " + cartella_mostrata);
    // Le anteprime di una raccolta grande si scrivono mentre l'analisi aspetta gli esami.
    mappa::anteprime_in_anticipo in_anticipo(pagina);
    const risultato_analisi risultato = analisi::analizza_cartella(
        percorso_cartella, progresso, 0, cache_esami::cartella_cache_utente(),
        [&in_anticipo](const risultato_analisi& finora, std::size_t indice) { in_anticipo.record(finora, indice); });
    stampa_conteggi(risultato);
    if (risultato.punti.empty()) {
        riga_staccata("Nessuna foto con dati GPS trovata: la mappa non è stata creata.");
        return 1;
    }
    stampa_paesi(risultato);
    stampa_viaggi(risultato);
    const mappa::esito_mappa esito =
        mappa::crea_mappa(risultato.punti, *risultato.anteprime, pagina, risultato.paesi,
                          risultato.percentuale_mondo, risultato.viaggi, risultato.km_totali,
                          pagina_data ? mappa::percorso_scelto::dall_utente : mappa::percorso_scelto::dal_programma,
                          &in_anticipo);
    riga_staccata("Mappa creata: " + per_console(testo::testo_utf8(pagina)));
    if (const auto* cartella_miniature = std::get_if<std::string>(&esito))
        riga("Raccolta molto grande: le miniature sono state salvate nella cartella '" +
             per_console(*cartella_miniature) +
             "' accanto al file HTML. Tieni i due insieme quando sposti o condividi la mappa.");
    apri_nel_browser(url_file(pagina));
    return 0;
}

}  // namespace globoscatti::app
