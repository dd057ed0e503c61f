#include "jpeg_sequenziale.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "quattro_reali.hpp"

namespace globoscatti::esame {

namespace {

// Il lettore dei bit vive nei registri solo se tutto ciò che lo tocca si
// espande nel ciclo della scansione.
#if defined(__GNUC__)
#define IN_LINEA [[gnu::always_inline]] inline
#elif defined(_MSC_VER)
#define IN_LINEA __forceinline
#else
#define IN_LINEA inline
#endif

// Bit guardati insieme per un codice di Huffman: un codice (con i bit del suo
// valore) che sta in tanti bit si legge con una sola occhiata alle tavole.
constexpr int BITS_RAPIDI = 11;
constexpr int VOCI_RAPIDE = 1 << BITS_RAPIDI;

// Una voce della tavola dei coefficienti AC dice cosa danno i prossimi
// BITS_RAPIDI bit: uno o due simboli interi (codice e bit del valore), oppure 0
// se nemmeno il primo ci sta. I bit consumati stanno nei 6 bit bassi, quelli
// che conta uno scorrimento a 64 bit: lo scorrimento li prende dalla voce così
// com'è.
namespace voce {
constexpr int BIT = 0;             // 6 bit: consumati da tutta la voce
constexpr std::uint64_t FINE = 1u << 7;  // la voce finisce il blocco
constexpr int AVANZA = 8;          // 6 bit: posizioni avanzate da tutta la voce
constexpr int AVANZA_1 = 14;       // 5 bit: posizioni avanzate dal primo simbolo
constexpr int CORSA_1 = 19;        // 4 bit: zeri prima del primo valore
constexpr int CORSA_2 = 23;        // 4 bit: zeri fra il primo valore e il secondo
constexpr int BIT_1 = 27;          // 4 bit: consumati dal primo simbolo
constexpr int VALORE_1 = 32;       // 16 bit con segno
constexpr int VALORE_2 = 48;       // 16 bit con segno, 0 se c'è un simbolo solo
}  // namespace voce

struct tavola_huffman {
    // Il simbolo e la lunghezza di un codice di al più BITS_RAPIDI bit:
    // simbolo << 8 | lunghezza; 0 se il codice è più lungo (o non esiste).
    std::uint16_t simbolo_rapido[VOCI_RAPIDE];
    // Simboli interi, con i loro valori (solo per le tavole AC).
    std::uint64_t coppia_rapida[VOCI_RAPIDE];
    // I codici lunghi, come nella norma: il codice più grande di ogni
    // lunghezza (-1 se nessuno) e lo scarto da lì al suo simbolo.
    std::int32_t massimo[18];
    std::int32_t scarto[17];
    std::uint8_t simboli[256];
};

int estendi(std::uint32_t v, int s) { return v < (1u << (s - 1)) ? int(v) - (1 << s) + 1 : int(v); }

// Un simbolo AC intero in testa a `bit` (BITS_RAPIDI bit, di cui solo i primi
// `noti` veri): falso se il codice o il suo valore vanno oltre.
struct simbolo_ac {
    int bit = 0, avanza = 0, corsa = 0, valore = 0;
    bool fine = false;
};

bool leggi_simbolo_ac(const tavola_huffman& t, std::uint32_t bit, int noti, simbolo_ac& a) {
    const std::uint16_t r = t.simbolo_rapido[bit];
    const int l = r & 63, simbolo = r >> 8;
    if (r == 0 || l > noti) return false;
    const int corsa = simbolo >> 4, s = simbolo & 15;
    if (l + s > noti) return false;
    a.bit = l + s;
    a.corsa = corsa;
    a.valore = s ? estendi((bit >> (BITS_RAPIDI - l - s)) & ((1u << s) - 1), s) : 0;
    a.fine = s == 0 && corsa != 15;
    a.avanza = a.fine ? 0 : s == 0 ? 16 : corsa + 1;
    return true;
}

void costruisci_coppie(tavola_huffman& o) {
    constexpr std::uint32_t TUTTI = VOCI_RAPIDE - 1;
    for (std::uint32_t i = 0; i < VOCI_RAPIDE; ++i) {
        simbolo_ac a, b;
        if (!leggi_simbolo_ac(o, i, BITS_RAPIDI, a)) {
            o.coppia_rapida[i] = 0;
            continue;
        }
        const bool due = !a.fine && leggi_simbolo_ac(o, (i << a.bit) & TUTTI, BITS_RAPIDI - a.bit, b);
        if (!due) b = {};
        using namespace voce;
        o.coppia_rapida[i] = std::uint64_t(a.bit + b.bit) << BIT | (a.fine || b.fine ? FINE : 0) |
                             std::uint64_t(a.avanza + b.avanza) << AVANZA | std::uint64_t(a.avanza) << AVANZA_1 |
                             std::uint64_t(a.corsa & 15) << CORSA_1 | std::uint64_t(b.corsa & 15) << CORSA_2 |
                             std::uint64_t(a.bit) << BIT_1 | std::uint64_t(std::uint16_t(a.valore)) << VALORE_1 |
                             std::uint64_t(std::uint16_t(b.valore)) << VALORE_2;
    }
}

// Le tavole di un codice di Huffman; falso dove libjpeg rifiuterebbe la tavola.
bool costruisci(const JHUFF_TBL* t, bool dc, tavola_huffman& o) {
    if (t == nullptr) return false;
    std::memset(o.simbolo_rapido, 0, sizeof o.simbolo_rapido);
    int totale = 0;
    for (int l = 1; l <= 16; ++l) totale += t->bits[l];
    if (totale > 256) return false;
    std::memcpy(o.simboli, t->huffval, sizeof o.simboli);
    std::uint32_t codice = 0;
    int k = 0;
    for (int l = 1; l <= 16; ++l) {
        o.scarto[l] = k - static_cast<std::int32_t>(codice);
        for (int i = 0; i < t->bits[l]; ++i, ++k, ++codice) {
            // Troppi codici per la lunghezza, o un codice di soli 1: non è permesso.
            if (codice + 1 >= (1u << l)) return false;
            const int simbolo = t->huffval[k];
            if (dc && simbolo > 15) return false;
            if (l > BITS_RAPIDI) continue;
            const int liberi = BITS_RAPIDI - l;
            const std::uint32_t base = codice << liberi;
            for (std::uint32_t j = 0; j < (1u << liberi); ++j)
                o.simbolo_rapido[base + j] = static_cast<std::uint16_t>(simbolo << 8 | l);
        }
        o.massimo[l] = t->bits[l] ? static_cast<std::int32_t>(codice) - 1 : -1;
        codice <<= 1;
    }
    o.massimo[17] = std::numeric_limits<std::int32_t>::max();
    if (!dc) costruisci_coppie(o);
    return true;
}

// I bit dei dati compressi, dal più alto: i byte 0xFF 0x00 valgono 0xFF; a un
// marcatore (o alla fine dei dati) si aggiungono zeri, contati, e ci si ferma.
struct lettore_bit {
    const std::uint8_t* p = nullptr;
    const std::uint8_t* fine = nullptr;
    std::uint64_t bit = 0;  // i prossimi bit, allineati in alto
    int n = 0;              // quanti sono validi
    int finti = 0;          // quanti di quelli, in fondo, sono zeri aggiunti
    int marcatore = -1;     // il marcatore trovato, 0 alla fine dei dati; -1 se nessuno

