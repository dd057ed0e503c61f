// L'attesa di un evento che una prova non può farsi segnalare (un file scritto
// da un processo che nessuno aspetta, un processo figlio che finisce). Si
// controlla spesso e si smette appena avviene; il limite serve solo a non
// restare appesi se non avviene mai, ed è molto oltre ciò che chiede anche una
// macchina con un carico di cento processi per quindici core.
#pragma once

#include <chrono>
#include <thread>

namespace globoscatti::prova {

inline constexpr std::chrono::seconds LIMITE_ATTESA{120};

// Vero appena `avvenuto()` lo è; falso se non lo è ancora dopo `limite`.
template <class Condizione>
bool attendi_che(Condizione avvenuto, std::chrono::steady_clock::duration limite = LIMITE_ATTESA) {
    const auto fine = std::chrono::steady_clock::now() + limite;
    while (!avvenuto()) {
        if (std::chrono::steady_clock::now() >= fine) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace globoscatti::prova
