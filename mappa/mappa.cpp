#include "mappa/mappa.hpp"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "foto/deposito_anteprime.hpp"
#include "esame/lettura_immagini.hpp"
#include "esame/miniature.hpp"
#include "geo_paesi/paesi.hpp"
#include "base64.hpp"
#include "cartella_anteprime.hpp"
#include "mappa/file.hpp"
#include "html.hpp"
#include "mappa/pagina_web.hpp"
#include "mappa/pulizia.hpp"
#include "pannello.hpp"
#include "testo/percorso.hpp"
#include "testo/thread.hpp"
#include "testo/utf8.hpp"

namespace globoscatti::mappa {

namespace {

// L'anteprima nel popup sta in un quadrato di 280 px; la cornice le lascia 15 px
// per lato e 80 px sotto per nome, paese e data, e si allarga fino a mostrare
// l'anteprima intera.
constexpr int LATO_IMMAGINE_POPUP = 280;
constexpr int LARGHEZZA_CORNICE_POPUP = LATO_IMMAGINE_POPUP + 2 * 15;
constexpr int ALTEZZA_CORNICE_POPUP = LATO_IMMAGINE_POPUP + 80;
constexpr int LARGHEZZA_MASSIMA_POPUP = esame::LATO_MINIATURA;

constexpr std::string_view ETICHETTA_SENZA_PAESE = "📍 Paese non riconosciuto";

bool presente(const std::optional<std::string>& testo) { return testo && !testo->empty(); }

// Una posizione impossibile (fuori da ±90° e ±180°, infinita o NaN) può
// arrivare fin qui da un chiamante: non ha un posto sulla mappa, ma non deve
// costare la pagina a tutte le altre foto. Dentro questi limiti la somma per il
// centro non può traboccare.
bool sulla_mappa(const foto::punto_foto& p) { return std::abs(p.lat) <= 90.0 && std::abs(p.lon) <= 180.0; }

// Oltre la soglia le anteprime vanno in una cartella accanto alla pagina.
bool anteprime_in_cartella(std::size_t foto) { return foto > SOGLIA_FOTO_MINIATURE_ESTERNE; }

std::function<void()>& pausa_nel_cambio() {
    static std::function<void()> pausa;
    return pausa;
}
}  // namespace

std::string _colore_per_paese(const std::optional<std::string>& codice_paese) {
    if (!presente(codice_paese)) return "gray";
    // Somma pesata sui punti di codice; il codice è ASCII, ma si decodifica
    // comunque l'UTF-8 perché conta il carattere, non il byte.
    std::uint64_t somma = 0, posizione = 0;
    const std::string& codice = *codice_paese;
    for (std::size_t i = 0; i < codice.size();) {
        const testo::carattere_utf8 c = testo::leggi_utf8(codice, i);
        somma += ++posizione * c.punto;
        i += c.lunghezza;
    }
    return std::string(PALETTE_COLORI[somma % PALETTE_COLORI.size()]);
}

namespace {

// Il frammento del popup con la sorgente dell'immagine già scritta per
// l'attributo (escapata, o un URL data: in base64, che non ne ha bisogno).
std::string html_popup_con_sorgente(const foto::punto_foto& punto, std::string_view sorgente_html) {
    using testo::utf8_valido;
    std::string html = "\n        <div style=\"text-align:center; font-family:-apple-system,Segoe UI,Arial,sans-serif;\">\n";
    html.reserve(html.size() + sorgente_html.size() + 600);
    html += "            <img src=\"";
    html += sorgente_html;
    html += "\"\n";
    const std::string lato = std::to_string(LATO_IMMAGINE_POPUP) + "px";
    html += "                 style=\"max-width:" + lato + "; max-height:" + lato +
            "; border-radius:8px; display:block; margin:0 auto;\"/>\n";
    html += "            <div style=\"font-weight:600; margin-top:6px; word-break:break-all;\">" +
            escapa_html(utf8_valido(punto.nome)) + "</div>\n";
    html += "            ";
    if (presente(punto.paese_nome))
        html += "<div style=\"color:#333; font-size:12px; margin-top:2px;\">" +
                geo_paesi::bandiera_emoji(punto.paese_cc) + " " + escapa_html(utf8_valido(*punto.paese_nome)) +
                "</div>";
    html += "\n            ";
    if (presente(punto.data))
        html += "<div style=\"color:#666; font-size:12px; margin-top:4px;\">" +
                escapa_html(utf8_valido(*punto.data)) + "</div>";
    html += "\n        </div>\n        ";
    return html;
}

}  // namespace

std::string _html_popup(const foto::punto_foto& punto, std::string_view sorgente_immagine) {
    return html_popup_con_sorgente(punto, escapa_html(testo::utf8_valido(sorgente_immagine)));
}

std::vector<percorso> _percorsi_dei_viaggi(const std::vector<foto::punto_foto>& punti,
                                          const std::vector<foto::viaggio>& viaggi) {
    // Un viaggio è una serie contigua delle foto datate in ordine di data: le sue
    // foto sono quelle con la data fra la prima e l'ultima.
    std::vector<const foto::punto_foto*> datati;
    for (const auto& p : punti)
        if (p.data_dt && sulla_mappa(p)) datati.push_back(&p);
    const auto prima = [](const foto::punto_foto* a, const foto::punto_foto* b) { return *a->data_dt < *b->data_dt; };
    std::stable_sort(datati.begin(), datati.end(), prima);
    std::vector<percorso> percorsi;
    for (const auto& v : viaggi) {
        const auto da = std::partition_point(datati.begin(), datati.end(),
                                             [&](const foto::punto_foto* p) { return *p->data_dt < v.inizio; });
        const auto a = std::partition_point(da, datati.end(),
                                            [&](const foto::punto_foto* p) { return *p->data_dt <= v.fine; });
        percorso linea;
        for (auto it = da; it != a; ++it) {
            const std::array<double, 2> posizione = {(*it)->lat, (*it)->lon};
            if (linea.empty() || linea.back() != posizione) linea.push_back(posizione);
        }
        percorsi.push_back(std::move(linea));
    }
    return percorsi;
}

std::string _nome_cartella_miniature(const std::filesystem::path& percorso_output) {
    // L'estensione parte dall'ultimo punto, ma i punti iniziali non la cominciano:
    // ".mappa" e "..x" non hanno estensione.
    std::string nome = testo::testo_utf8(percorso_output.filename());
    const std::size_t primo = nome.find_first_not_of('.');
    const std::size_t punto = nome.rfind('.');
    if (primo != std::string::npos && punto != std::string::npos && punto > primo) nome.erase(punto);
    return nome + "_foto";
}

std::string _url_originale(const std::filesystem::path& file, const std::filesystem::path& cartella_pagina) {
    if (file.empty()) return "";
    const std::filesystem::path relativo =
        file.lexically_normal().lexically_relative(cartella_pagina.lexically_normal());
    if (relativo.empty()) return "";
    // Segmento per segmento: il separatore dell'URL è sempre "/".
    std::string testo;
    for (const auto& segmento : relativo) {
        if (!testo.empty()) testo += '/';
        testo += testo::testo_utf8(segmento);
    }
    return testo::percorso_per_url(testo);
}

data_marcatore _data_marcatore(const foto::punto_foto& punto) {
    data_marcatore data{presente(punto.data) ? testo::utf8_valido(*punto.data) : "", 0};
    if (const auto& d = punto.data_dt) data.momento = foto::data_impaccata(*d);
    return data;
}

collegamento_popup _collegamento_originale(const foto::punto_foto& punto,
                                           const std::filesystem::path& cartella_pagina) {
    const std::filesystem::path file(punto.file);
    collegamento_popup collegamento{_url_originale(file, cartella_pagina), ""};
    const auto formato = esame::formato_da_estensione(testo::testo_utf8(file.extension()));
    if (formato == esame::formato_foto::tiff || formato == esame::formato_foto::heif)
        collegamento.nota = "formato non visibile nel browser";
    return collegamento;
}

std::string _nome_file_miniatura(std::size_t indice) {
    char nome[32];
    std::snprintf(nome, sizeof nome, "%06zu.jpg", indice);
    return nome;
}

namespace {

// La cartella delle anteprime accanto alla pagina: il suo nome, che la pagina
// usa negli URL, e la cartella nuova in cui si scrivono, che prende il posto di
// quella vecchia solo insieme alla pagina.
struct anteprime_esterne {
    std::string nome;
    cartella_anteprime cartella;

