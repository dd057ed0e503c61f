#include "gruppo_lavoro.hpp"

#include <system_error>

#include <vips/vips8>

namespace globoscatti::lavoratori {

// Con il limite dei processi dell'utente (ulimit -u) un thread può non partire:
// il gruppo va avanti con quelli partiti. Senza nessuno l'errore arriva a chi
// crea il gruppo, e nessun thread resta da aspettare.
gruppo_lavoro::gruppo_lavoro(std::size_t numero_thread) {
    thread_.reserve(numero_thread);
    try {
        for (std::size_t i = 0; i < numero_thread; ++i) thread_.emplace_back([this] { ciclo(); });
    } catch (const std::system_error&) {
        if (thread_.empty()) throw;
    }
}

gruppo_lavoro::~gruppo_lavoro() {
    {
        std::lock_guard blocco(mutex_);
        chiuso_ = true;
        lavori_.clear();
    }
    nuovo_lavoro_.notify_all();
    for (std::thread& t : thread_) t.join();
}

void gruppo_lavoro::affida(std::function<void()> lavoro) {
    {
        std::lock_guard blocco(mutex_);
        lavori_.push_back(std::move(lavoro));
    }
    nuovo_lavoro_.notify_one();
}

void gruppo_lavoro::ciclo() {
    for (;;) {
        std::function<void()> lavoro;
        {
            std::unique_lock blocco(mutex_);
            nuovo_lavoro_.wait(blocco, [this] { return chiuso_ || !lavori_.empty(); });
            if (chiuso_) break;
            lavoro = std::move(lavori_.front());
            lavori_.pop_front();
        }
        lavoro();
    }
    // Libera la memoria che libvips tiene per ogni thread.
    vips_thread_shutdown();
}

}  // namespace globoscatti::lavoratori
