// Un programma degli esami che cade apposta, per le prove dei processi degli
// esami: su un file il cui nome comincia con una delle parole qui sotto finisce
// nel modo che la parola dice (o va piano); gli altri file li esamina come il
// programma vero.
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "esame/lettura_immagini.hpp"
#include "lavoratori/canale_esami.hpp"
#include "esame/esame.hpp"
#include "lavoratori/messaggi_esame.hpp"

using namespace globoscatti::esame;
using namespace globoscatti::lavoratori;

namespace {

// Il segnale arriva davvero anche sotto AddressSanitizer, che altrimenti lo
// prenderebbe e uscirebbe con uno stato.
[[noreturn]] void cadi(int segnale) {
    std::signal(segnale, SIG_DFL);
    ::raise(segnale);
    ::_exit(120);
}

// L'esame vero con il limite dei descrittori al primo libero: il limite torna
// com'era prima della risposta.
esito_esame esamina_senza_descrittori(const std::filesystem::path& percorso, canale_esami& canale) {
    struct rlimit prima {};
    ::getrlimit(RLIMIT_NOFILE, &prima);
    const int libero = ::dup(STDERR_FILENO);
    ::close(libero);
    struct rlimit stretto = prima;
    stretto.rlim_cur = static_cast<rlim_t>(libero);
    ::setrlimit(RLIMIT_NOFILE, &stretto);
    esito_esame esito = esamina(percorso, &canale);
    ::setrlimit(RLIMIT_NOFILE, &prima);
    return esito;
}

}  // namespace

int main(int argc, char** argv) {
    if (!legati_al_programma(argc, argv)) return 1;
    globoscatti::esame::prepara_lettura_immagini();
    canale_esami canale(STDIN_FILENO, STDOUT_FILENO, quota_dagli_argomenti(argc, argv));
    while (const auto percorso = canale.richiesta()) {
        const std::string nome = percorso->filename().string();
        if (nome.starts_with("segv_")) cadi(SIGSEGV);
        if (nome.starts_with("esce_")) ::_exit(3);
        // Fermo nel mezzo dell'esame, come dopo un SIGSTOP o in un ciclo senza fine.
        if (nome.starts_with("fermo_")) ::raise(SIGSTOP);
        // Un esito con campi che non ci sono.
        if (nome.starts_with("rotto_")) {
            canale.scrivi(cornice(tipo_messaggio::esito, "\x7f"));
            continue;
        }
        // Più memoria dell'intero bilancio (la si ha da soli), poi la fine
        // senza restituirla: gli altri esami devono poter andare avanti.
        if (nome.starts_with("permesso_")) {
            const auto tutta = canale.chiedi(UINT64_MAX / 2);
            cadi(SIGKILL);
        }
        // Senza descrittori: l'esame vero con il limite dei file aperti già
        // raggiunto, così l'apertura della foto fallisce (EMFILE). Con
        // "senza_descrittori_una_volta_" solo la prima volta: il segno accanto
        // al file dice che c'è già stata.
        if (nome.starts_with("senza_descrittori_")) {
            const std::filesystem::path segno = percorso->string() + ".guasto";
            const bool una_volta = nome.starts_with("senza_descrittori_una_volta_");
            if (!una_volta || !std::filesystem::exists(segno)) {
                std::ofstream{segno};
                canale.rispondi(esamina_senza_descrittori(*percorso, canale));
                continue;
            }
        }
        // Ucciso come dal kernel per la memoria esaurita: prima si segna in
        // registro_memoria accanto al file.
        if (nome.starts_with("ucciso_per_memoria_")) {
            std::ofstream(percorso->parent_path() / "registro_memoria", std::ios::app) << nome << '\n';
            cadi(SIGKILL);
        }
        // Senza spazio: il guasto del disco pieno, detto dall'esito.
        if (nome.starts_with("senza_spazio_")) {
            esito_esame esito;
            esito.errore = percorso->string() + ": spazio esaurito sul disco";
            esito.guasto_sistema = ENOSPC;
            canale.rispondi(esito);
            continue;
        }
        // Lento: ogni esame dura almeno 100 ms e, finito, si segna in
        // registro_lenti accanto al file, prima della risposta.
        if (nome.starts_with("lento_")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const esito_esame esito = esamina(*percorso, &canale);
            std::ofstream(percorso->parent_path() / "registro_lenti", std::ios::app) << nome << '\n';
            canale.rispondi(esito);
            continue;
        }
        // Lunghissimo: si segna in registro_lunghi accanto al file con il
        // numero del processo, poi l'esame dura un minuto.
        if (nome.starts_with("lungo_")) {
            std::ofstream(percorso->parent_path() / "registro_lunghi", std::ios::app) << ::getpid() << '\n';
            std::this_thread::sleep_for(std::chrono::seconds(60));
        }
        canale.rispondi(esamina(*percorso, &canale));
    }
    return 0;
}
