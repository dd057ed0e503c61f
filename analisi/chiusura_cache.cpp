/*
 * Runs the cache's closing steps on a separate thread and lets others wait for it, through the
 * object or a process-wide weak reference to the latest closing.
 */
#include "chiusura_cache.hpp"

#include <system_error>
#include <utility>

#include "analisi/analisi.hpp"

namespace globoscatti::analisi {

namespace {

std::mutex ULTIMA_MUTEX;
std::weak_ptr<chiusura_cache> ULTIMA;

}  // namespace

chiusura_cache::~chiusura_cache() { aspetta(); }

void chiusura_cache::chiudi_in_sottofondo(std::function<void(cache_esami::cache_esami&)> prima) {
    std::lock_guard<std::mutex> l(attesa_);
    prima_ = std::move(prima);
    try {
        thread_ = std::thread(&chiusura_cache::chiudi, this);
    } catch (const std::system_error&) {
        // Runs with attesa_ held, so a concurrent aspetta returns only after this closing; chiudi
        // must therefore not lock attesa_.
        chiudi();
    }
}

void chiusura_cache::chiudi() {
    if (_prima_della_chiusura_della_cache) _prima_della_chiusura_della_cache();
    prima_(*cache);
    cache->concludi();
}

void chiusura_cache::aspetta() {
    std::lock_guard<std::mutex> l(attesa_);
    if (thread_.joinable()) thread_.join();
}

void ricorda_l_ultima_chiusura(const std::shared_ptr<chiusura_cache>& c) {
    std::lock_guard<std::mutex> l(ULTIMA_MUTEX);
    ULTIMA = c;
}

void aspetta_l_ultima_chiusura() {
    std::shared_ptr<chiusura_cache> c;
    {
        std::lock_guard<std::mutex> l(ULTIMA_MUTEX);
        // The strong copy keeps the object alive during the join, which happens after ULTIMA_MUTEX
        // is released.
        c = ULTIMA.lock();
    }
    if (c) c->aspetta();
}

}  // namespace globoscatti::analisi
