// Il lato del processo degli esami: legge le richieste del programma da un
// descrittore e gli risponde su un altro, uno alla volta. È anche lo sportello
// della memoria: ogni stima si chiede al programma e si aspetta la sua
// concessione, così il bilancio resta uno per tutti i processi.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "analisi/bilancio_memoria.hpp"
#include "analisi/esame.hpp"
#include "analisi/messaggi_esame.hpp"

namespace globoscatti::analisi {

class canale_esami final : public sportello_memoria {
public:
    canale_esami(int ingresso, int uscita) : ingresso_(ingresso), uscita_(uscita) {}

    // Il file da esaminare; vuoto quando il programma chiude il canale.
    std::optional<std::filesystem::path> richiesta();
    void rispondi(const esito_esame& esito);
    // Scrive i byte così come sono.
    void scrivi(std::string_view byte);

private:
    void attendi(std::uint64_t byte) override;
    void restituisci(std::uint64_t byte) override;
    // Il prossimo messaggio; vuoto alla chiusura del canale.
    std::optional<messaggio> leggi();

    int ingresso_;
    int uscita_;
    lettore_messaggi lettore_;
};

}  // namespace globoscatti::analisi