    IN_LINEA void riempi_lento() {
        while (n <= 56) {
            unsigned b = 0;
            if (marcatore < 0 && p < fine) {
                b = *p++;
                if (b == 0xFF) {
                    int c = -1;
                    while (p < fine) {
                        c = *p++;
                        if (c != 0xFF) break;
                        c = -1;
                    }
                    if (c == 0) {
                        b = 0xFF;
                    } else {
                        marcatore = c < 0 ? 0 : c;
                        b = 0;
                    }
                }
            } else if (marcatore < 0) {
                marcatore = 0;
            }
            if (marcatore >= 0) finti += 8;
            bit |= static_cast<std::uint64_t>(b) << (56 - n);
            n += 8;
        }
    }

    // Almeno 57 bit validi. Otto byte senza 0xFF entrano in un colpo solo (i
    // bit del byte a metà sono quelli veri, e il giro dopo li riscrive uguali).
    IN_LINEA void riempi() {
        if (marcatore < 0 && fine - p >= 8) {
            std::uint64_t v = 0;
            for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
            constexpr std::uint64_t UNI = 0x0101010101010101ull, ALTI = 0x8080808080808080ull;
            if ((((~v) - UNI) & v & ALTI) == 0) {
                bit |= v >> n;
                const int presi = (63 - n) >> 3;
                p += presi;
                n += presi * 8;
                return;
            }
        }
        riempi_lento();
    }

