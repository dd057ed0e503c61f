// Punto d'ingresso: prepara la lettura delle immagini, poi sceglie il front end
// dal numero di argomenti (nessuno: la finestra; almeno uno: la riga di comando).
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/finestra.hpp"
#include "app/riga_di_comando.hpp"
#include "esame/lettura_immagini.hpp"
#include "app/interruzioni.hpp"
#include "testo/errori_sistema.hpp"
#include "testo/percorso.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <csignal>
#endif

namespace globoscatti::app {
namespace {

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
        globoscatti::esame::prepara_lettura_immagini();
        if (argc < 2) return globoscatti::app::avvia_gui(argc, argv);
#ifndef _WIN32
        // Una console chiusa (una pipe senza lettore) è un errore di scrittura con
        // il suo messaggio, non un segnale che chiude il programma in silenzio.
        std::signal(SIGPIPE, SIG_IGN);
#endif
        const std::vector<std::string> argomenti = globoscatti::app::argomenti_utf8(argc, argv);
        std::optional<std::string> percorso_output;
        if (argomenti.size() > 2) percorso_output = argomenti[2];
        return globoscatti::app::esegui_cli(argomenti.at(1), percorso_output);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "globoscatti: errore: %s\n", globoscatti::testo::testo_eccezione(e).c_str());
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "globoscatti: errore sconosciuto\n");
    }
    return 2;
}
