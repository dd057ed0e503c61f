#include "esame/bilancio_memoria.hpp"

#include <algorithm>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <vips/vips.h>

#include "esame/lettura_immagini.hpp"

#if defined(_WIN32)
// Senza le macro min e max di windows.h, che romperebbero std::min.
#define NOMINMAX
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace globoscatti::esame {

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

std::uint64_t coda_memoria::accoda(std::uint64_t byte) {
    fila_.push_back(byte);
    return servito_ + fila_.size() - 1;
}

bool coda_memoria::entra_la_prima() const {
    return !fila_.empty() && (in_uso_ == 0 || in_uso_ + fila_.front() <= totale_);
}

std::uint64_t coda_memoria::fai_entrare() {
    in_uso_ += fila_.front();
    fila_.pop_front();
    return servito_++;
}

sportello_memoria::permesso::~permesso() {
    if (!sportello_) return;
    // Dopo una decodifica grande, i buffer delle righe che libvips tiene in
    // riserva per il thread e le pagine libere delle arene tornano al sistema
    // prima che altri contino di nuovo quella memoria.
    if (byte_ >= SOGLIA_RESTITUZIONE) {
        if (lettura_immagini_avviata()) vips_thread_shutdown();
#if defined(__GLIBC__)
        ::malloc_trim(0);
#endif
    }
    sportello_->restituisci(byte_);
}

void bilancio_memoria::attendi(std::uint64_t byte) {
    std::unique_lock blocco(mutex_);
    const std::uint64_t biglietto = coda_.accoda(byte);
    cambiato_.wait(blocco, [&] { return coda_.prossimo() == biglietto && coda_.entra_la_prima(); });
    coda_.fai_entrare();
    cambiato_.notify_all();
}

void bilancio_memoria::restituisci(std::uint64_t byte) {
    {
        std::lock_guard blocco(mutex_);
        coda_.restituisci(byte);
    }
    cambiato_.notify_all();
}

std::uint64_t bilancio_predefinito() { return std::min(MASSIMO_BILANCIO, memoria_fisica() / 4); }

sportello_memoria::permesso chiedi_memoria(sportello_memoria* sportello, std::uint64_t byte) {
    return sportello ? sportello->chiedi(byte) : sportello_memoria::permesso();
}

}  // namespace globoscatti::esame