    explicit anteprime_esterne(const std::filesystem::path& percorso_output)
        : nome(_nome_cartella_miniature(percorso_output)),
          cartella(std::filesystem::absolute(percorso_output).parent_path() / testo::percorso_da_utf8(nome)) {}
};

}  // namespace

// Un thread scrive in ordine i file delle anteprime nella cartella nuova: chi
// dà i record (il thread dell'analisi, poi crea_mappa) aggiunge solo il loro
// posto nel deposito, e la pagina si compone mentre i file si scrivono.
struct anteprime_in_anticipo::interno {
    std::filesystem::path percorso_output;
    const foto::deposito_anteprime* deposito = nullptr;
    std::shared_ptr<const foto::deposito_anteprime> tiene_deposito;  // vivo quanto il thread
    std::unique_ptr<anteprime_esterne> cartella;
    bool spenta = false;  // nulla più in anticipo, e lo scrittore smette subito (si scrive sotto `mutex`)

    std::mutex mutex;
    std::condition_variable cambiata;
    std::vector<foto::anteprima> posti;  // dei record arrivati, per indice
    std::size_t affidate = 0;            // i file dati alla cartella, dal primo
    bool chiusa = false;                 // non arrivano altri record
    std::exception_ptr errore;
    std::thread scrittore;

