#include "app/interruzioni.hpp"

#include <thread>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

#include "mappa/pulizia.hpp"

namespace globoscatti::app {
namespace {

#if defined(_WIN32)
// Windows chiama il gestore della console su un thread suo: la pulizia si fa
// lì, poi il gestore predefinito chiude il processo.
BOOL WINAPI alla_chiusura(DWORD) {
    mappa::_esegui_pulizia();
    return FALSE;
}
#else
// Nel gestore del segnale si può solo scrivere su una pipe: la pulizia vera la
// fa un thread che la legge, fuori dal gestore.
int pipe_segnali[2] = {-1, -1};

extern "C" void al_segnale(int numero) {
    const unsigned char byte = static_cast<unsigned char>(numero);
    [[maybe_unused]] const ssize_t scritti = ::write(pipe_segnali[1], &byte, 1);
}

void attendi_segnali() {
    unsigned char byte = 0;
    while (::read(pipe_segnali[0], &byte, 1) != 1) {
    }
    // Il blocco resta fino alla fine: dopo la pulizia nessun altro thread crea
    // un nuovo provvisorio.
    const auto blocco = mappa::blocca_pulizia();
    mappa::_esegui_pulizia();
    // Il segnale con la sua azione predefinita: lo stato d'uscita resta quello
    // di un processo interrotto.
    std::signal(byte, SIG_DFL);
    ::raise(byte);
}
#endif

}  // namespace

void pulisci_alle_interruzioni() {
#if defined(_WIN32)
    ::SetConsoleCtrlHandler(alla_chiusura, TRUE);
#else
    if (::pipe(pipe_segnali) != 0) return;
    for (const int fd : pipe_segnali) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    std::thread(attendi_segnali).detach();
    struct sigaction azione {};
    azione.sa_handler = al_segnale;
    azione.sa_flags = SA_RESTART;
    sigemptyset(&azione.sa_mask);
    // SIGHUP: il terminale che si chiude.
    for (const int segnale : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(segnale, &azione, nullptr);
#endif
}

}  // namespace globoscatti::app
