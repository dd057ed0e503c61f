// Il costruttore della pagina web: un modello semplice di ciò che la pagina
// contiene (mappa, livelli di base, gruppi, cluster, marcatori, selettore dei
// livelli, HTML libero nel corpo) scritto come un solo file HTML con Leaflet.
// Non sa nulla di foto: riceve testi, posizioni e nomi di colori.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace globoscatti::mappa {

struct livello_base {
    std::string nome;          // testo semplice, mostrato così com'è
    std::string url_modello;   // con {z}, {x}, {y}
    std::string attribuzione;  // markup
    bool mostrato = false;
};

// Un popup che mostra un frammento HTML dentro una cornice (iframe).
struct popup_cornice {
    std::string html;
    int larghezza = 0;
    int altezza = 0;
    int larghezza_massima = 0;
};

struct icona_marcatore {
    std::string colore;    // nome del colore, fra quelli di COLORI_ICONE
    std::string glifo;     // nome del simbolo disegnato sullo spillo
    std::string prefisso;  // insieme di simboli a cui il glifo appartiene
};

// Un collegamento che la pagina mostra sotto la cornice del popup, fuori dal
// suo frammento: l'URL (relativo alla pagina, già codificato) e una nota
// facoltativa accanto. Un URL vuoto: nessun collegamento.
struct collegamento_popup {
    std::string url;
    std::string nota;  // testo semplice
};

// La data di un marcatore come la mostra la striscia delle anteprime, e un
// numero che ne dà l'ordine (più grande: più recente; 0: senza data).
struct data_marcatore {
    std::string testo;  // testo semplice
    std::int64_t momento = 0;
};

struct marcatore {
    double lat = 0.0;
    double lon = 0.0;
    popup_cornice popup;
    std::string tooltip;  // testo semplice
    icona_marcatore icona;
    int anno = 0;  // per il filtro degli anni della pagina; 0: senza data
    collegamento_popup collegamento;
    data_marcatore data;
};

// I numeri dei suoi marcatori (da 0, nell'ordine in cui si sono aggiunti alla pagina).
struct cluster_marcatori {
    std::vector<std::uint32_t> marcatori;
};

// Un gruppo sovrapponibile che il selettore dei livelli mostra e nasconde.
// Il paese che un gruppo copre: la pagina lo disegna col colore dato, sopra i
// contorni dei paesi, in un livello sovrapponibile a parte.
struct area_gruppo {
    std::string codice;  // ISO 3166-1 alpha-2, come nei contorni dei paesi
    std::string colore;  // nome del colore, fra quelli di COLORI_ICONE
};

struct gruppo_elementi {
    std::string nome;  // testo semplice
    bool mostrato = true;
    std::vector<cluster_marcatori> cluster;
    std::optional<area_gruppo> area;
};

// Una linea per posizioni (lat, lon) in ordine, nascosta finché la pagina non la
// sceglie.
using percorso = std::vector<std::array<double, 2>>;

struct pagina_web {
    double centro_lat = 0.0;
    double centro_lon = 0.0;
    int zoom = 0;
    std::vector<livello_base> livelli_base;
    std::vector<gruppo_elementi> gruppi;
    // I marcatori non stanno nella pagina: `descrivi` li fa per numero solo
    // quando la pagina si scrive.
    std::function<marcatore(std::size_t numero)> descrivi;
    std::size_t numero_marcatori = 0;
    std::optional<bool> selettore_compresso;  // assente: nessun selettore
    std::vector<std::string> html_corpo;
    std::vector<percorso> percorsi;
    bool contorni_paesi = false;  // i contorni di tutti i paesi sotto le tile
};

struct rif_cluster {
    std::size_t gruppo = 0;
    std::size_t cluster = 0;
};

// I colori che le icone sanno disegnare, nome e valore esadecimale.
struct colore_icona {
    std::string_view nome;
    std::string_view esadecimale;
};
extern const std::vector<colore_icona> COLORI_ICONE;

// Una mappa con centro e zoom, senza alcun livello di base.
pagina_web crea_pagina(double centro_lat, double centro_lon, int zoom);
// Livello di un fornitore noto per nome ("OpenStreetMap", "Esri grigio chiaro");
// lancia se non lo conosce.
void aggiungi_livello_fornitore(pagina_web& pagina, std::string_view fornitore, std::string nome,
                                bool mostrato);
void aggiungi_livello_tile(pagina_web& pagina, std::string url_modello, std::string attribuzione,
                           std::string nome, bool mostrato);
// Restituisce l'indice del gruppo.
std::size_t aggiungi_gruppo(pagina_web& pagina, std::string nome, bool mostrato);
rif_cluster aggiungi_cluster(pagina_web& pagina, std::size_t gruppo);
popup_cornice crea_popup_cornice(std::string html, int larghezza, int altezza, int larghezza_massima);
// Lancia se il colore o il glifo non sono fra quelli che l'icona sa disegnare.
icona_marcatore crea_icona(std::string colore, std::string glifo, std::string prefisso);
// Chi descrive i marcatori: la pagina ne tiene solo il cluster, e quando si
// scrive chiede a `descrivi` il marcatore di ogni numero più volte (per i pezzi
// dei popup e le icone, per scriverlo, per il testo dei pezzi che compaiono
// solo lì), e deve averlo ogni volta uguale. Una posizione non finita, un'icona
// che non si sa disegnare o un'eccezione di `descrivi` fermano la scrittura.
void descrivi_marcatori(pagina_web& pagina, std::function<marcatore(std::size_t numero)> descrivi);
// Il marcatore seguente, nel cluster; restituisce il suo numero (da 0,
// nell'ordine di aggiunta).
std::size_t aggiungi_marcatore(pagina_web& pagina, rif_cluster cluster);
// Posto per numero marcatori nel cluster, riservato una volta.
void riserva_marcatori(pagina_web& pagina, rif_cluster cluster, std::size_t numero);
void aggiungi_selettore_livelli(pagina_web& pagina, bool compresso);
// Lancia se il colore non è fra quelli delle icone.
void aggiungi_area_gruppo(pagina_web& pagina, std::size_t gruppo, std::string codice, std::string colore);
// Lancia se una posizione non è un numero finito.
void aggiungi_percorso(pagina_web& pagina, percorso posizioni);
// I contorni dei paesi, compilati nel programma, disegnati sotto le tile.
void aggiungi_contorni_paesi(pagina_web& pagina);
void aggiungi_html_corpo(pagina_web& pagina, std::string html);

// La pagina intera come testo HTML, data a `scrivi` a pezzi consecutivi e in
// ordine (di al più qualche centinaio di KB, oltre alle risorse compilate nel
// programma): la pagina non sta mai tutta in memoria. Un'eccezione di `scrivi`
// ferma la scrittura e passa al chiamante.
void scrivi_html_pagina(const pagina_web& pagina, const std::function<void(std::string_view)>& scrivi);

// La pagina intera in un testo (per le prove).
std::string _html_pagina(const pagina_web& pagina);

}  // namespace globoscatti::mappa