    // Un'anteprima che non si rilegge o un file che non si scrive fermano
    // tutto: l'errore si lancia da attendi().
    void scrivi_in_ordine() {
        std::unique_lock blocco(mutex);
        for (;;) {
            cambiata.wait(blocco, [&] { return spenta || chiusa || affidate < posti.size(); });
            if (spenta || affidate == posti.size()) return;
            const std::size_t indice = affidate;
            const foto::anteprima posto = posti[indice];
            blocco.unlock();
            try {
                cartella->cartella.scrivi(_nome_file_miniatura(indice), deposito->leggi(posto));
            } catch (...) {
                blocco.lock();
                errore = std::current_exception();
                return;
            }
            blocco.lock();
            ++affidate;
        }
    }

    void aggiungi(const foto::anteprima& posto) {
        {
            const std::lock_guard blocco(mutex);
            posti.push_back(posto);
        }
        cambiata.notify_all();
    }

    void spegni() {
        {
            const std::lock_guard blocco(mutex);
            spenta = true;
        }
        cambiata.notify_all();
        if (scrittore.joinable()) scrittore.join();
        cartella.reset();
    }

    // La cartella nuova e il thread che ne scrive i file. Se il thread non
    // parte, li scrive attendi() sul thread del chiamante.
    void avvia(const foto::deposito_anteprime& da) {
        deposito = &da;
        cartella = std::make_unique<anteprime_esterne>(percorso_output);
        try {
            scrittore = std::thread([this] { scrivi_in_ordine(); });
        } catch (const std::system_error&) {
        }
    }

    // Durante l'analisi si comincia solo in una cartella che c'è già (lì
    // l'analisi non crea nulla di suo); ogni errore si ritrova in crea_mappa.
    void avvia_in_anticipo(const foto::risultato_analisi& finora) {
        std::error_code ec;
        const std::filesystem::path accanto = std::filesystem::absolute(percorso_output, ec).parent_path();
        if (ec || !std::filesystem::is_directory(accanto, ec) || !finora.anteprime) return spegni();
        tiene_deposito = finora.anteprime;
        avvia(*finora.anteprime);
        if (!scrittore.joinable()) spegni();
    }

