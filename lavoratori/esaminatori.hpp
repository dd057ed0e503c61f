// I processi degli esami: uno per esame in parallelo, ognuno con un file alla
// volta (programma_esami.cpp). In un solo processo libvips e GLib mettono in
// fila i thread sui loro lock globali; in processi separati gli esami non si
// aspettano. Da qui i processi ricevono i file, e il bilancio di memoria degli
// esami resta uno: ogni processo ha una quota sua, tolta al bilancio una volta
// all'avvio, per le stime piccole (quasi tutte); una stima più grande si chiede
// al resto del bilancio, che si concede nell'ordine delle richieste con le
// regole di coda_memoria.
//
// Un processo ha in mano al più due file: quello in esame e il prossimo, così
// finito un esame non aspetta il programma per cominciare l'altro. Il secondo
// file si manda solo se ce ne sono in fila abbastanza per tutti: alla fine
// dell'analisi nessun processo resta senza lavoro mentre un altro ne ha due.
//
// Un processo che muore durante un esame (un segnale, un'uscita, un messaggio
// non valido) dà a quel file un errore con la causa; il file che aveva dopo
// torna in fila, e al suo posto ne parte un altro. Così anche un processo che
// durante un esame non manda nulla per più del limite di silenzio (fermato, o
// in un ciclo senza fine su un file): lo si uccide, e il file ha l'errore
// "l'esame non ha risposto". L'attesa di una concessione di memoria non conta.
//
// Un guasto del sistema (un esito che lo dice, o un processo ucciso dal
// kernel per la memoria esaurita) si dice nell'esito del file; il processo
// che lo ha avuto si chiude senza sostituirlo, se ne restano altri: con meno
// esami insieme il sistema ha più risorse per ciascuno.
//
// Alla distruzione i canali si chiudono e ogni processo è atteso: nessuno
// resta, né vivo né zombie.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "esame/bilancio_memoria.hpp"
#include "esame/esame.hpp"
#include "lavoratori/messaggi_esame.hpp"

namespace globoscatti::lavoratori {

// Il limite di silenzio di un processo durante un esame: 60 s, più di quanto
// chieda la foto più lenta da decodificare. Le prove lo accorciano.
inline constexpr std::chrono::milliseconds LIMITE_SILENZIO_ESAME{60'000};
void _scegli_limite_silenzio(std::chrono::milliseconds limite);

inline constexpr const char* ESAME_SENZA_RISPOSTA = "l'esame non ha risposto";

// Chi conta i processi uccisi dal kernel per la memoria esaurita: le prove lo
// sostituiscono (nullptr: di nuovo il kernel).
void _scegli_conta_uccisi_per_memoria(std::uint64_t (*conta)());

class esaminatori {
public:
    // Avvia `numero` processi di `programma`, con un bilancio comune di
    // `bilancio` byte; se ne partono meno, gli esami vanno a quelli. Lancia
    // std::runtime_error con la causa se non ne parte nessuno.
    esaminatori(const std::filesystem::path& programma, std::size_t numero, std::uint64_t bilancio);
    ~esaminatori();
    esaminatori(const esaminatori&) = delete;
    esaminatori& operator=(const esaminatori&) = delete;

    // Mette in fila l'esame di un file; `numero` lo ritrova fra gli esiti.
    void affida(std::size_t numero, const std::filesystem::path& percorso);
    // Un esito finito, nell'ordine in cui finiscono. Con `aspetta` attende che
    // uno finisca (vuoto solo se nessun file è in esame o in fila); senza,
    // guarda soltanto ciò che è già arrivato.
    std::optional<std::pair<std::size_t, esame::esito_esame>> esito(bool aspetta);
    // Un file il cui esame è cominciato (è arrivato a un processo libero, o il
    // processo ha finito quello prima), nell'ordine in cui si è saputo; vuoto
    // se non ce ne sono altri da dire.
    std::optional<std::size_t> iniziato();

private:
    struct processo {
        pid_t pid = -1;
        int canale = -1;
        std::uint64_t generazione = 0;
        lettore_messaggi lettore;
        std::deque<std::pair<std::size_t, std::filesystem::path>> in_esame;  // il primo è in esame
        std::uint64_t memoria_concessa = 0;
        // L'ultimo segno di vita durante un esame; fermo mentre aspetta memoria.
        std::chrono::steady_clock::time_point ultimo_segno;
        bool aspetta_memoria = false;
        std::uint64_t uccisi_per_memoria = 0;  // dal kernel, quando il processo è partito
    };
    struct richiesta {
        std::uint64_t generazione;
        std::uint64_t byte;
    };

    void avvia(processo& p);
    void distribuisci();
    void manda(processo& p, tipo_messaggio tipo, std::string_view corpo);
    // Legge ciò che il processo ha scritto e risponde; a canale chiuso o rotto lo sostituisce.
    void ricevi(processo& p);
    void concedi();
    // Il processo è finito (o va finito): il suo file, se ne aveva uno, prende
    // l'errore con la causa, e al suo posto ne parte un altro.
    void sostituisci(processo& p, const std::string& guasto, bool scaduto = false);
    // Dopo un guasto del sistema: il processo si chiude e non si sostituisce,
    // se non è l'ultimo; il file che aveva dopo torna in fila.
    void ritira(processo& p);
    // Quanti processi hanno il canale aperto.
    std::size_t vivi() const;
    // Sostituisce i processi in silenzio da più del limite; il tempo fino alla
    // prossima scadenza, in millisecondi (-1: nessuna).
    int scadenze();
    // Chiude il canale e aspetta la fine del processo (ucciso, se serve): il
    // suo stato, o vuoto se non c'era o qualcun altro l'ha già atteso.
    std::optional<int> chiudi(processo& p, bool uccidi);
    // I file in mano al processo e non ancora finiti tornano in testa alla fila.
    void rimetti_in_fila(processo& p);

    std::filesystem::path programma_;
    std::uint64_t quota_;  // di ogni processo
    std::vector<processo> processi_;
    std::deque<std::pair<std::size_t, std::filesystem::path>> in_fila_;
    std::deque<std::pair<std::size_t, esame::esito_esame>> finiti_;
    std::deque<std::size_t> iniziati_;
    esame::coda_memoria memoria_;
    std::deque<richiesta> chi_aspetta_;  // nell'ordine dei biglietti di memoria_
    std::uint64_t prossima_generazione_ = 1;
};

}  // namespace globoscatti::lavoratori