    std::uint32_t guarda(int k) const { return static_cast<std::uint32_t>(bit >> (64 - k)); }
    void consuma(int k) {
        bit <<= k;
        n -= k;
    }
    std::uint32_t prendi(int k) {
        const std::uint32_t v = guarda(k);
        consuma(k);
        return v;
    }

    // Alla fine di un intervallo: fra i bit usati e il marcatore ci sono solo
    // i bit di riempimento dell'ultimo byte (e byte 0xFF); vero se il
    // marcatore è `atteso`, e allora si riparte subito dopo.
    IN_LINEA bool al_marcatore(int atteso) {
        if (n < finti || n - finti >= 8) return false;
        if (marcatore < 0) {
            if (p >= fine || *p != 0xFF) return false;
            while (p < fine && *p == 0xFF) ++p;
            if (p >= fine || *p == 0) return false;
            marcatore = *p++;
        }
        if (marcatore != atteso) return false;
        bit = 0;
        n = finti = 0;
        marcatore = -1;
        return true;
    }
};

// Il simbolo del prossimo codice, o -1 se nessun codice corrisponde. Servono
// almeno 16 bit validi.
IN_LINEA int simbolo(lettore_bit& b, const tavola_huffman& t) {
    const std::uint16_t r = t.simbolo_rapido[b.guarda(BITS_RAPIDI)];
    if (r != 0) {
        b.consuma(r & 63);
        return r >> 8;
    }
    int l = BITS_RAPIDI + 1;
    std::int32_t codice = static_cast<std::int32_t>(b.guarda(l));
    while (codice > t.massimo[l]) codice = static_cast<std::int32_t>(b.guarda(++l));
    if (l > 16) return -1;
    b.consuma(l);
    return t.simboli[(codice + t.scarto[l]) & 0xFF];
}

// Le posizioni naturali dei coefficienti in ordine a zigzag; oltre il 63 (una
// corsa che esce dal blocco) si resta sull'ultimo, come fa libjpeg.
constexpr std::array<std::uint8_t, 80> NATURALE = [] {
    std::array<std::uint8_t, 80> n{};
    int k = 0;
    for (int s = 0; s < 15; ++s)
        for (int i = 0; i <= s; ++i) {
            const int r = s % 2 ? i : s - i;
            const int c = s - r;
            if (r < 8 && c < 8) n[k++] = static_cast<std::uint8_t>(r * 8 + c);
        }
    for (; k < 80; ++k) n[k] = 63;
    return n;
}();

// Quanto ogni coefficiente, per posizione a zigzag e già moltiplicato per il
// suo quanto, pesa sulle medie dei quattro quarti del blocco: in alto a
// sinistra, in alto a destra, in basso a sinistra, in basso a destra. Oltre il
// 63 pesa come il 63.
struct pesi_blocco {
    alignas(16) float peso[80][4];
};

// La media su mezza base del coseno a 8 punti (i pixel 0-3 o 4-7), per ogni
// frequenza, con la sua normalizzazione.
struct medie_mezzo_asse {
    double media[8][2];
    medie_mezzo_asse() {
        for (int u = 0; u < 8; ++u)
            for (int meta = 0; meta < 2; ++meta) {
                double somma = 0;
                for (int x = 4 * meta; x < 4 * meta + 4; ++x)
                    somma += std::cos((2 * x + 1) * u * std::numbers::pi / 16);
                media[u][meta] = (u == 0 ? std::numbers::sqrt2 / 4 : 0.5) * somma / 4;
            }
    }
};

void prepara_pesi(const JQUANT_TBL& q, pesi_blocco& p) {
    static const medie_mezzo_asse m;
    for (int k = 0; k < 80; ++k) {
        const int i = NATURALE[k], r = i / 8, c = i % 8;
        for (int quarto = 0; quarto < 4; ++quarto)
            p.peso[k][quarto] = static_cast<float>(m.media[r][quarto / 2] * m.media[c][quarto % 2] * q.quantval[i]);
    }
}

// Tutto ciò che la decodifica usa, preparato prima: nulla da assegnare durante.
struct componente_scansione {
    int piano = 0;  // indice del componente nel fotogramma
    int h = 1, v = 1;
    const tavola_huffman* dc = nullptr;
    const tavola_huffman* ac = nullptr;
    const pesi_blocco* pesi = nullptr;
    int quanto_dc = 0;
};

struct preparato {
    tavola_huffman tavole[8];  // DC 0-3, AC 0-3
    pesi_blocco pesi[3];
    componente_scansione componenti[3];
    int in_scansione = 0;
    int mcu_per_riga = 0, righe_mcu = 0;
    int blocchi_x = 0, blocchi_y = 0;  // una scansione di un solo componente: un blocco per MCU
    int intervallo = 0;
    int lato = 1;  // campioni per lato di un blocco nei piani: la scala
};

thread_local preparato PREPARATO;

// La media arrotondata (le metà in su), più 128, dentro 0-255.
inline std::uint8_t campione(float media) {
    return static_cast<std::uint8_t>(static_cast<int>(std::clamp(media + 128.5f, 0.0f, 255.0f)));
}

// Un blocco: il valore DC (con la sua previsione) e i coefficienti AC, che
// contano solo se il lato è 2: ognuno si somma, col suo peso, alle medie dei
// quarti. Falso su un codice che non esiste. Prima di ogni codice ci sono
// almeno 32 bit: un codice e il suo valore ne usano al più 31.
template <int LATO>
IN_LINEA bool blocco(lettore_bit& b, const componente_scansione& c, int& previsto, std::uint8_t* uscita, int passo) {
    if (b.n < 32) b.riempi();
    const int s = simbolo(b, *c.dc);
    if (s < 0) return false;
    if (s != 0) {
        const int differenza = estendi(b.prendi(s), s);
        previsto = static_cast<int>(static_cast<unsigned>(previsto) + static_cast<unsigned>(differenza));
    }
    const int dc = static_cast<std::int16_t>(previsto);
    [[maybe_unused]] quattro quarti{};
    if constexpr (LATO == 2) quarti = static_cast<float>(dc) * carica(c.pesi->peso[0]);
    const auto somma = [&](int valore, int k) {
        if constexpr (LATO == 2) quarti += static_cast<float>(valore) * carica(c.pesi->peso[k]);
    };
    const tavola_huffman& ac = *c.ac;
    for (int k = 1; k < 64;) {
        if (b.n < 32) b.riempi();
        const std::uint64_t e = ac.coppia_rapida[b.guarda(BITS_RAPIDI)];
        if (e != 0) {
            using namespace voce;
            const int avanza_1 = static_cast<int>(e >> AVANZA_1) & 31;
            const int valore_1 = static_cast<std::int16_t>(e >> VALORE_1);
            const int posizione_1 = k + (static_cast<int>(e >> CORSA_1) & 15);
            if (k + avanza_1 < 64) {
                b.consuma(static_cast<int>(e) & 63);
                somma(valore_1, posizione_1);
                somma(static_cast<std::int16_t>(e >> VALORE_2), k + avanza_1 + (static_cast<int>(e >> CORSA_2) & 15));
                if (e & FINE) break;
                k += static_cast<int>(e >> AVANZA) & 63;
                continue;
            }
            // Il primo simbolo arriva in fondo al blocco: il secondo è del blocco dopo.
            b.consuma(static_cast<int>(e >> BIT_1) & 15);
            somma(valore_1, posizione_1);
            break;
        }
        const int rs = simbolo(b, ac);
        if (rs < 0) return false;
        const int corsa = rs >> 4, bits = rs & 15;
        if (bits == 0) {
            if (corsa != 15) break;
            k += 16;
            continue;
        }
        k += corsa;
        somma(estendi(b.prendi(bits), bits), k);
        ++k;
    }
    if constexpr (LATO == 1) {
        // Come libjpeg a 1/8: la media intera del blocco, arrotondata.
        const int media = (dc * c.quanto_dc + 4) >> 3;
        uscita[0] = static_cast<std::uint8_t>(std::clamp(media + 128, 0, 255));
    } else {
        uscita[0] = campione(quarti[0]);
        uscita[1] = campione(quarti[1]);
        uscita[passo] = campione(quarti[2]);
        uscita[passo + 1] = campione(quarti[3]);
    }
    return true;
}

// Il blocco (bx, by) del piano q.
template <int LATO>
IN_LINEA bool blocco_nel_piano(lettore_bit& b, const componente_scansione& c, int& previsto, piani_jpeg::piano& q,
                               int bx, int by) {
    const std::size_t da = static_cast<std::size_t>(by) * LATO * q.passo + static_cast<std::size_t>(bx) * LATO;
    return blocco<LATO>(b, c, previsto, &q.campioni[da], q.passo);
}

template <int LATO>
IN_LINEA bool scansione(const preparato& pr, lettore_bit& b, piani_jpeg& p) {
    int previsti[3] = {0, 0, 0};
    const int totale = pr.in_scansione == 1 ? pr.blocchi_x * pr.blocchi_y : pr.mcu_per_riga * pr.righe_mcu;
    int prossimo_rst = 0;
    for (int mcu = 0; mcu < totale; ++mcu) {
        if (pr.intervallo > 0 && mcu > 0 && mcu % pr.intervallo == 0) {
            if (!b.al_marcatore(0xD0 + prossimo_rst)) return false;
            prossimo_rst = (prossimo_rst + 1) & 7;
            previsti[0] = previsti[1] = previsti[2] = 0;
        }
        if (pr.in_scansione == 1) {
            const componente_scansione& c = pr.componenti[0];
            if (!blocco_nel_piano<LATO>(b, c, previsti[0], p.piani[c.piano], mcu % pr.blocchi_x, mcu / pr.blocchi_x))
                return false;
            continue;
        }
        const int mx = mcu % pr.mcu_per_riga, my = mcu / pr.mcu_per_riga;
        for (int i = 0; i < pr.in_scansione; ++i) {
            const componente_scansione& c = pr.componenti[i];
            for (int v = 0; v < c.v; ++v)
                for (int h = 0; h < c.h; ++h)
                    if (!blocco_nel_piano<LATO>(b, c, previsti[i], p.piani[c.piano], mx * c.h + h, my * c.v + v))
                        return false;
        }
    }
    return b.al_marcatore(JPEG_EOI);
}

int dividi_su(long long a, long long b) { return static_cast<int>((a + b - 1) / b); }

}  // namespace

bool _prepara_sequenziale(const jpeg_decompress_struct& d, int scala, piani_jpeg& p) {
    if (scala != 1 && scala != 2) return false;
    if (d.progressive_mode || d.arith_code || d.data_precision != 8) return false;
    if (d.num_components != 1 && d.num_components != 3) return false;
    if (d.comps_in_scan != d.num_components) return false;
    if (d.Ss != 0 || d.Se != 63 || d.Ah != 0 || d.Al != 0) return false;
    preparato& pr = PREPARATO;
    int hmax = 1, vmax = 1;
    for (int i = 0; i < d.num_components; ++i) {
        const jpeg_component_info& c = d.comp_info[i];
        if (c.h_samp_factor < 1 || c.h_samp_factor > 4 || c.v_samp_factor < 1 || c.v_samp_factor > 4) return false;
        hmax = std::max(hmax, c.h_samp_factor);
        vmax = std::max(vmax, c.v_samp_factor);
    }
    const long long w = d.image_width, h = d.image_height;
    if (w <= 0 || h <= 0) return false;
    p.componenti = d.num_components;
    p.larghezza = dividi_su(w * scala, 8);
    p.altezza = dividi_su(h * scala, 8);
    bool costruita[8] = {};
    int blocchi_mcu = 0;
    pr.in_scansione = d.comps_in_scan;
    pr.mcu_per_riga = dividi_su(w, 8LL * hmax);
    pr.righe_mcu = dividi_su(h, 8LL * vmax);
    for (int i = 0; i < d.comps_in_scan; ++i) {
        const jpeg_component_info* c = d.cur_comp_info[i];
        if (c == nullptr) return false;
        const int indice = static_cast<int>(c - d.comp_info);
        if (indice < 0 || indice >= d.num_components) return false;
        if (c->dc_tbl_no < 0 || c->dc_tbl_no > 3 || c->ac_tbl_no < 0 || c->ac_tbl_no > 3) return false;
        if (c->quant_tbl_no < 0 || c->quant_tbl_no >= NUM_QUANT_TBLS || d.quant_tbl_ptrs[c->quant_tbl_no] == nullptr)
            return false;
        const int dc = c->dc_tbl_no, ac = 4 + c->ac_tbl_no;
        if (!costruita[dc] && !costruisci(d.dc_huff_tbl_ptrs[c->dc_tbl_no], true, pr.tavole[dc])) return false;
        if (!costruita[ac] && !costruisci(d.ac_huff_tbl_ptrs[c->ac_tbl_no], false, pr.tavole[ac])) return false;
        costruita[dc] = costruita[ac] = true;
        // Un componente meno fitto si allarga poi di 2 su quell'asse.
        piani_jpeg::piano& q = p.piani[indice];
        if (hmax % c->h_samp_factor != 0 || vmax % c->v_samp_factor != 0) return false;
        q.allarga_x = hmax / c->h_samp_factor;
        q.allarga_y = vmax / c->v_samp_factor;
        if (q.allarga_x > 2 || q.allarga_y > 2) return false;
        q.larghezza = dividi_su(w * c->h_samp_factor * scala, 8LL * hmax);
        q.altezza = dividi_su(h * c->v_samp_factor * scala, 8LL * vmax);
        long long bx = 0, by = 0;
        if (d.comps_in_scan == 1) {
            bx = dividi_su(dividi_su(w * c->h_samp_factor, hmax), 8);
            by = dividi_su(dividi_su(h * c->v_samp_factor, vmax), 8);
            pr.blocchi_x = static_cast<int>(bx);
            pr.blocchi_y = static_cast<int>(by);
        } else {
            bx = static_cast<long long>(pr.mcu_per_riga) * c->h_samp_factor;
            by = static_cast<long long>(pr.righe_mcu) * c->v_samp_factor;
        }
        q.passo = static_cast<int>(bx * scala);
        const std::size_t byte = static_cast<std::size_t>(bx * scala) * static_cast<std::size_t>(by * scala);
        q.campioni.resize(byte);
        if (scala == 2) prepara_pesi(*d.quant_tbl_ptrs[c->quant_tbl_no], pr.pesi[i]);
        pr.componenti[i] = {indice,
                            d.comps_in_scan == 1 ? 1 : c->h_samp_factor,
                            d.comps_in_scan == 1 ? 1 : c->v_samp_factor,
                            &pr.tavole[dc],
                            &pr.tavole[ac],
                            &pr.pesi[i],
                            d.quant_tbl_ptrs[c->quant_tbl_no]->quantval[0]};
        blocchi_mcu += c->h_samp_factor * c->v_samp_factor;
    }
    if (d.comps_in_scan > 1 && blocchi_mcu > D_MAX_BLOCKS_IN_MCU) return false;
    pr.intervallo = static_cast<int>(d.restart_interval);
    pr.lato = scala;
    return true;
}

bool _decodifica_sequenziale(const std::uint8_t* dati, std::size_t n, piani_jpeg& p) {
    lettore_bit b;
    b.p = dati;
    b.fine = dati + n;
    const preparato& pr = PREPARATO;
    return pr.lato == 1 ? scansione<1>(pr, b, p) : scansione<2>(pr, b, p);
}

#undef IN_LINEA

namespace {

// Le tavole di libjpeg da YCbCr a RGB, in punto fisso a 16 bit.
struct tavole_colore {
    int cr_r[256], cb_b[256], cr_g[256], cb_g[256];
    tavole_colore() {
        constexpr int BIT = 16;
        constexpr long MEZZO = 1L << (BIT - 1);
        const auto fisso = [](double x) { return static_cast<long>(x * (1L << BIT) + 0.5); };
        for (int i = 0; i < 256; ++i) {
            const long x = i - 128;
            cr_r[i] = static_cast<int>((fisso(1.40200) * x + MEZZO) >> BIT);
            cb_b[i] = static_cast<int>((fisso(1.77200) * x + MEZZO) >> BIT);
            cr_g[i] = static_cast<int>(-fisso(0.71414) * x);
            cb_g[i] = static_cast<int>(-fisso(0.34414) * x + MEZZO);
        }
    }
};

const tavole_colore& colori() {
    static const tavole_colore t;
    return t;
}

// La riga y di un piano allargata alla larghezza dell'immagine ridotta, con il
// filtro a triangolo di libjpeg (3/4 del campione vicino, 1/4 del successivo;
// ai bordi il campione si ripete).
void riga_allargata(const piani_jpeg::piano& q, int y, int larghezza, std::uint8_t* uscita) {
    const auto riga = [&](int r) {
        return &q.campioni[static_cast<std::size_t>(std::clamp(r, 0, q.altezza - 1)) * q.passo];
    };
    const int ultimo = q.larghezza - 1;
    if (q.allarga_y == 1) {
        const std::uint8_t* r = riga(y);
        if (q.allarga_x == 1) {
            std::memcpy(uscita, r, static_cast<std::size_t>(larghezza));
            return;
        }
        for (int x = 0; x < larghezza; ++x) {
            const int i = std::min(x >> 1, ultimo);
            const int altro = x & 1 ? std::min(i + 1, ultimo) : std::max(i - 1, 0);
            uscita[x] = static_cast<std::uint8_t>((3 * r[i] + r[altro] + 1 + (x & 1)) >> 2);
        }
        return;
    }
    const int i = y >> 1;
    const std::uint8_t* vicina = riga(i);
    const std::uint8_t* lontana = riga(y & 1 ? i + 1 : i - 1);
    const auto colonna = [&](int c) { return 3 * vicina[c] + lontana[c]; };
    if (q.allarga_x == 1) {
        for (int x = 0; x < larghezza; ++x) {
            const int c = std::min(x, ultimo);
            uscita[x] = static_cast<std::uint8_t>((colonna(c) + 1 + (y & 1)) >> 2);
        }
        return;
    }
    for (int x = 0; x < larghezza; ++x) {
        const int c = std::min(x >> 1, ultimo);
        const int altro = x & 1 ? std::min(c + 1, ultimo) : std::max(c - 1, 0);
        uscita[x] = static_cast<std::uint8_t>((3 * colonna(c) + colonna(altro) + 8 - (x & 1)) >> 4);
    }
}

}  // namespace

void _riduci_piani(const piani_jpeg& p, std::vector<std::uint8_t>& riga, riduzione_lanczos& riduzione) {
    const int w = p.larghezza;
    riga.resize(static_cast<std::size_t>(w) * (CANALI_LANCZOS + p.componenti));
    std::uint8_t* rgbx = riga.data();
    std::uint8_t* componenti[3] = {};
    for (int c = 0; c < p.componenti; ++c) componenti[c] = rgbx + static_cast<std::size_t>(w) * (CANALI_LANCZOS + c);
    const tavole_colore& t = colori();
    for (int y = 0; y < p.altezza; ++y) {
        for (int c = 0; c < p.componenti; ++c) riga_allargata(p.piani[c], y, w, componenti[c]);
        if (p.componenti == 1) {
            for (int x = 0; x < w; ++x) {
                const std::uint8_t g = componenti[0][x];
                std::uint8_t* o = rgbx + x * CANALI_LANCZOS;
                o[0] = o[1] = o[2] = g;
                o[3] = 0xFF;
            }
        } else {
            for (int x = 0; x < w; ++x) {
                const int luma = componenti[0][x], cb = componenti[1][x], cr = componenti[2][x];
                std::uint8_t* o = rgbx + x * CANALI_LANCZOS;
                o[0] = static_cast<std::uint8_t>(std::clamp(luma + t.cr_r[cr], 0, 255));
                o[1] = static_cast<std::uint8_t>(std::clamp(luma + ((t.cb_g[cb] + t.cr_g[cr]) >> 16), 0, 255));
                o[2] = static_cast<std::uint8_t>(std::clamp(luma + t.cb_b[cb], 0, 255));
                o[3] = 0xFF;
            }
        }
        riduzione.riduci_riga(y, rgbx);
    }
}

}  // namespace globoscatti::esame