    // Se i record arrivati sono i primi di questi punti, per questa pagina.
    bool vale_per(const std::vector<foto::punto_foto>& punti, const foto::deposito_anteprime& anteprime,
                  const std::filesystem::path& percorso) const {
        if (!cartella || spenta || deposito != &anteprime || percorso != percorso_output || posti.size() > punti.size())
            return false;
        for (std::size_t i = 0; i < posti.size(); ++i)
            if (punti[i].miniatura.inizio != posti[i].inizio || punti[i].miniatura.lunghezza != posti[i].lunghezza)
                return false;
        return true;
    }

    // I record che mancano, e poi nessun altro.
    void completa(const std::vector<foto::punto_foto>& punti) {
        {
            const std::lock_guard blocco(mutex);
            for (std::size_t i = posti.size(); i < punti.size(); ++i) posti.push_back(punti[i].miniatura);
            chiusa = true;
        }
        cambiata.notify_all();
    }

    // Aspetta che ogni file sia affidato alla cartella e lancia il primo errore.
    void attendi() {
        if (scrittore.joinable()) scrittore.join();
        else scrivi_in_ordine();
        if (errore) std::rethrow_exception(errore);
    }
};

anteprime_in_anticipo::anteprime_in_anticipo(std::filesystem::path percorso_output)
    : interno_(std::make_unique<interno>()) {
    interno_->percorso_output = std::move(percorso_output);
}

anteprime_in_anticipo::~anteprime_in_anticipo() { interno_->spegni(); }

void anteprime_in_anticipo::record(const foto::risultato_analisi& finora, std::size_t indice) {
    interno& s = *interno_;
    if (s.spenta) return;
    try {
        if (indice != s.posti.size() || indice >= finora.punti.size()) return s.spegni();
        s.aggiungi(finora.punti[indice].miniatura);
        if (!s.cartella && anteprime_in_cartella(indice + 1)) s.avvia_in_anticipo(finora);
    } catch (...) {
        s.spegni();
    }
}

namespace {

// Centrata nella media delle posizioni che hanno un posto sulla mappa; senza
// nessuna, in (0, 0).
pagina_web pagina_centrata(const std::vector<foto::punto_foto>& punti) {
    double somma_lat = 0.0, somma_lon = 0.0, n = 0.0;
    for (const auto& p : punti) {
        if (!sulla_mappa(p)) continue;
        somma_lat += p.lat;
        somma_lon += p.lon;
        n += 1.0;
    }
    return n > 0.0 ? crea_pagina(somma_lat / n, somma_lon / n, 5) : crea_pagina(0.0, 0.0, 5);
}

// Le anteprime dentro la pagina, come URL data: per indice della foto (vuoti
// per le foto che non vanno sulla mappa), pronte prima che la pagina si
// scriva: la pagina chiede ogni marcatore più volte, e così ogni anteprima si
// legge dal deposito e si codifica una volta sola. Le codificano più thread;
// se uno non parte, il suo lavoro lo fa questo.
std::vector<std::string> anteprime_in_linea(const std::vector<foto::punto_foto>& punti,
                                            const foto::deposito_anteprime& anteprime) {
    std::vector<std::string> sorgenti(punti.size());
    const std::size_t parti = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 8);
    std::vector<std::exception_ptr> errori(parti);
    const auto codifica = [&](std::size_t parte) {
        try {
            for (std::size_t i = parte; i < punti.size(); i += parti)
                if (sulla_mappa(punti[i]))
                    sorgenti[i] = _codifica_base64(anteprime.leggi(punti[i].miniatura), "data:image/jpeg;base64,");
        } catch (...) {
            errori[parte] = std::current_exception();
        }
    };
    {
        const std::vector<std::jthread> fili =
            testo::avvia_thread<std::jthread>(parti - 1, [&](std::size_t k) { codifica(k + 1); });
        codifica(0);
        for (std::size_t parte = fili.size() + 1; parte < parti; ++parte) codifica(parte);
    }
    for (const auto& errore : errori)
        if (errore) std::rethrow_exception(errore);
    return sorgenti;
}

// I cluster dei marcatori: uno per paese del conteggio, ognuno nel suo gruppo, in
// ordine di nome; quello delle foto senza paese nasce alla prima che lo chiede.
struct cluster_paesi {
    std::map<std::string, rif_cluster> per_codice;
    std::optional<rif_cluster> senza_paese;

