// Il bilancio di memoria degli esami in parallelo: ogni esame chiede, prima di
// decodificare, quanto stima di usare, e parte solo quando ci sta. Chi chiede
// più dell'intero bilancio parte da solo, quando nessun altro lo usa. Le
// richieste si servono nell'ordine di arrivo: un file grande non aspetta per
// sempre dietro a tanti piccoli.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace globoscatti::esame {

// Le regole del bilancio, senza attese: le richieste in fila nell'ordine di
// arrivo e la memoria in uso. La prima della fila entra quando ci sta, o quando
// il bilancio è libero. Serve sia ai thread di un processo sia a chi concede la
// memoria ai processi degli esami.
class coda_memoria {
public:
    explicit coda_memoria(std::uint64_t totale) : totale_(totale) {}

    // Mette in fila una richiesta e ne dà il biglietto.
    std::uint64_t accoda(std::uint64_t byte);
    // Vero se la prima della fila può entrare adesso.
    bool entra_la_prima() const;
    // La prima della fila entra (va chiesto prima entra_la_prima): il suo biglietto.
    std::uint64_t fai_entrare();
    // Il biglietto che entrerà per primo.
    std::uint64_t prossimo() const { return servito_; }
    void restituisci(std::uint64_t byte) { in_uso_ -= byte; }

    std::uint64_t totale() const { return totale_; }

private:
    const std::uint64_t totale_;
    std::uint64_t in_uso_ = 0;
    std::uint64_t servito_ = 0;
    std::deque<std::uint64_t> fila_;
};

// Dove un esame chiede la memoria e la restituisce: il bilancio dei thread di
// questo processo, o (nel programma degli esami) il processo che li ha avviati.
class sportello_memoria {
public:
    sportello_memoria() = default;
    sportello_memoria(const sportello_memoria&) = delete;
    sportello_memoria& operator=(const sportello_memoria&) = delete;

    // La memoria concessa, restituita alla distruzione. Dopo una stima grande
    // anche ciò che libvips e l'allocatore tengono in riserva per il thread
    // torna al sistema: va distrutto quando le immagini della decodifica sono
    // chiuse.
    class permesso {
    public:
        permesso() = default;
        permesso(permesso&& altro) noexcept : sportello_(altro.sportello_), byte_(altro.byte_) {
            altro.sportello_ = nullptr;
        }
        permesso& operator=(permesso&&) = delete;
        ~permesso();

    private:
        friend class sportello_memoria;
        permesso(sportello_memoria* sportello, std::uint64_t byte) : sportello_(sportello), byte_(byte) {}
        sportello_memoria* sportello_ = nullptr;
        std::uint64_t byte_ = 0;
    };

    // Aspetta il proprio turno e che la stima ci stia (o che il bilancio sia libero).
    permesso chiedi(std::uint64_t byte) {
        attendi(byte);
        return permesso(this, byte);
    }

protected:
    ~sportello_memoria() = default;

private:
    virtual void attendi(std::uint64_t byte) = 0;
    virtual void restituisci(std::uint64_t byte) = 0;
};

// Il bilancio condiviso dai thread di un processo.
class bilancio_memoria final : public sportello_memoria {
public:
    explicit bilancio_memoria(std::uint64_t byte) : coda_(byte) {}

    std::uint64_t totale() const { return coda_.totale(); }

private:
    void attendi(std::uint64_t byte) override;
    void restituisci(std::uint64_t byte) override;

    coda_memoria coda_;
    std::mutex mutex_;
    std::condition_variable cambiato_;
};

// Una quota fissa della memoria fisica della macchina (un quarto), al più 2 GiB.
std::uint64_t bilancio_predefinito();

// Chiede a `sportello` se c'è; senza (esame uno alla volta) nessuna attesa.
sportello_memoria::permesso chiedi_memoria(sportello_memoria* sportello, std::uint64_t byte);

}  // namespace globoscatti::esame
