#include "miniatura_jpeg.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#if !defined(_WIN32)
#include <signal.h>
#include <sys/mman.h>
#endif

#include "esame/miniature.hpp"
#include "intestazione_jpeg.hpp"
#include "jpeg_sequenziale.hpp"
#include "riduzione_lanczos.hpp"

namespace globoscatti::esame {

namespace {

// Gli errori di libjpeg tornano con un salto al punto di partenza; gli avvisi
// (dati corrotti, file tagliato, byte estranei) si contano e fanno rinunciare.
struct errori_jpeg {
    jpeg_error_mgr base;
    std::jmp_buf salto;
    int avvisi;
};

[[noreturn]] void esci(j_common_ptr c) { std::longjmp(reinterpret_cast<errori_jpeg*>(c->err)->salto, 1); }

void messaggio(j_common_ptr c, int livello) {
    if (livello < 0) ++reinterpret_cast<errori_jpeg*>(c->err)->avvisi;
}

void prepara_errori(errori_jpeg& e) {
    jpeg_std_error(&e.base);
    e.base.error_exit = esci;
    e.base.emit_message = messaggio;
    e.avvisi = 0;
}

// Tutto ciò che resta al thread da un file all'altro. Anche ciò che libjpeg
// scrive durante un salto sta qui e non sulla pila.
struct lavoro_jpeg {
    std::vector<std::uint8_t> righe;  // le righe decodificate di un giro di libjpeg
    riduzione_lanczos riduzione;
    std::vector<std::uint8_t> dritta;
    unsigned char* codificato = nullptr;
    unsigned long lunghezza = 0;
    std::string pezzo;  // l'ultimo pezzo letto dal file
    piani_jpeg piani;   // la decodifica nostra dei JPEG sequenziali
    std::vector<std::uint8_t> riga_piani;
};

thread_local lavoro_jpeg LAVORO;

constexpr int MASSIME_RIGHE_PER_GIRO = 16;
// Byte per pixel dalla decodifica alla codifica (JCS_EXT_RGBX).
constexpr int CANALI = CANALI_LANCZOS;

bool ha_profilo_icc(j_decompress_ptr d) {
    for (jpeg_saved_marker_ptr m = d->marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 2 && m->data_length >= 12 && std::memcmp(m->data, "ICC_PROFILE\0", 12) == 0)
            return true;
    return false;
}

bool semplice(j_decompress_ptr d) {
    const bool colori = (d->jpeg_color_space == JCS_YCbCr && d->num_components == 3) ||
                        (d->jpeg_color_space == JCS_GRAYSCALE && d->num_components == 1);
    return colori && d->data_precision == 8 && !d->arith_code && !ha_profilo_icc(d);
}

// Quanti byte del file si leggono alla volta: il pezzo resta nella cache del
// processore mentre libjpeg lo consuma.
constexpr std::size_t PEZZO_LETTO = std::size_t(128) << 10;

// La sorgente di libjpeg che legge dal descrittore della foto: prima
// l'intestazione ripulita, se c'è, poi il file dal punto in cui continua, a
// pezzi nel buffer del thread. La fine del file è un avviso (come per
// jpeg_mem_src); un errore di lettura è un errore di libjpeg: in entrambi i
// casi la strada diretta rinuncia, e l'errore lo dà la strada di libvips.
// Durante la decodifica il resto del file si legge invece dalla sua mappatura
// in memoria, senza copiarlo (dove il sistema la ha).
struct sorgente_file {
    jpeg_source_mgr base;
    const file_foto* file = nullptr;
    std::optional<intestazione_jpeg> testa;
    bool testa_data = false;
    std::uint64_t posizione = 0;  // il prossimo byte del file da leggere
    std::string* pezzo = nullptr;
    bool da_mappare = false;
    void* mappa = nullptr;
    std::size_t lunghezza_mappa = 0;
    std::jmp_buf* salto = nullptr;  // dove torna un accesso oltre la fine del file
};

const JOCTET FINE_FINTA[2] = {0xFF, JPEG_EOI};

#if !defined(_WIN32)
// Un file accorciato mentre è mappato dà SIGBUS a chi legge le pagine
// sparite: se le legge libjpeg dalla mappatura di questo thread, la
// decodifica torna al suo punto di ritorno come per un errore e la strada
// diretta rinuncia. Ogni altro SIGBUS va a chi lo gestiva prima.
struct zona_mappata {
    const char* inizio;
    std::size_t lunghezza;
    std::jmp_buf* salto;
};

thread_local const zona_mappata* ZONA = nullptr;
struct sigaction SIGBUS_PRIMA {};

void su_sigbus(int, siginfo_t* info, void*) {
    const zona_mappata* z = ZONA;
    const auto* a = static_cast<const char*>(info->si_addr);
    if (z && a >= z->inizio && a < z->inizio + z->lunghezza) std::longjmp(*z->salto, 1);
    ::sigaction(SIGBUS, &SIGBUS_PRIMA, nullptr);  // l'accesso si ripete e va a lui
}

void prepara_sigbus() {
    static std::once_flag fatto;
    std::call_once(fatto, [] {
        struct sigaction a {};
        a.sa_sigaction = su_sigbus;
        a.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        ::sigaction(SIGBUS, &a, &SIGBUS_PRIMA);
    });
}

// Mappa il file intero e dà a libjpeg i byte da `posizione` alla fine; falso
// se non si può (allora si legge a pezzi).
bool mappa_il_resto(sorgente_file& s) {
    thread_local zona_mappata zona;
    std::uint64_t n = 0;
    try {
        n = s.file->byte();
    } catch (...) {
        return false;
    }
    if (s.posizione >= n || n > SIZE_MAX) return false;
    prepara_sigbus();
#if defined(MAP_POPULATE)
    constexpr int MODO = MAP_PRIVATE | MAP_POPULATE;  // le pagine tutte insieme
#else
    constexpr int MODO = MAP_PRIVATE;
#endif
    void* m = ::mmap(nullptr, static_cast<std::size_t>(n), PROT_READ, MODO, s.file->fd, 0);
    if (m == MAP_FAILED) return false;
    s.mappa = m;
    s.lunghezza_mappa = static_cast<std::size_t>(n);
    zona = {static_cast<const char*>(m), s.lunghezza_mappa, s.salto};
    ZONA = &zona;
    if (_dopo_la_mappatura) _dopo_la_mappatura();
    s.base.next_input_byte = static_cast<const JOCTET*>(m) + s.posizione;
    s.base.bytes_in_buffer = static_cast<std::size_t>(n - s.posizione);
    s.posizione = n;
    return true;
}
#endif

void inizia_sorgente(j_decompress_ptr) {}
void chiudi_sorgente(j_decompress_ptr) {}

boolean riempi_sorgente(j_decompress_ptr d) {
    auto* s = reinterpret_cast<sorgente_file*>(d->src);
    if (s->testa && !s->testa_data) {
        s->testa_data = true;
        s->posizione = s->testa->resto;
        s->base.next_input_byte = reinterpret_cast<const JOCTET*>(s->testa->byte.data());
        s->base.bytes_in_buffer = s->testa->byte.size();
        return TRUE;
    }
#if !defined(_WIN32)
    if (s->da_mappare && !s->mappa && mappa_il_resto(*s)) return TRUE;
#endif
    bool letto = true;
    try {
        s->file->leggi(s->posizione, PEZZO_LETTO, *s->pezzo);
    } catch (...) {
        letto = false;
    }
    if (!letto) ERREXIT(d, JERR_FILE_READ);
    if (s->pezzo->empty()) {
        WARNMS(d, JWRN_JPEG_EOF);
        s->base.next_input_byte = FINE_FINTA;
        s->base.bytes_in_buffer = sizeof FINE_FINTA;
        return TRUE;
    }
    s->posizione += s->pezzo->size();
    s->base.next_input_byte = reinterpret_cast<const JOCTET*>(s->pezzo->data());
    s->base.bytes_in_buffer = s->pezzo->size();
    return TRUE;
}

// Un segmento da saltare può finire oltre il pezzo: il resto si salta nel file.
void salta_sorgente(j_decompress_ptr d, long n) {
    if (n <= 0) return;
    auto* s = reinterpret_cast<sorgente_file*>(d->src);
    const auto k = static_cast<std::size_t>(n);
    if (k <= s->base.bytes_in_buffer) {
        s->base.next_input_byte += k;
        s->base.bytes_in_buffer -= k;
        return;
    }
    if (s->testa && !s->testa_data) riempi_sorgente(d);
    s->posizione += k - s->base.bytes_in_buffer;
    s->base.bytes_in_buffer = 0;
}

}  // namespace

// Lo stato di libjpeg per una foto. Nessun oggetto con distruttore vive fra un
// setjmp e il suo longjmp: ogni funzione che chiama libjpeg fissa il suo punto
// di ritorno.
struct jpeg_diretto::stato {
    jpeg_decompress_struct d;
    errori_jpeg e;
    sorgente_file sorgente;
    bool creato = false;
    bool semplice = false;

