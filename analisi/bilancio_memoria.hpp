// Il bilancio di memoria degli esami in parallelo: ogni esame chiede, prima di
// decodificare, quanto stima di usare, e parte solo quando ci sta. Chi chiede
// più dell'intero bilancio parte da solo, quando nessun altro lo usa. Le
// richieste si servono nell'ordine di arrivo: un file grande non aspetta per
// sempre dietro a tanti piccoli.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace globoscatti::analisi {

class bilancio_memoria {
public:
    explicit bilancio_memoria(std::uint64_t byte) : totale_(byte) {}
    bilancio_memoria(const bilancio_memoria&) = delete;
    bilancio_memoria& operator=(const bilancio_memoria&) = delete;

    // La memoria concessa, restituita alla distruzione. Dopo una stima grande
    // anche ciò che libvips e l'allocatore tengono in riserva per il thread
    // torna al sistema: va distrutto quando le immagini della decodifica sono
    // chiuse.
    class permesso {
    public:
        permesso() = default;
        permesso(permesso&& altro) noexcept : bilancio_(altro.bilancio_), byte_(altro.byte_) {
            altro.bilancio_ = nullptr;
        }
        permesso& operator=(permesso&&) = delete;
        ~permesso();

    private:
        friend class bilancio_memoria;
        permesso(bilancio_memoria* bilancio, std::uint64_t byte) : bilancio_(bilancio), byte_(byte) {}
        bilancio_memoria* bilancio_ = nullptr;
        std::uint64_t byte_ = 0;
    };

    // Aspetta il proprio turno e che la stima ci stia (o che il bilancio sia libero).
    permesso chiedi(std::uint64_t byte);

    std::uint64_t totale() const { return totale_; }

private:
    void restituisci(std::uint64_t byte);

    const std::uint64_t totale_;
    std::uint64_t in_uso_ = 0;
    std::uint64_t prossimo_biglietto_ = 0;
    std::uint64_t servito_ = 0;
    std::mutex mutex_;
    std::condition_variable cambiato_;
};

// Una quota fissa della memoria fisica della macchina (un quarto), al più 2 GiB.
std::uint64_t bilancio_predefinito();

// Chiede a `bilancio` se c'è; senza bilancio (esame uno alla volta) nessuna attesa.
bilancio_memoria::permesso chiedi_memoria(bilancio_memoria* bilancio, std::uint64_t byte);

}  // namespace globoscatti::analisi
