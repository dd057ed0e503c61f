#include "decompressione.hpp"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "confini.hpp"

namespace globoscatti::geo_paesi {

namespace {

// Oltre questa dimensione il testo decompresso è rifiutato: il file vero ne
// decomprime in poco più di quattro megabyte, uno ostile potrebbe riempire la memoria.
constexpr std::size_t MASSIMO_DECOMPRESSO = 64u << 20;

[[noreturn]] void fallisci(const std::string& motivo) { throw std::runtime_error(motivo); }

// I byte di testo che entrano nello spazio, oltre a quello dopo la fine.
std::size_t capacita(const testo_decompresso& t) { return t.spazio - SPAZIO_DOPO_IL_TESTO; }

// Porta lo spazio a `capacita` byte di testo più quello dopo la fine, con i
// primi t.lunghezza byte di prima. Lo spazio nuovo non si azzera: la
// decompressione scrive ogni byte del testo prima che qualcuno lo legga.
void fai_spazio(testo_decompresso& t, std::size_t capacita) {
    std::unique_ptr<char[]> nuovo = std::make_unique_for_overwrite<char[]>(capacita + SPAZIO_DOPO_IL_TESTO);
    if (t.lunghezza > 0) std::memcpy(nuovo.get(), t.byte.get(), t.lunghezza);
    t.byte = std::move(nuovo);
    t.spazio = capacita + SPAZIO_DOPO_IL_TESTO;
}

// Il testo finito: lo spazio dopo la fine azzerato.
testo_decompresso chiuso(testo_decompresso t) {
    std::memset(t.byte.get() + t.lunghezza, 0, SPAZIO_DOPO_IL_TESTO);
    return t;
}

// Su Linux un thread a parte chiede al sistema le pagine di uno spazio appena
// allocato già pronte alla scrittura, senza toccarne il contenuto: chi intanto
// vi decomprime non si ferma a ogni pagina nuova. Altrove, se il sistema non sa
// farlo o se lo spazio è piccolo (un thread costerebbe più delle sue poche
// pagine), non fa nulla. Il distruttore aspetta il thread.
class pagine_in_anticipo {
public:
    pagine_in_anticipo(char* inizio, std::size_t quanti) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
        constexpr std::size_t MINIMO = 1u << 20;
        if (quanti < MINIMO) return;
        const std::uintptr_t pagina = std::uintptr_t(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t da = (std::uintptr_t(inizio) + pagina - 1) / pagina * pagina;
        const std::uintptr_t a = (std::uintptr_t(inizio) + quanti) / pagina * pagina;
        if (a <= da) return;
        try {
            lavoro_ = std::thread([da, a] { ::madvise(reinterpret_cast<void*>(da), a - da, MADV_POPULATE_WRITE); });
        } catch (const std::system_error&) {
            // nessun thread in più: le pagine arrivano man mano
        }
#else
        (void)inizio;
        (void)quanti;
#endif
    }
    pagine_in_anticipo(const pagine_in_anticipo&) = delete;
    pagine_in_anticipo& operator=(const pagine_in_anticipo&) = delete;
    ~pagine_in_anticipo() {
        if (lavoro_.joinable()) lavoro_.join();
    }

private:
    std::thread lavoro_;
};

// Decomprime con zlib; è la via che dice il motivo di un flusso rifiutato.
testo_decompresso decomprimi_con_zlib(std::string_view compresso) {
    z_stream flusso{};
    if (inflateInit2(&flusso, 16 + MAX_WBITS) != Z_OK) fallisci("zlib non si avvia");
    std::unique_ptr<z_stream, int (*)(z_stream*)> chiudi(&flusso, inflateEnd);
    flusso.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compresso.data()));
    flusso.avail_in = static_cast<uInt>(compresso.size());
    if (compresso.size() > std::numeric_limits<uInt>::max()) fallisci("file compresso troppo grande");
    testo_decompresso t;
    fai_spazio(t, std::max<std::size_t>(compresso.size() * 4, 1 << 16));
    for (;;) {
        if (t.lunghezza == capacita(t)) {
            if (capacita(t) >= MASSIMO_DECOMPRESSO) fallisci("contenuto decompresso oltre 64 MiB");
            fai_spazio(t, std::min(capacita(t) * 2, MASSIMO_DECOMPRESSO));
        }
        flusso.next_out = reinterpret_cast<Bytef*>(t.byte.get() + t.lunghezza);
        flusso.avail_out = static_cast<uInt>(capacita(t) - t.lunghezza);
        const int esito = inflate(&flusso, Z_NO_FLUSH);
        t.lunghezza = capacita(t) - flusso.avail_out;
        if (esito == Z_STREAM_END) {
            if (flusso.avail_in == 0) break;
            inflateReset(&flusso);  // un altro membro gzip segue
        } else if (esito == Z_BUF_ERROR && flusso.avail_in == 0) {
            fallisci("flusso gzip troncato");
        } else if (esito != Z_OK && esito != Z_BUF_ERROR) {
            fallisci(std::string("non è un flusso gzip valido: ") + (flusso.msg ? flusso.msg : "errore di zlib"));
        }
    }
    return chiuso(std::move(t));
}

