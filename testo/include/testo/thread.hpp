// Thread avviati finché il sistema li dà.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace globoscatti::testo {

// Fino a `numero` thread, il k-esimo esegue lavoro(k). Con il limite dei
// processi dell'utente (ulimit -u) un thread può non partire: si va avanti con
// quelli partiti. Con `almeno_uno`, se non ne parte nessuno l'errore arriva al
// chiamante, e nessun thread resta da aspettare.
template <class Thread = std::thread, class Lavoro>
std::vector<Thread> avvia_thread(std::size_t numero, const Lavoro& lavoro, bool almeno_uno = false) {
    std::vector<Thread> thread;
    thread.reserve(numero);
    try {
        for (std::size_t k = 0; k < numero; ++k) thread.emplace_back(lavoro, k);
    } catch (const std::system_error&) {
        if (almeno_uno && thread.empty()) throw;
    }
    return thread;
}

}  // namespace globoscatti::testo
