// La pagina della mappa: una pagina HTML con Leaflet, un gruppo per paese con i
// suoi marcatori raggruppati, il popup con l'anteprima e il pannello statistico.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foto/punto_foto.hpp"
#include "mappa/file.hpp"
#include "mappa/pagina_web.hpp"

namespace globoscatti::mappa {

inline constexpr std::size_t SOGLIA_FOTO_MINIATURE_ESTERNE = 1200;

inline constexpr std::array<std::string_view, 14> PALETTE_COLORI = {
    "blue",  "red",      "green", "purple",     "orange",   "darkred",    "cadetblue",
    "darkgreen", "pink", "darkblue", "darkpurple", "lightred", "lightgreen", "gray"};

// false: nessun record, niente scritto; true: anteprime dentro la pagina;
// un testo: il nome della cartella delle anteprime scritta accanto alla pagina.
using esito_mappa = std::variant<bool, std::string>;

// Le anteprime di una pagina grande scritte mentre l'analisi aspetta ancora gli
// esami. Riceve i record dell'analisi appena registrati, per indice (la
// callback record_registrato di analisi.hpp): appena sono più della soglia, la
// pagina userà di certo la cartella, e un thread suo comincia a scriverne i
// file in una cartella nuova, con gli stessi nomi e contenuti. crea_mappa la
// prende se i record ricevuti sono i primi dei suoi punti (se un riesame ne ha
// messo uno prima, no), scrive i file che mancano e la mette al posto come
// sempre. Se la pagina non la usa, o nessuno la prende, la cartella nuova si
// toglie come ogni provvisorio. Un errore qui non ferma l'analisi: la scrittura
// in anticipo finisce lì, e crea_mappa lancia lo stesso errore.
class anteprime_in_anticipo {
public:
    explicit anteprime_in_anticipo(std::filesystem::path percorso_output);
    ~anteprime_in_anticipo();
    anteprime_in_anticipo(const anteprime_in_anticipo&) = delete;
    anteprime_in_anticipo& operator=(const anteprime_in_anticipo&) = delete;

    void record(const foto::risultato_analisi& finora, std::size_t indice);

    struct interno;
    interno& _interno() { return *interno_; }

private:
    std::unique_ptr<interno> interno_;
};

// Le anteprime dei punti si leggono da anteprime, una volta ciascuna: fino
// alla soglia entrano nella pagina in base64 (codificate tutte prima di
// scriverla, e tenute in memoria finché è scritta), oltre diventano i file
// della cartella accanto.
// Lancia un'eccezione con la causa se una cartella o un file non si scrive o
// un'anteprima non si rilegge; allora la pagina e la cartella delle anteprime
// di prima restano com'erano. `chi` dice come trattare ciò che c'è già al
// percorso della pagina (file.hpp). Con `in_anticipo` i file già scritti lì
// non si riscrivono, se sono di questi punti e di questa pagina.
esito_mappa crea_mappa(const std::vector<foto::punto_foto>& punti,
                       const foto::deposito_anteprime& anteprime,
                       const std::filesystem::path& percorso_output,
                       const foto::conteggio_paesi& paesi = {},
                       double percentuale_mondo = 0.0,
                       const std::vector<foto::viaggio>& viaggi = {},
                       std::int64_t km_totali = 0,
                       percorso_scelto chi = percorso_scelto::dal_programma,
                       anteprime_in_anticipo* in_anticipo = nullptr);

std::string _colore_per_paese(const std::optional<std::string>& codice_paese);

// Per le prove: una pausa fra la pagina rinominata al suo posto e la conferma
// della cartella delle anteprime, dove un'interruzione deve aspettare.
void _scegli_pausa_nel_cambio(std::function<void()> pausa);

// Il frammento HTML del popup di una foto, con la sorgente dell'immagine già decisa
// (URL data: o percorso relativo del file dell'anteprima).
std::string _html_popup(const foto::punto_foto& punto, std::string_view sorgente_immagine);

// La linea di ogni viaggio, nell'ordine dei viaggi: le posizioni delle sue foto
// sulla mappa in ordine di data, senza ripetere una posizione uguale alla precedente.
std::vector<percorso> _percorsi_dei_viaggi(const std::vector<foto::punto_foto>& punti,
                                          const std::vector<foto::viaggio>& viaggi);

// Il nome della cartella delle anteprime: il nome della pagina senza l'ultima
// estensione, più "_foto".
std::string _nome_cartella_miniature(const std::filesystem::path& percorso_output);

// L'URL relativo con cui la pagina nella cartella_pagina (assoluta) apre il
// file (assoluto): i segmenti dalla cartella al file, con "../" per risalire,
// codificati per l'URL. Vuoto se il file non ha percorso o se non c'è un
// cammino relativo (su Windows, un altro disco).
std::string _url_originale(const std::filesystem::path& file, const std::filesystem::path& cartella_pagina);

// La data della foto per la striscia delle anteprime: il testo mostrato e il
// momento aaaammgghhmmss (0 senza data valida).
data_marcatore _data_marcatore(const foto::punto_foto& punto);

// Il collegamento all'originale sotto il popup; per i formati che il browser
// non mostra (TIFF, HEIC, HEIF) con la nota che lo dice.
collegamento_popup _collegamento_originale(const foto::punto_foto& punto,
                                           const std::filesystem::path& cartella_pagina);

// Il nome del file dell'anteprima in posizione indice: almeno sei cifre, più ".jpg".
std::string _nome_file_miniatura(std::size_t indice);

}  // namespace globoscatti::mappa