// Lo spazio da preparare per il testo: la lunghezza che l'ultimo membro dichiara
// in coda (esatta per il file di un solo membro), mai oltre quanto deflate può
// rendere dai byte compressi né oltre il limite.
std::size_t lunghezza_dichiarata(std::string_view compresso) {
    constexpr std::size_t RAPPORTO_MASSIMO_DEFLATE = 1032;
    if (compresso.size() < 4) return 0;
    const auto byte = [&](std::size_t i) { return std::size_t(static_cast<unsigned char>(compresso[i])); };
    const std::size_t n = compresso.size();
    const std::size_t dichiarata = byte(n - 4) | byte(n - 3) << 8 | byte(n - 2) << 16 | byte(n - 1) << 24;
    return std::min({dichiarata, n * RAPPORTO_MASSIMO_DEFLATE, MASSIMO_DECOMPRESSO});
}

// La stessa decompressione con libdeflate, in un colpo per membro: molto più
// veloce di zlib, ma senza il motivo di un rifiuto. Nessun valore per ogni
// flusso che rifiuta; nessuno anche per un membro con la somma di controllo
// dell'intestazione (FHCRC), che libdeflate salterebbe senza verificarla.
std::optional<testo_decompresso> decomprimi_con_libdeflate(std::string_view compresso) {
    constexpr unsigned char FHCRC = 0x02;
    if (compresso.empty()) return std::nullopt;
    const std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressore(
        libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
    if (!decompressore) return std::nullopt;
    testo_decompresso t;
    fai_spazio(t, std::max<std::size_t>(lunghezza_dichiarata(compresso), 1 << 16));
    std::optional<pagine_in_anticipo> pagine(std::in_place, t.byte.get(), t.spazio);
    for (std::size_t letti = 0; letti < compresso.size();) {
        if (compresso.size() - letti > 3 && (static_cast<unsigned char>(compresso[letti + 3]) & FHCRC)) {
            return std::nullopt;
        }
        std::size_t usati = 0, scritti = 0;
        const libdeflate_result esito = libdeflate_gzip_decompress_ex(
            decompressore.get(), compresso.data() + letti, compresso.size() - letti, t.byte.get() + t.lunghezza,
            capacita(t) - t.lunghezza, &usati, &scritti);
        if (esito == LIBDEFLATE_INSUFFICIENT_SPACE && capacita(t) < MASSIMO_DECOMPRESSO) {
            pagine.reset();  // lo spazio di prima sta per essere liberato
            fai_spazio(t, std::min(capacita(t) * 2, MASSIMO_DECOMPRESSO));
            continue;  // lo stesso membro, da capo, nello spazio più grande
        }
        if (esito != LIBDEFLATE_SUCCESS) return std::nullopt;
        letti += usati;
        t.lunghezza += scritti;
    }
    pagine.reset();
    return chiuso(std::move(t));
}

}  // namespace

testo_decompresso _decomprimi_gzip(std::string_view compresso) {
    // Un flusso che libdeflate rifiuta passa a zlib, e l'esito è il suo: di
    // solito il motivo del rifiuto.
    if (std::optional<testo_decompresso> t = decomprimi_con_libdeflate(compresso)) return std::move(*t);
    return decomprimi_con_zlib(compresso);
}

}  // namespace globoscatti::geo_paesi
