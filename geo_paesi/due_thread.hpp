// Lavoro del caricamento diviso fra il thread del chiamante e uno in più.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <limits>
#include <system_error>
#include <thread>

namespace globoscatti::geo_paesi {

// Chiama fai(i) per ogni i da 0 a quanti - 1 sul thread del chiamante e su uno
// in più; i due prendono gli indici in ordine da un contatore comune, così si
// dividono bene anche lavori di peso molto diverso. Un thread che riceve
// un'eccezione smette di prendere indici; alla fine si rilancia quella
// dell'indice più piccolo, la stessa di un ciclo in ordine: ogni indice prima
// di quello è stato eseguito fino in fondo. Se il thread in più non parte, il
// chiamante fa tutto da solo.
template <class Fai>
void _per_ogni_indice_su_due_thread(std::size_t quanti, const Fai& fai) {
    struct esito {
        std::size_t indice = std::numeric_limits<std::size_t>::max();
        std::exception_ptr errore;
    };
    std::atomic<std::size_t> prossimo{0};
    const auto lavora = [&](esito& e) {
        for (std::size_t i; (i = prossimo.fetch_add(1, std::memory_order_relaxed)) < quanti;) {
            try {
                fai(i);
            } catch (...) {
                e = {i, std::current_exception()};
                return;
            }
        }
    };
    esito suo, mio;
    std::thread aiutante;
    if (quanti > 1) {
        try {
            aiutante = std::thread(lavora, std::ref(suo));
        } catch (const std::system_error&) {
            // nessun thread in più: il chiamante fa tutto da solo
        }
    }
    lavora(mio);
    if (aiutante.joinable()) aiutante.join();
    const esito& primo = suo.indice < mio.indice ? suo : mio;
    if (primo.errore) std::rethrow_exception(primo.errore);
}

}  // namespace globoscatti::geo_paesi
