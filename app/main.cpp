// Punto d'ingresso: prepara la lettura delle immagini, poi sceglie il front end
// dal numero di argomenti (nessuno: la finestra; almeno uno: la riga di comando).
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "analisi/analisi.hpp"
#include "app/finestra.hpp"
#include "app/riga_di_comando.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Le righe stampate sono UTF-8 (lettere accentate, bandiere, trattini).
    SetConsoleOutputCP(CP_UTF8);
#endif
    try {
        globoscatti::analisi::prepara_lettura_immagini();
        if (argc < 2) return globoscatti::app::avvia_gui(argc, argv);
#ifndef _WIN32
        // Una console chiusa (una pipe senza lettore) è un errore di scrittura con
        // il suo messaggio, non un segnale che chiude il programma in silenzio.
        std::signal(SIGPIPE, SIG_IGN);
#endif
        std::optional<std::string> percorso_output;
        if (argc > 2) percorso_output = argv[2];
        return globoscatti::app::esegui_cli(argv[1], percorso_output);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "globoscatti: errore: %s\n", e.what());
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "globoscatti: errore sconosciuto\n");
    }
    return 2;
}
