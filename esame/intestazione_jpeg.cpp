#include "intestazione_jpeg.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include <glib-object.h>

#include "testo/descrittori.hpp"

namespace globoscatti::esame {
namespace {

// Oltre questa misura un'intestazione non si ripulisce (resta com'è): i
// segmenti ripuliti stanno in memoria.
constexpr std::uint64_t MASSIMA_INTESTAZIONE = 4u << 20;
// Byte estranei cercati prima di ogni marcatore: più di così non è riempimento.
constexpr std::size_t MASSIMI_ESTRANEI = 4096;

unsigned ottetto(char c) { return static_cast<unsigned char>(c); }

struct segmento {
    std::uint64_t inizio;     // dal byte 0xFF del marcatore
    std::uint64_t lunghezza;  // marcatore compreso
    std::optional<std::string> corretto;  // i byte da scrivere al posto di quelli del file
};

// APP0 JFIF con una versione maggiore diversa da 1: libjpeg avvisa, ma di quel
// segmento usa solo la densità. Diventa 1.02; nulla se non c'è da correggere.
std::optional<std::string> jfif_corretto(std::string app0) {
    if (app0.size() < 11 || app0.compare(4, 5, std::string("JFIF\0", 5)) != 0 || ottetto(app0[9]) == 1)
        return std::nullopt;
    app0[9] = 1;
    app0[10] = 2;
    return app0;
}

// Un marcatore trovato: il suo codice, dove comincia (il suo 0xFF) e se prima
// c'erano byte estranei.
struct marcatore_trovato {
    unsigned codice;
    std::uint64_t inizio;
    bool estranei;
};

// Il primo marcatore da `posizione`. Come fa libjpeg: si salta fino a un 0xFF,
// poi i 0xFF di riempimento (ammessi, senza avvisi); "FF 00" non è un marcatore
// e conta fra gli estranei. Nulla se entro MASSIMI_ESTRANEI non ce n'è uno.
std::optional<marcatore_trovato> cerca_marcatore(const lettore_file& leggi, std::uint64_t posizione) {
    const std::string blocco = leggi(posizione, MASSIMI_ESTRANEI);
    std::size_t i = 0;
    bool estranei = false;
    for (;;) {
        for (; i < blocco.size() && ottetto(blocco[i]) != 0xFF; ++i) estranei = true;
        while (i < blocco.size() && ottetto(blocco[i]) == 0xFF) ++i;
        if (i >= blocco.size()) return std::nullopt;
        if (blocco[i] != 0) break;
        ++i;
        estranei = true;
    }
    return marcatore_trovato{ottetto(blocco[i]), posizione + i - 1, estranei};
}

// Per un SOF, se la codifica è sequenziale: base, esteso, aritmetico. Gli altri
// (progressivi, senza perdita, gerarchici) usano davvero i parametri della
// scansione. Nulla per i marcatori che non sono SOF.
std::optional<bool> sof_sequenziale(unsigned codice) {
    if (codice < 0xC0 || codice > 0xCF || codice == 0xC4 || codice == 0xC8 || codice == 0xCC)
        return std::nullopt;
    return codice == 0xC0 || codice == 0xC1 || codice == 0xC9;
}

// La lunghezza del segmento, marcatore compreso. Prima della scansione valgono
// solo segmenti con la loro lunghezza, tutti dentro MASSIMA_INTESTAZIONE.
std::optional<std::uint64_t> lunghezza_segmento(const lettore_file& leggi, const marcatore_trovato& marcatore) {
    const unsigned codice = marcatore.codice;
    if (codice == 0x01 || (codice >= 0xD0 && codice <= 0xD9)) return std::nullopt;
    const std::string campo = leggi(marcatore.inizio + 2, 2);
    if (campo.size() < 2) return std::nullopt;
    const std::uint64_t lunghezza = 2 + (ottetto(campo[0]) << 8 | ottetto(campo[1]));
    if (lunghezza < 4 || marcatore.inizio + lunghezza > MASSIMA_INTESTAZIONE) return std::nullopt;
    return lunghezza;
}

// SOS: lunghezza, numero di componenti, due byte per componente, poi inizio e
// fine della selezione spettrale e approssimazione. Dove stanno questi ultimi
// tre; nulla se il segmento non torna con la sua lunghezza.
std::optional<std::size_t> parametri_scansione(const std::string& sos, std::uint64_t lunghezza) {
    if (sos.size() != lunghezza) return std::nullopt;
    const std::size_t parametri = 5 + 2 * std::size_t(ottetto(sos[4]));
    if (parametri + 3 != lunghezza) return std::nullopt;
    return parametri;
}

// Un JPEG sequenziale decodifica sempre tutti i 64 coefficienti: i valori di
// norma danno gli stessi pixel senza l'avviso. Nulla se sono già quelli.
std::optional<std::string> scansione_corretta(std::string sos, std::size_t parametri) {
    if (ottetto(sos[parametri]) == 0 && ottetto(sos[parametri + 1]) == 63 && ottetto(sos[parametri + 2]) == 0)
        return std::nullopt;
    sos[parametri] = 0;
    sos[parametri + 1] = 63;
    sos[parametri + 2] = 0;
    return sos;
}

// Il segmento del marcatore con i byte da scrivere al suo posto, se ce ne sono;
// nulla se non si riconosce.
std::optional<segmento> leggi_segmento(const lettore_file& leggi, const marcatore_trovato& marcatore,
                                       bool sequenziale) {
    const std::optional<std::uint64_t> lunghezza = lunghezza_segmento(leggi, marcatore);
    if (!lunghezza) return std::nullopt;
    segmento letto{marcatore.inizio, *lunghezza, std::nullopt};
    if (marcatore.codice == 0xE0)
        letto.corretto = jfif_corretto(leggi(marcatore.inizio, static_cast<std::size_t>(*lunghezza)));
    if (marcatore.codice == 0xDA) {
        std::string sos = leggi(marcatore.inizio, static_cast<std::size_t>(*lunghezza));
        const std::optional<std::size_t> parametri = parametri_scansione(sos, *lunghezza);
        if (!parametri) return std::nullopt;
        if (sequenziale) letto.corretto = scansione_corretta(std::move(sos), *parametri);
    }
    return letto;
}

// SOI e i segmenti fino a SOS, ciascuno coi byte corretti o con quelli del file.
std::optional<intestazione_jpeg> componi_intestazione(const lettore_file& leggi,
                                                      const std::vector<segmento>& segmenti,
                                                      std::uint64_t resto) {
    intestazione_jpeg pulita{"\xFF\xD8", resto};
    for (const segmento& s : segmenti) {
        const std::string byte = s.corretto ? *s.corretto : leggi(s.inizio, static_cast<std::size_t>(s.lunghezza));
        if (byte.size() != s.lunghezza) return std::nullopt;
        pulita.byte += byte;
    }
    return pulita;
}

// Lo stato della sorgente: prima i byte ripuliti, poi il file dal punto `resto`.
struct flusso_ripulito {
    int fd;
    intestazione_jpeg testa;
    std::int64_t lunghezza;
    std::int64_t posizione = 0;
};

gint64 leggi_flusso(VipsSourceCustom*, void* destinazione, gint64 n, gpointer dati) {
    auto& f = *static_cast<flusso_ripulito*>(dati);
    if (n <= 0) return 0;
    const auto in_testa = static_cast<std::int64_t>(f.testa.byte.size());
    if (f.posizione < in_testa) {
        const std::int64_t k = std::min(n, in_testa - f.posizione);
        std::memcpy(destinazione, f.testa.byte.data() + f.posizione, static_cast<std::size_t>(k));
        f.posizione += k;
        return k;
    }
    const std::int64_t letti =
        testo::leggi_a(f.fd, destinazione, static_cast<std::size_t>(n),
                       f.testa.resto + static_cast<std::uint64_t>(f.posizione - in_testa));
    if (letti > 0) f.posizione += letti;
    return letti;
}

gint64 sposta_flusso(VipsSourceCustom*, gint64 spostamento, int da_dove, gpointer dati) {
    auto& f = *static_cast<flusso_ripulito*>(dati);
    const std::int64_t base = da_dove == SEEK_SET ? 0 : da_dove == SEEK_CUR ? f.posizione : f.lunghezza;
    const std::int64_t nuova = base + spostamento;
    if (nuova < 0) return -1;
    f.posizione = nuova;
    return nuova;
}

}  // namespace

std::optional<intestazione_jpeg> _ripulisci_intestazione_jpeg(const lettore_file& leggi) {
    if (leggi(0, 2) != "\xFF\xD8") return std::nullopt;
    std::vector<segmento> segmenti;
    bool da_ripulire = false;
    bool sequenziale = false;
    std::uint64_t posizione = 2;
    while (posizione < MASSIMA_INTESTAZIONE) {
        const std::optional<marcatore_trovato> marcatore = cerca_marcatore(leggi, posizione);
        if (!marcatore) return std::nullopt;
        if (const std::optional<bool> tipo = sof_sequenziale(marcatore->codice)) sequenziale = *tipo;
        std::optional<segmento> letto = leggi_segmento(leggi, *marcatore, sequenziale);
        if (!letto) return std::nullopt;
        da_ripulire = da_ripulire || marcatore->estranei || letto->corretto;
        posizione = letto->inizio + letto->lunghezza;
        segmenti.push_back(std::move(*letto));
        if (marcatore->codice != 0xDA) continue;
        if (!da_ripulire) return std::nullopt;
        return componi_intestazione(leggi, segmenti, posizione);
    }
    return std::nullopt;
}

vips::VSource sorgente_ripulita(const file_foto& file) {
    const int fd = file.fd;
    const std::optional<intestazione_jpeg> testa =
        _ripulisci_intestazione_jpeg([fd](std::uint64_t posizione, std::size_t n) {
            std::string byte(n, '\0');
            const std::int64_t letti = testo::leggi_a(fd, byte.data(), n, posizione);
            byte.resize(letti > 0 ? static_cast<std::size_t>(letti) : 0);
            return byte;
        });
    const std::optional<std::uint64_t> lunghezza = testo::dimensione_file(fd);
    if (!testa || !lunghezza || *lunghezza < testa->resto) return file.sorgente();

    auto* flusso = new flusso_ripulito{
        fd, *testa, static_cast<std::int64_t>(testa->byte.size() + *lunghezza - testa->resto)};
    VipsSourceCustom* sorgente = vips_source_custom_new();
    // Lo stato vive quanto la sorgente, anche se un'immagine la tiene oltre.
    g_object_set_data_full(G_OBJECT(sorgente), "globoscatti-flusso", flusso,
                           [](gpointer dati) { delete static_cast<flusso_ripulito*>(dati); });
    g_signal_connect(sorgente, "read", G_CALLBACK(leggi_flusso), flusso);
    g_signal_connect(sorgente, "seek", G_CALLBACK(sposta_flusso), flusso);
    return vips::VSource(VIPS_SOURCE(sorgente));
}

}  // namespace globoscatti::esame