    rif_cluster per(pagina_web& pagina, const std::optional<std::string>& codice) {
        const auto trovato = codice ? per_codice.find(*codice) : per_codice.end();
        if (trovato != per_codice.end()) return trovato->second;
        if (!senza_paese)
            senza_paese = aggiungi_cluster(pagina, aggiungi_gruppo(pagina, std::string(ETICHETTA_SENZA_PAESE), true));
        return *senza_paese;
    }
};

cluster_paesi aggiungi_gruppi_paese(pagina_web& pagina, const foto::conteggio_paesi& paesi) {
    cluster_paesi cluster;
    for (const auto* voce : _paesi_per_nome(paesi)) {
        const std::string etichetta = geo_paesi::bandiera_emoji(voce->first) + " " +
                                      testo::utf8_valido(voce->second.nome.value_or("")) + " (" +
                                      std::to_string(voce->second.conteggio) + ")";
        const std::size_t gruppo = aggiungi_gruppo(pagina, etichetta, true);
        // Con codici ripetuti nel conteggio vale il primo cluster creato.
        cluster.per_codice.emplace(voce->first, aggiungi_cluster(pagina, gruppo));
        aggiungi_area_gruppo(pagina, gruppo, voce->first, _colore_per_paese(voce->first));
    }
    return cluster;
}

}  // namespace

