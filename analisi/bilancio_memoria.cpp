#include "analisi/bilancio_memoria.hpp"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <vips/vips.h>

#if defined(_WIN32)
// Senza le macro min e max di windows.h, che romperebbero std::min.
#define NOMINMAX
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace globoscatti::analisi {

namespace {

constexpr std::uint64_t MASSIMO_BILANCIO = std::uint64_t(2) << 30;
// Da questa stima in su, alla fine la memoria liberata torna al sistema.
constexpr std::uint64_t SOGLIA_RESTITUZIONE = std::uint64_t(64) << 20;
// Se la memoria fisica non si legge.
constexpr std::uint64_t MEMORIA_IGNOTA = std::uint64_t(4) << 30;

std::uint64_t memoria_fisica() {
#if defined(_WIN32)
    MEMORYSTATUSEX stato{};
    stato.dwLength = sizeof stato;
    if (!::GlobalMemoryStatusEx(&stato)) return MEMORIA_IGNOTA;
    return stato.ullTotalPhys;
#else
    const long pagine = ::sysconf(_SC_PHYS_PAGES), pagina = ::sysconf(_SC_PAGE_SIZE);
    if (pagine <= 0 || pagina <= 0) return MEMORIA_IGNOTA;
    return std::uint64_t(pagine) * std::uint64_t(pagina);
#endif
}

}  // namespace

bilancio_memoria::permesso::~permesso() {
    if (!bilancio_) return;
    // Dopo una decodifica grande, i buffer delle righe che libvips tiene in
    // riserva per il thread e le pagine libere delle arene tornano al sistema
    // prima che altri contino di nuovo quella memoria.
    if (byte_ >= SOGLIA_RESTITUZIONE) {
        vips_thread_shutdown();
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    }
    bilancio_->restituisci(byte_);
}

bilancio_memoria::permesso bilancio_memoria::chiedi(std::uint64_t byte) {
    std::unique_lock blocco(mutex_);
    const std::uint64_t biglietto = prossimo_biglietto_++;
    cambiato_.wait(blocco, [&] {
        return servito_ == biglietto && (in_uso_ == 0 || in_uso_ + byte <= totale_);
    });
    in_uso_ += byte;
    ++servito_;
    cambiato_.notify_all();
    return permesso(this, byte);
}

void bilancio_memoria::restituisci(std::uint64_t byte) {
    {
        std::lock_guard blocco(mutex_);
        in_uso_ -= byte;
    }
    cambiato_.notify_all();
}

std::uint64_t bilancio_predefinito() { return std::min(MASSIMO_BILANCIO, memoria_fisica() / 4); }

bilancio_memoria::permesso chiedi_memoria(bilancio_memoria* bilancio, std::uint64_t byte) {
    return bilancio ? bilancio->chiedi(byte) : bilancio_memoria::permesso();
}

}  // namespace globoscatti::analisi