    ~stato() {
        if (creato) jpeg_destroy_decompress(&d);
#if !defined(_WIN32)
        if (sorgente.mappa) {
            ZONA = nullptr;
            ::munmap(sorgente.mappa, sorgente.lunghezza_mappa);
        }
#endif
    }
};

namespace {

bool crea(jpeg_diretto::stato& s) {
    prepara_errori(s.e);
    s.d.err = &s.e.base;
    if (setjmp(s.e.salto)) return false;
    jpeg_create_decompress(&s.d);
    s.creato = true;
    return true;
}

// Dai byte in memoria se ci sono, altrimenti dalla sorgente del file.
bool leggi_intestazione(jpeg_diretto::stato& s, const std::string_view* memoria) {
    if (setjmp(s.e.salto)) return false;
    if (memoria)
        jpeg_mem_src(&s.d, reinterpret_cast<const unsigned char*>(memoria->data()),
                     static_cast<unsigned long>(memoria->size()));
    else
        s.d.src = &s.sorgente.base;
    jpeg_save_markers(&s.d, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&s.d, JPEG_APP0 + 2, 0xFFFF);
    return jpeg_read_header(&s.d, TRUE) == JPEG_HEADER_OK && s.e.avvisi == 0 && semplice(&s.d);
}

// I dati compressi della scansione, da dove libjpeg ha smesso di leggere
// l'intestazione alla fine del file: in memoria, o dalla mappatura del file
// (che poi serve anche a libjpeg). Falso se non ci sono tutti di seguito.
bool dati_compressi(jpeg_diretto::stato& s, const std::uint8_t*& dati, std::size_t& n) {
    if (s.d.src != &s.sorgente.base) {
        dati = s.d.src->next_input_byte;
        n = s.d.src->bytes_in_buffer;
        return true;
    }
#if defined(_WIN32)
    return false;
#else
    // Dopo l'intestazione restano i byte dell'ultimo pezzo letto, o nessuno
    // (l'intestazione ripulita finisce col segmento SOS): i dati compressi
    // cominciano lì nel file.
    sorgente_file& f = s.sorgente;
    const auto* pezzo = reinterpret_cast<const JOCTET*>(f.pezzo->data());
    const bool fine_del_pezzo = f.base.bytes_in_buffer == 0 ||
                                (f.base.next_input_byte >= pezzo &&
                                 f.base.next_input_byte + f.base.bytes_in_buffer == pezzo + f.pezzo->size());
    if (!f.da_mappare || f.mappa || !fine_del_pezzo || f.base.bytes_in_buffer > f.posizione) return false;
    const std::uint64_t dopo_il_pezzo = f.posizione;
    f.posizione -= f.base.bytes_in_buffer;
    if (!mappa_il_resto(f)) {
        f.posizione = dopo_il_pezzo;  // libjpeg continua dal pezzo
        return false;
    }
    dati = f.base.next_input_byte;
    n = f.base.bytes_in_buffer;
    return true;
#endif
}

// La decodifica nostra, se il file è un JPEG sequenziale comune e la scala è
// la sua; falso altrimenti, e libjpeg riprende dai dati compressi (dalla stessa
// mappatura, se il file si è mappato qui).
bool decodifica_nostra(jpeg_diretto::stato& s, int scala, lavoro_jpeg& l, int larghezza, int altezza) {
    const std::uint8_t* dati = nullptr;
    std::size_t n = 0;
    if (!_prepara_sequenziale(s.d, scala, l.piani) || !dati_compressi(s, dati, n)) return false;
    if (!_decodifica_sequenziale(dati, n, l.piani)) return false;
    l.riduzione.prepara(l.piani.larghezza, l.piani.altezza, larghezza, altezza);
    _riduci_piani(l.piani, l.riga_piani, l.riduzione);
    return true;
}

// Decodifica ridotta e riduzione fino a larghezza × altezza dell'anteprima (in
// l.riduzione). Falso se libjpeg avvisa o fallisce.
bool decodifica_ridotta(jpeg_diretto::stato& s, int lato_max, double margine, lavoro_jpeg& l, int& larghezza,
                        int& altezza) {
    jpeg_decompress_struct& d = s.d;
    if (setjmp(s.e.salto)) return false;
    const std::pair<int, int> fuori =
        _dimensioni_miniatura(static_cast<int>(d.image_width), static_cast<int>(d.image_height), lato_max);
    larghezza = fuori.first;
    altezza = fuori.second;
    d.scale_num = static_cast<unsigned>(
        _scala_dct(static_cast<int>(d.image_width), static_cast<int>(d.image_height), larghezza, altezza, margine));
    d.scale_denom = 8;
    if (decodifica_nostra(s, static_cast<int>(d.scale_num), l, larghezza, altezza)) return true;
    // RGB con un quarto byte di riempimento: il filtro e la rotazione
    // lavorano un pixel alla volta invece di un canale alla volta.
    d.out_color_space = JCS_EXT_RGBX;
    d.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&d);
    const int w = static_cast<int>(d.output_width);
    const int h = static_cast<int>(d.output_height);
    const int per_giro = std::min(MASSIME_RIGHE_PER_GIRO, std::max(1, d.rec_outbuf_height));
    const std::size_t passo = static_cast<std::size_t>(w) * CANALI;
    l.righe.resize(passo * per_giro);
    l.riduzione.prepara(w, h, larghezza, altezza);
    JSAMPROW righe[MASSIME_RIGHE_PER_GIRO];
    for (int i = 0; i < per_giro; ++i) righe[i] = &l.righe[passo * i];
    while (d.output_scanline < d.output_height && s.e.avvisi == 0) {
        const int y = static_cast<int>(d.output_scanline);
        const int lette = static_cast<int>(jpeg_read_scanlines(&d, righe, static_cast<JDIMENSION>(per_giro)));
        for (int i = 0; i < lette; ++i) l.riduzione.riduci_riga(y + i, righe[i]);
    }
    if (s.e.avvisi == 0) jpeg_finish_decompress(&d);
    return s.e.avvisi == 0;
}

// Il pixel (x, y) dell'immagine dritta viene da (sx, sy) di quella salvata,
// larga w e alta h, secondo i valori EXIF dell'orientamento.
void raddrizza(const std::vector<std::uint8_t>& salvata, int w, int h, int orientamento,
               std::vector<std::uint8_t>& dritta, int& larghezza, int& altezza) {
    const bool gira = orientamento >= 5 && orientamento <= 8;
    larghezza = gira ? h : w;
    altezza = gira ? w : h;
    dritta.resize(salvata.size());
    for (int y = 0; y < altezza; ++y)
        for (int x = 0; x < larghezza; ++x) {
            int sx = x, sy = y;
            switch (orientamento) {
                case 2: sx = w - 1 - x; break;
                case 3: sx = w - 1 - x; sy = h - 1 - y; break;
                case 4: sy = h - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = h - 1 - x; break;
                case 7: sx = w - 1 - y; sy = h - 1 - x; break;
                case 8: sx = w - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(&dritta[(static_cast<std::size_t>(y) * larghezza + x) * CANALI],
                        &salvata[(static_cast<std::size_t>(sy) * w + sx) * CANALI], CANALI);
        }
}

// Qualità 82, crominanza a metà in entrambe le direzioni (4:2:0), nessun
// segmento oltre JFIF. Falso se libjpeg fallisce.
bool codifica(const std::uint8_t* rgb, int w, int h, lavoro_jpeg& l, std::string& uscita) {
    jpeg_compress_struct c;
    errori_jpeg e;
    prepara_errori(e);
    c.err = &e.base;
    l.codificato = nullptr;
    l.lunghezza = 0;
    if (setjmp(e.salto)) {
        jpeg_destroy_compress(&c);
        std::free(l.codificato);
        l.codificato = nullptr;
        return false;
    }
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &l.codificato, &l.lunghezza);
    c.image_width = static_cast<JDIMENSION>(w);
    c.image_height = static_cast<JDIMENSION>(h);
    c.input_components = CANALI;
    c.in_color_space = JCS_EXT_RGBX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, QUALITA_MINIATURA, TRUE);
    c.comp_info[0].h_samp_factor = 2;
    c.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&c, TRUE);
    const std::size_t passo = static_cast<std::size_t>(w) * CANALI;
    while (c.next_scanline < c.image_height) {
        JSAMPROW riga = const_cast<std::uint8_t*>(rgb + passo * c.next_scanline);
        jpeg_write_scanlines(&c, &riga, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    try {
        uscita.assign(reinterpret_cast<const char*>(l.codificato), l.lunghezza);
    } catch (...) {
        std::free(l.codificato);
        l.codificato = nullptr;
        throw;
    }
    std::free(l.codificato);
    l.codificato = nullptr;
    return true;
}

// Le riduzioni per asse di libvips per stare in lato_max × lato_max: la stessa
// su entrambi gli assi, mai sotto 1, mai oltre i pixel dell'asse.
void riduzioni(int w, int h, int lato_max, double& orizzontale, double& verticale) {
    orizzontale = double(w) / lato_max;
    verticale = double(h) / lato_max;
    if (orizzontale < verticale) orizzontale = verticale;
    else verticale = orizzontale;
    orizzontale = std::min(std::max(1.0, orizzontale), double(w));
    verticale = std::min(std::max(1.0, verticale), double(h));
}

int arrotonda(double x) { return static_cast<int>(x + 0.5); }

}  // namespace