esito_mappa crea_mappa(const std::vector<foto::punto_foto>& punti, const foto::deposito_anteprime& anteprime,
                       const std::filesystem::path& percorso_output, const foto::conteggio_paesi& paesi,
                       double percentuale_mondo, const std::vector<foto::viaggio>& viaggi,
                       std::int64_t km_totali, percorso_scelto chi, anteprime_in_anticipo* in_anticipo) {
    if (punti.empty()) return false;
    const std::filesystem::path cartella_pagina = std::filesystem::absolute(percorso_output).parent_path();
    togli_provvisori_abbandonati(cartella_pagina);

    // Oltre la soglia, i file delle anteprime si scrivono su un thread mentre
    // la pagina si compone: quelli cominciati durante l'analisi, se sono di
    // questi punti, o se no da qui.
    anteprime_in_anticipo da_qui(percorso_output);
    anteprime_in_anticipo::interno* file_anteprime = nullptr;
    std::vector<std::string> in_linea;
    if (anteprime_in_cartella(punti.size())) {
        if (in_anticipo && in_anticipo->_interno().vale_per(punti, anteprime, percorso_output)) {
            file_anteprime = &in_anticipo->_interno();
        } else {
            if (in_anticipo) in_anticipo->_interno().spegni();
            file_anteprime = &da_qui._interno();
            file_anteprime->avvia(anteprime);
        }
        // Anche una foto senza posto sulla mappa ha il suo file: i nomi seguono l'indice.
        file_anteprime->completa(punti);
    } else {
        if (in_anticipo) in_anticipo->_interno().spegni();
        in_linea = anteprime_in_linea(punti, anteprime);
    }
    const anteprime_esterne* cartella = file_anteprime ? file_anteprime->cartella.get() : nullptr;
    pagina_web pagina = pagina_centrata(punti);
    aggiungi_livello_fornitore(pagina, "OpenStreetMap", "Mappa classica", true);
    aggiungi_livello_fornitore(pagina, "Esri grigio chiaro", "Mappa chiara", false);
    cluster_paesi cluster = aggiungi_gruppi_paese(pagina, paesi);
    // Ogni cluster riserva una volta i posti dei suoi marcatori: con centomila
    // foto un vettore che cresce per raddoppi lascerebbe vuoto fino a metà del
    // suo spazio, e nel raddoppio terrebbe insieme il vecchio e il nuovo.
    std::map<std::pair<std::size_t, std::size_t>, std::size_t> marcatori_per_cluster;
    for (const auto& punto : punti) {
        if (!sulla_mappa(punto)) continue;
        const rif_cluster rif = cluster.per(pagina, punto.paese_cc);
        ++marcatori_per_cluster[{rif.gruppo, rif.cluster}];
    }
    for (const auto& [rif, numero] : marcatori_per_cluster) riserva_marcatori(pagina, {rif.first, rif.second}, numero);

    // I marcatori non stanno nella pagina: la pagina li chiede quando si
    // scrive, e ognuno si fa dal suo record. Il marcatore numero n è la foto
    // indice_del_marcatore[n].
    std::vector<std::uint32_t> indice_del_marcatore;
    indice_del_marcatore.reserve(punti.size());
    for (std::size_t indice = 0; indice < punti.size(); ++indice) {
        const auto& punto = punti[indice];
        if (!sulla_mappa(punto)) continue;
        aggiungi_marcatore(pagina, cluster.per(pagina, punto.paese_cc));
        indice_del_marcatore.push_back(static_cast<std::uint32_t>(indice));
    }
    descrivi_marcatori(pagina, [&](std::size_t numero) {
        const std::size_t indice = indice_del_marcatore[numero];
        const auto& punto = punti[indice];
        // Con la cartella, il file dell'anteprima lì; senza, l'anteprima dentro la pagina.
        std::string html = cartella ? _html_popup(punto, testo::percorso_per_url(cartella->nome + "/" +
                                                                                 _nome_file_miniatura(indice)))
                                    : html_popup_con_sorgente(punto, in_linea[indice]);
        return marcatore{punto.lat,
                         punto.lon,
                         crea_popup_cornice(std::move(html), LARGHEZZA_CORNICE_POPUP, ALTEZZA_CORNICE_POPUP,
                                            LARGHEZZA_MASSIMA_POPUP),
                         testo::utf8_valido(punto.nome),
                         crea_icona(_colore_per_paese(punto.paese_cc), "camera", "fa"),
                         punto.data_dt ? punto.data_dt->anno : 0,
                         _collegamento_originale(punto, cartella_pagina),
                         _data_marcatore(punto)};
    });

    aggiungi_selettore_livelli(pagina, true);
    aggiungi_contorni_paesi(pagina);
    for (auto& linea : _percorsi_dei_viaggi(punti, viaggi)) aggiungi_percorso(pagina, std::move(linea));
    if (!paesi.empty() || !viaggi.empty())
        aggiungi_html_corpo(pagina, _pannello_statistiche_html(paesi, percentuale_mondo,
                                                               static_cast<std::int64_t>(punti.size()), viaggi,
                                                               km_totali));
    pagina_in_scrittura nuova_pagina(percorso_output, chi, [&pagina](const auto& scrivi) {
        scrivi_html_pagina(pagina, scrivi);
    });
    if (!cartella) {
        nuova_pagina.conferma();
        togli_cartella_non_usata(cartella_pagina / _nome_cartella_miniature(percorso_output));
        return true;
    }
    // Tutti i file delle anteprime affidati, e il primo errore se c'è.
    file_anteprime->attendi();
    cartella_anteprime& nuove = file_anteprime->cartella->cartella;
    // Pagina e cartella cambiano insieme: un'interruzione aspetta che siano
    // entrambe nuove, o le trova entrambe vecchie. Non se la pagina si scrive
    // sul posto (una FIFO, un dispositivo): lì la scrittura può attendere un
    // lettore, e l'interruzione non deve attendere lei.
    std::unique_lock<std::recursive_mutex> blocco;
    if (nuova_pagina.provvisorio()) blocco = blocca_pulizia();
    nuove.metti_al_posto();
    try {
        nuova_pagina.conferma();
    } catch (...) {
        nuove.rimetti_la_vecchia();
        throw;
    }
    if (pausa_nel_cambio()) pausa_nel_cambio()();
    nuove.conferma();
    return cartella->nome;
}

void _scegli_pausa_nel_cambio(std::function<void()> pausa) { pausa_nel_cambio() = std::move(pausa); }

}  // namespace globoscatti::mappa
