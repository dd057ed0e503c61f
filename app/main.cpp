// Punto d'ingresso: sceglie il front end dal numero di argomenti (nessuno: la
// finestra; almeno uno: la riga di comando), poi prepara la lettura delle
// immagini. La finestra, l'unica parte che usa Qt, è un programma a parte
// (globoscatti-finestra, fra gli ausiliari, compilato da questo stesso file):
// senza argomenti questo programma diventa quello, e una corsa dalla riga di
// comando non carica le librerie di Qt. Su Windows la finestra sta in questo
// programma.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/riga_di_comando.hpp"
#include "esame/lettura_immagini.hpp"
#include "app/interruzioni.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"
#if defined(GLOBOSCATTI_CON_FINESTRA)
#include "app/finestra.hpp"
#else
#include <cerrno>
#include <stdexcept>
#include <unistd.h>

#include "testo/eseguibile.hpp"
#endif

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <csignal>
#endif

namespace globoscatti::app {
namespace {

#if !defined(GLOBOSCATTI_SOLO_FINESTRA)
// Gli argomenti come testo UTF-8. Su Windows argv è nella code page ANSI e perde
// le lettere che questa non ha: si rileggono in UTF-16 dalla riga di comando.
std::vector<std::string> argomenti_utf8(int argc, char** argv) {
#ifdef _WIN32
    int n = 0;
    if (LPWSTR* largo = CommandLineToArgvW(GetCommandLineW(), &n)) {
        std::vector<std::string> argomenti;
        for (int i = 0; i < n; ++i)
            argomenti.push_back(testo::testo_utf8(std::filesystem::path(largo[i])));
        LocalFree(largo);
        return argomenti;
    }
#endif
    return std::vector<std::string>(argv, argv + argc);
}
#endif

// La finestra: qui dentro, oppure il suo programma al posto di questo, con gli
// stessi argomenti. Lancia std::runtime_error se il programma non parte.
int avvia_finestra([[maybe_unused]] int argc, char** argv) {
#if defined(GLOBOSCATTI_CON_FINESTRA)
    esame::prepara_lettura_immagini();
    return avvia_gui(argc, argv);
#else
    const std::filesystem::path programma = testo::programma_ausiliario("globoscatti-finestra");
    ::execv(programma.c_str(), argv);
    throw std::runtime_error("la finestra non si avvia (" + testo::testo_utf8(programma) +
                             "): " + testo::causa_errore(errno));
#endif
}

}  // namespace
}  // namespace globoscatti::app

int main(int argc, char** argv) {
#ifdef _WIN32
    // Le righe stampate sono UTF-8 (lettere accentate, bandiere, trattini).
    SetConsoleOutputCP(CP_UTF8);
#endif
#ifndef _WIN32
    // Oltre il limite della dimensione dei file (ulimit -f) una scrittura dà
    // EFBIG, che la cache e la pagina trattano come un disco pieno, invece di
    // un segnale che chiude il programma a metà.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    try {
        // Un'interruzione toglie i file provvisori della pagina e delle anteprime.
        globoscatti::app::pulisci_alle_interruzioni();
#if defined(GLOBOSCATTI_SOLO_FINESTRA)
        return globoscatti::app::avvia_finestra(argc, argv);
#else
        if (argc < 2) return globoscatti::app::avvia_finestra(argc, argv);
        globoscatti::esame::prepara_lettura_immagini();
#ifndef _WIN32
        // Una console chiusa (una pipe senza lettore) è un errore di scrittura con
        // il suo messaggio, non un segnale che chiude il programma in silenzio.
        std::signal(SIGPIPE, SIG_IGN);
#endif
        const std::vector<std::string> argomenti = globoscatti::app::argomenti_utf8(argc, argv);
        std::optional<std::string> percorso_output;
        if (argomenti.size() > 2) percorso_output = argomenti[2];
        return globoscatti::app::esegui_cli(argomenti.at(1), percorso_output);
#endif
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "globoscatti: errore: %s\n", globoscatti::testo::testo_eccezione(e).c_str());
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "globoscatti: errore sconosciuto\n");
    }
    return 2;
}