std::pair<int, int> _dimensioni_miniatura(int larghezza, int altezza, int lato_max) {
    // libvips legge i JPEG già ridotti di 2, 4 o 8, lasciando almeno un fattore
    // 2 alla riduzione finale, e tronca le dimensioni ridotte; poi riduce
    // quelle e arrotonda.
    double orizzontale = 1, verticale = 1;
    riduzioni(larghezza, altezza, lato_max, orizzontale, verticale);
    const double comune = std::min(orizzontale, verticale);
    const int in_lettura = comune >= 16 ? 8 : comune >= 8 ? 4 : comune >= 4 ? 2 : 1;
    const int w = larghezza / in_lettura;
    const int h = altezza / in_lettura;
    riduzioni(w, h, lato_max, orizzontale, verticale);
    return {std::max(1, arrotonda(w / orizzontale)), std::max(1, arrotonda(h / verticale))};
}

int _scala_dct(int larghezza, int altezza, int nuova_larghezza, int nuova_altezza, double margine) {
    for (int m = 1; m < 8; ++m) {
        const long long w = (static_cast<long long>(larghezza) * m + 7) / 8;
        const long long h = (static_cast<long long>(altezza) * m + 7) / 8;
        if (w >= margine * nuova_larghezza && h >= margine * nuova_altezza) return m;
    }
    return 8;
}

