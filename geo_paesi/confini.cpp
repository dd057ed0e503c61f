/*
 * Loads the country borders from a gzip-compressed GeoJSON file into records with bounding boxes,
 * plus an index over them. _carica_paesi() serves them from a cache and fills it through
 * _carica_paesi_da(), which decompresses the file, tries the quick reader and falls back on the
 * complete one here. A missing file yields no countries, while an unreadable or malformed one
 * throws with its path in the message. The cache and the path in use are shared without a lock, so
 * loading and changing the path must not overlap across threads.
 */
#include "confini.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <simdjson.h>

#include "decompressione.hpp"
#include "due_thread.hpp"
#include "lettura_rapida.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/eseguibile.hpp"
#include "testo/percorso.hpp"

namespace globoscatti::geo_paesi {

namespace fs = std::filesystem;
using simdjson::dom::element;

namespace {

// The complete reader has simdjson parse the text in place, and simdjson may read up to
// SIMDJSON_PADDING bytes past its end: the decompressed buffer must own that much extra room.
static_assert(SPAZIO_DOPO_IL_TESTO >= simdjson::SIMDJSON_PADDING);

// The first of the two relative folders that exists wins; failing both, the executable's own
// folder is used. This runs while globals are being initialised, where no caller could catch an
// exception, so the filesystem queries take an error code instead of throwing.
fs::path trova_cartella_risorse() {
    std::error_code errore;
    fs::path cartella = testo::percorso_eseguibile().parent_path();
    if (cartella.empty()) cartella = fs::current_path(errore);
    for (const char* relativa : {GLOBOSCATTI_RISORSE_DA_ESEGUIBILE, GLOBOSCATTI_RISORSE_DA_AUSILIARI}) {
        const fs::path installata = (cartella / relativa).lexically_normal();
        if (fs::is_directory(installata, errore)) return installata;
    }
    return cartella;
}

[[noreturn]] void fallisci(const std::string& motivo) { throw std::runtime_error(motivo); }

std::string leggi_file(const fs::path& percorso) {
#if defined(_WIN32)
    std::FILE* aperto = _wfopen(percorso.c_str(), L"rb");
#else
    std::FILE* aperto = std::fopen(percorso.c_str(), "rb");
#endif
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(aperto, std::fclose);
    if (!file) fallisci(std::string("impossibile aprirlo: ") + testo::causa_errore(errno));
    std::string contenuto;
    // La dimensione serve solo a riservare lo spazio: si legge comunque fino alla fine.
    std::error_code errore;
    const std::uintmax_t dimensione = fs::file_size(percorso, errore);
    if (!errore) contenuto.reserve(dimensione);
    char blocco[1 << 16];
    std::size_t letti;
    while ((letti = std::fread(blocco, 1, sizeof blocco, file.get())) > 0) contenuto.append(blocco, letti);
    // fread() returns 0 both at the end and on an error. Without this test a file cut short by a
    // read error would pass as complete.
    if (std::ferror(file.get())) fallisci(std::string("lettura fallita: ") + testo::causa_errore(errno));
    return contenuto;
}

element membro(element oggetto, std::string_view nome, std::string_view dove) {
    element valore;
    // simdjson's get() returns an error code, so a true condition means failure. A value that is
    // not an object also ends up here as a missing member, which is why callers check with
    // oggetto_di() first.
    if (oggetto[nome].get(valore)) fallisci(std::string(dove) + ": manca il membro \"" + std::string(nome) + "\"");
    return valore;
}

simdjson::dom::object oggetto_di(element e, std::string_view dove) {
    simdjson::dom::object o;
    if (e.get(o)) fallisci(std::string(dove) + ": non è un oggetto JSON");
    return o;
}

simdjson::dom::array elenco_di(element e, std::string_view dove) {
    simdjson::dom::array a;
    if (e.get(a)) fallisci(std::string(dove) + ": non è un elenco JSON");
    return a;
}

// Only a JSON null counts as absent. A member that is not there at all has already failed in
// membro().
std::optional<std::string> testo_o_assente(element e, std::string_view dove) {
    if (e.is_null()) return std::nullopt;
    std::string_view t;
    if (e.get(t)) fallisci(std::string(dove) + ": non è un testo");
    return std::string(t);
}

// Legge i primi due numeri di una posizione e ne rende la lunghezza; nessun
// valore se non è un elenco o se uno dei primi due valori non è un numero.
std::optional<std::size_t> leggi_posizione(element e, posizione& p) {
    simdjson::dom::array numeri;
    if (e.get(numeri)) return std::nullopt;
    std::size_t quanti = 0;
    for (element n : numeri) {
        // Values after the second are counted but not checked: [12.5, 41.9, 30] fills p with the
        // first two and returns 3, and [12.5] returns 1. The caller decides whether the length is
        // acceptable.
        if (quanti < 2 && n.get_double().get(p[quanti])) return std::nullopt;
        ++quanti;
    }
    return quanti;
}

std::string lunghezza_sbagliata(std::size_t quanti) {
    return "una posizione ha " + std::to_string(quanti) + " numeri invece di 2";
}

// Il contorno esterno: servono almeno una posizione e, in ognuna, due numeri
// per la scatola. Una posizione più lunga fallirà alla prova del raggio.
anello leggi_anello_esterno(element e, scatola& box, std::string_view dove) {
    const simdjson::dom::array posizioni = elenco_di(e, dove);
    anello risultato;
    risultato.posizioni.reserve(posizioni.size());
    for (element v : posizioni) {
        posizione p{};
        const std::optional<std::size_t> quanti = leggi_posizione(v, p);
        if (!quanti) fallisci(std::string(dove) + ": una posizione non è un elenco di numeri");
        if (*quanti < 2) fallisci(std::string(dove) + ": una posizione ha meno di due numeri");
        // Only the first defect is kept, and loading goes on: the position still widens the box
        // and joins the ring.
        if (*quanti != 2 && risultato.difetto.empty()) risultato.difetto = lunghezza_sbagliata(*quanti);
        box[0] = std::min(box[0], p[0]);
        box[1] = std::min(box[1], p[1]);
        box[2] = std::max(box[2], p[0]);
        box[3] = std::max(box[3], p[1]);
        risultato.posizioni.push_back(p);
    }
    if (risultato.posizioni.empty()) fallisci(std::string(dove) + ": l'anello esterno non ha posizioni");
    return risultato;
}

// Un buco: il caricamento non lo controlla; un difetto resta annotato e fa
// fallire la prova del raggio che lo incontra.
anello leggi_buco(element e) {
    anello risultato;
    simdjson::dom::array a;
    // Unlike the outer ring, a hole never throws for its content and does not touch the bounding
    // box. Reading stops at the first defect, keeping the positions gathered so far.
    if (e.get(a)) {
        risultato.difetto = "un anello non è un elenco di posizioni";
        return risultato;
    }
    risultato.posizioni.reserve(a.size());
    for (element v : a) {
        posizione p{};
        const std::optional<std::size_t> quanti = leggi_posizione(v, p);
        if (!quanti) {
            risultato.difetto = "una posizione non è un elenco di numeri";
            return risultato;
        }
        if (*quanti != 2) {
            risultato.difetto = lunghezza_sbagliata(*quanti);
            return risultato;
        }
        risultato.posizioni.push_back(p);
    }
    if (risultato.posizioni.empty()) risultato.difetto = "un anello non ha posizioni";
    return risultato;
}

constexpr double INF = std::numeric_limits<double>::infinity();

poligono leggi_poligono(element e, std::string_view dove) {
    const simdjson::dom::array anelli = elenco_di(e, dove);
    poligono p;
    // The box starts inside out so that the first position sets all four sides: (12.5, 41.9) gives
    // {12.5, 41.9, 12.5, 41.9}. Slots 0 and 1 hold the minima, 2 and 3 the maxima.
    p.bbox = {INF, INF, -INF, -INF};
    p.anelli.reserve(anelli.size());
    for (element anello_json : anelli) {
        // The first ring is the outer one and the rest are holes. reserve() above leaves the list
        // empty, so the test holds for the first ring alone.
        if (p.anelli.empty()) {
            p.anelli.push_back(leggi_anello_esterno(anello_json, p.bbox, dove));
        } else {
            p.anelli.push_back(leggi_buco(anello_json));
        }
    }
    if (p.anelli.empty()) fallisci(std::string(dove) + ": un poligono non ha anelli");
    return p;
}

paese_confini leggi_paese(element elemento, std::size_t numero) {
    const std::string dove = "elemento " + std::to_string(numero) + " di \"features\"";
    oggetto_di(elemento, dove);
    const element proprieta = membro(elemento, "properties", dove);
    const element geometria = membro(elemento, "geometry", dove);
    oggetto_di(proprieta, dove + ", \"properties\"");
    oggetto_di(geometria, dove + ", \"geometry\"");

    paese_confini paese;
    paese.cc = testo_o_assente(membro(proprieta, "cc", dove), dove + ", \"cc\"");
    paese.nome = testo_o_assente(membro(proprieta, "nome_it", dove), dove + ", \"nome_it\"");
    const element tipo = membro(geometria, "type", dove);
    const element coordinate = membro(geometria, "coordinates", dove);
    std::string_view nome_tipo;
    // Whatever is not "MultiPolygon", even a type that is not text, is read as a single polygon;
    // coordinates of another shape then fail in leggi_poligono().
    const bool multi = !tipo.get(nome_tipo) && nome_tipo == "MultiPolygon";

    paese.bbox = {INF, INF, -INF, -INF};
    // The country's box is the union of its polygons' boxes, grown as each one is added.
    auto aggiungi = [&](element poligono_json) {
        poligono p = leggi_poligono(poligono_json, dove);
        paese.bbox[0] = std::min(paese.bbox[0], p.bbox[0]);
        paese.bbox[1] = std::min(paese.bbox[1], p.bbox[1]);
        paese.bbox[2] = std::max(paese.bbox[2], p.bbox[2]);
        paese.bbox[3] = std::max(paese.bbox[3], p.bbox[3]);
        paese.poligoni.push_back(std::move(p));
    };
    if (multi) {
        const simdjson::dom::array poligoni = elenco_di(coordinate, dove + ", \"coordinates\"");
        paese.poligoni.reserve(poligoni.size());
        for (element poligono_json : poligoni) aggiungi(poligono_json);
    } else {
        aggiungi(coordinate);
    }
    return paese;
}

}  // namespace

// The false passed to parse() means the text is not copied, so it must stay alive and padded
// during the call. The elements point into analizzatore, which therefore has to outlive the work
// on both threads.
std::vector<paese_confini> _leggi_paesi_completo(const char* testo, std::size_t lunghezza) {
    simdjson::dom::parser analizzatore;
    element radice;
    if (const auto e = analizzatore.parse(testo, lunghezza, false).get(radice)) {
        fallisci(std::string("non è JSON valido in UTF-8: ") + simdjson::error_message(e));
    }
    oggetto_di(radice, "il documento");
    std::vector<element> elementi;
    // Copied into a vector because reaching the i-th item of a simdjson array means walking it
    // from the start, while the threads below need direct access by index.
    for (element e : elenco_di(membro(radice, "features", "il documento"), "\"features\"")) elementi.push_back(e);
    std::vector<paese_confini> paesi(elementi.size());
    // paesi already has its final size and each index writes its own slot, so the threads never
    // touch the same record and the countries keep the file's order.
    _per_ogni_indice_su_due_thread(elementi.size(), [&](std::size_t i) { paesi[i] = leggi_paese(elementi[i], i); });
    return paesi;
}

const fs::path _cartella_script = trova_cartella_risorse();
const fs::path _percorso_dati = _cartella_script / "dati" / "paesi_mondo.geojson.gz";

namespace {
// Inizializzate dopo le costanti qui sopra, nello stesso file.
fs::path percorso_in_uso = _percorso_dati;
// Empty means not loaded yet; a dati_paesi without countries means the file was looked for and not
// found.
std::optional<dati_paesi> _paesi_cache;
}  // namespace

std::optional<dati_paesi> _carica_paesi_da(const fs::path& percorso) {
    std::error_code errore;
    const fs::file_status stato = fs::status(percorso, errore);
    // Tested before errore, because a missing path can set that too and would otherwise be
    // reported as a failure.
    if (stato.type() == fs::file_type::not_found) return std::nullopt;
    try {
        if (errore) fallisci("impossibile esaminarlo: " + testo::causa_errore(errore));
        if (stato.type() != fs::file_type::regular) fallisci("non è un file");
        const std::string compresso = leggi_file(percorso);
        const testo_decompresso testo = _decomprimi_gzip(compresso);
        const char* inizio = testo.byte.get();
        // Checked ahead of both readers, so a BOM gives the same message whichever of them would
        // have read the text.
        if (std::string_view(inizio, testo.lunghezza).starts_with("\xEF\xBB\xBF")) {
            fallisci("il testo inizia con un BOM");
        }
        // Prima la lettura rapida; un testo che non è JSON valido o esce dalla
        // forma consueta lo rilegge la lettura completa, con i suoi messaggi.
        dati_paesi dati;
        std::optional<std::vector<paese_confini>> rapidi = _leggi_paesi_rapido(inizio, testo.lunghezza, testo.spazio);
        dati.paesi = rapidi ? std::move(*rapidi) : _leggi_paesi_completo(inizio, testo.lunghezza);
        dati.indice = _costruisci_indice(dati.paesi);
        return dati;
    } catch (const std::runtime_error& e) {
        // Messages from the steps above say only what went wrong; the path is added here once.
        // Exceptions of other kinds, such as a failed allocation, pass through unchanged.
        throw std::runtime_error("file dei confini " + testo::testo_utf8(percorso) + ": " + e.what());
    }
}

const dati_paesi& _carica_paesi() {
    if (!_paesi_cache) {
        std::optional<dati_paesi> letti = _carica_paesi_da(percorso_in_uso);
        // Even a missing file is remembered, so it is not looked for again until the path is
        // changed. If loading throws, the cache stays empty and the next call tries again.
        _paesi_cache = letti ? std::move(*letti) : dati_paesi{};
    }
    return *_paesi_cache;
}

// Loads nothing by itself: the next _carica_paesi() reads the new file. References returned
// earlier by _carica_paesi() become invalid, so none may still be in use.
void _carica_paesi_da_ora_in_poi(const fs::path& percorso) {
    percorso_in_uso = percorso;
    _paesi_cache.reset();
}

}  // namespace globoscatti::geo_paesi
