// Misura del tempo per i benchmark: secondi trascorsi da un istante.
#pragma once

#include <chrono>

namespace globoscatti::bench {

using orologio = std::chrono::steady_clock;

inline double secondi_da(orologio::time_point inizio) {
    return std::chrono::duration<double>(orologio::now() - inizio).count();
}

}  // namespace globoscatti::bench
