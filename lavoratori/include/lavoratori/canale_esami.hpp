// Il lato del processo degli esami: legge le richieste del programma da un
// descrittore e gli risponde su un altro, uno alla volta, nell'ordine in cui
// arrivano (il programma ne manda anche una in più, così alla fine di un esame
// la prossima è già lì). È anche lo sportello della memoria: il processo ha una
// quota sua, che il programma ha già tolto al bilancio comune, e le stime che ci
// stanno non chiedono nulla; le altre si chiedono al programma e si aspetta la
// sua concessione, così il bilancio resta uno per tutti i processi.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "esame/bilancio_memoria.hpp"
#include "esame/esame.hpp"
#include "lavoratori/messaggi_esame.hpp"

namespace globoscatti::lavoratori {

class canale_esami final : public esame::sportello_memoria {
public:
    canale_esami(int ingresso, int uscita, std::uint64_t quota = 0)
        : ingresso_(ingresso), uscita_(uscita), quota_libera_(quota) {}

    // Il file da esaminare; vuoto quando il programma chiude il canale.
    std::optional<std::filesystem::path> richiesta();
    void rispondi(const esame::esito_esame& esito);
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
    std::uint64_t quota_libera_;
    std::vector<std::uint64_t> dalla_quota_;  // le stime prese dalla quota, ancora in uso
    std::deque<std::filesystem::path> in_attesa_;  // arrivate mentre si aspettava una concessione
};

// All'avvio di un processo degli esami: il processo non sopravvive al
// programma che lo ha avviato, neppure se questo viene ucciso (o se la sua
// finestra si chiude a metà di un esame). Falso se il programma, il cui numero
// è il primo argomento, è già finito: allora il processo esce subito.
bool legati_al_programma(int argc, char** argv);

// Gli argomenti del programma degli esami: il numero del processo che lo avvia
// e la quota di memoria del processo, in byte.
std::string argomento_quota(std::uint64_t quota);
// La quota dagli argomenti; 0 se mancano o non sono un numero.
std::uint64_t quota_dagli_argomenti(int argc, char** argv);

}  // namespace globoscatti::lavoratori
