#include "gruppo_lavoro.hpp"

#include <vips/vips8>

#include "testo/thread.hpp"

namespace globoscatti::lavoratori {

// Il gruppo va avanti con i thread che il sistema dà; senza nessuno l'errore
// arriva a chi lo crea.
gruppo_lavoro::gruppo_lavoro(std::size_t numero_thread) {
    thread_ = testo::avvia_thread(numero_thread, [this](std::size_t) { ciclo(); }, true);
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