jpeg_diretto::jpeg_diretto(std::string_view jpeg) : s_(std::make_unique<stato>()) {
    if (crea(*s_)) s_->semplice = leggi_intestazione(*s_, &jpeg);
}

jpeg_diretto::jpeg_diretto(const file_foto& file) : s_(std::make_unique<stato>()) {
    sorgente_file& f = s_->sorgente;
    f.file = &file;
    f.pezzo = &LAVORO.pezzo;
    f.testa = _ripulisci_intestazione_jpeg([&file](std::uint64_t da, std::size_t n) { return file.leggi(da, n); });
    f.base.init_source = inizia_sorgente;
    f.base.fill_input_buffer = riempi_sorgente;
    f.base.skip_input_data = salta_sorgente;
    f.base.resync_to_restart = jpeg_resync_to_restart;
    f.base.term_source = chiudi_sorgente;
    f.base.next_input_byte = nullptr;
    f.base.bytes_in_buffer = 0;
    if (crea(*s_)) s_->semplice = leggi_intestazione(*s_, nullptr);
}

jpeg_diretto::~jpeg_diretto() = default;

bool jpeg_diretto::semplice() const { return s_->semplice; }
int jpeg_diretto::larghezza() const { return static_cast<int>(s_->d.image_width); }
int jpeg_diretto::altezza() const { return static_cast<int>(s_->d.image_height); }
int jpeg_diretto::componenti() const { return s_->d.num_components; }
bool jpeg_diretto::piu_scansioni() const { return jpeg_has_multiple_scans(&s_->d) != 0; }

