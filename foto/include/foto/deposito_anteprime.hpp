// Il deposito delle anteprime: i JPEG finiti aspettano la pagina in un file
// temporaneo invece che in memoria, così la memoria non cresce con la raccolta.
// Il file non ha nome (o lo perde appena creato): il sistema lo cancella alla
// chiusura, anche quando il processo cade o esce per un'eccezione.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "foto/punto_foto.hpp"

namespace globoscatti::foto {

class deposito_anteprime {
public:
    // Crea il file nella cartella temporanea del sistema (TMPDIR); lancia
    // std::runtime_error con la causa se non si crea.
    deposito_anteprime();
    ~deposito_anteprime();
    deposito_anteprime(const deposito_anteprime&) = delete;
    deposito_anteprime& operator=(const deposito_anteprime&) = delete;

    // Aggiunge i byte in coda e dice dove stanno; si può chiamare da più thread.
    // Lancia std::runtime_error con la causa (per esempio il disco pieno).
    anteprima aggiungi(std::string_view byte);
    // I byte di un'anteprima aggiunta qui; lancia std::runtime_error se il posto
    // non è nel deposito o la lettura non riesce.
    std::string leggi(const anteprima& posto) const;

private:
    int descrittore_ = -1;
    std::uint64_t fine_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace globoscatti::foto
