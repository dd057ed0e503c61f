// La cache degli esami si chiude (gli assenti dimenticati, l'ultimo gruppo
// scritto, il database sfoltito e chiuso) su un thread suo, mentre chi ha il
// risultato dell'analisi scrive la pagina. Il risultato la tiene: l'ultima sua
// copia, sparendo, la aspetta. Un'analisi che comincia aspetta la chiusura di
// quella prima, così la cache che riapre è tutta scritta.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "cache_esami/cache_esami.hpp"

namespace globoscatti::analisi {

class chiusura_cache {
public:
    chiusura_cache() = default;
    chiusura_cache(const chiusura_cache&) = delete;
    chiusura_cache& operator=(const chiusura_cache&) = delete;
    ~chiusura_cache();

    // Chiama `prima` con la cache, poi la conclude, su un thread suo; qui, se
    // il sistema non dà il thread.
    void chiudi_in_sottofondo(std::function<void(cache_esami::cache_esami&)> prima);
    // Ritorna quando la cache è chiusa.
    void aspetta();

    std::optional<cache_esami::cache_esami> cache;

private:
    void chiudi();

    std::function<void(cache_esami::cache_esami&)> prima_;
    std::mutex attesa_;
    std::thread thread_;
};

// Ricorda `c` come l'ultima chiusura avviata nel processo.
void ricorda_l_ultima_chiusura(const std::shared_ptr<chiusura_cache>& c);
// Aspetta l'ultima chiusura avviata, se chi la tiene c'è ancora.
void aspetta_l_ultima_chiusura();

}  // namespace globoscatti::analisi