bool jpeg_diretto::crominanza_ridotta() const {
    const jpeg_component_info* c = s_->d.comp_info;
    return s_->d.num_components == 3 && c[0].h_samp_factor == 2 && c[0].v_samp_factor == 2 &&
           c[1].h_samp_factor == 1 && c[1].v_samp_factor == 1 && c[2].h_samp_factor == 1 && c[2].v_samp_factor == 1;
}

std::string_view jpeg_diretto::exif() const {
    for (jpeg_saved_marker_ptr m = s_->d.marker_list; m != nullptr; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 4 && std::memcmp(m->data, "Exif", 4) == 0)
            return {reinterpret_cast<const char*>(m->data), m->data_length};
    return {};
}

std::optional<std::string> jpeg_diretto::miniatura(int orientamento, int lato_max, double margine) {
    if (!s_->semplice) return std::nullopt;
    s_->semplice = false;  // la decodifica si fa una volta sola
    s_->sorgente.da_mappare = s_->sorgente.file != nullptr;
    s_->sorgente.salto = &s_->e.salto;
    lavoro_jpeg& l = LAVORO;
    int w = 0, h = 0;
    if (!decodifica_ridotta(*s_, lato_max, margine, l, w, h)) return std::nullopt;
    const std::vector<std::uint8_t>& ridotta = l.riduzione.colonne();
    const std::uint8_t* pixel = ridotta.data();
    if (orientamento >= 2 && orientamento <= 8) {
        raddrizza(ridotta, w, h, orientamento, l.dritta, w, h);
        pixel = l.dritta.data();
    }
    std::string uscita;
    if (!codifica(pixel, w, h, l, uscita)) return std::nullopt;
    return uscita;
}

std::optional<std::string> _miniatura_jpeg_diretta(std::string_view jpeg, int orientamento, int lato_max,
                                                   double margine) {
    jpeg_diretto j(jpeg);
    return j.miniatura(orientamento, lato_max, margine);
}

}  // namespace globoscatti::esame
