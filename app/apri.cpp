#include "app/apri.hpp"

#include <algorithm>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
extern char** environ;
#endif

#include "testo/percorso.hpp"

namespace globoscatti::app {

#if !defined(_WIN32)
bool _avvia_senza_attendere(const std::vector<std::string>& argomenti) {
    if (argomenti.empty()) return false;
    std::vector<char*> argv;
    for (const auto& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Ingresso, uscita ed errore standard del figlio vanno a /dev/null: l'esito non
    // si esamina, e i suoi messaggi (xdg-open senza browser ne stampa una decina)
    // non si mescolano con quelli del programma.
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&azioni, 2, "/dev/null", O_WRONLY, 0);
    // Il figlio riceve SIGPIPE come di norma, anche se la riga di comando lo ignora.
    posix_spawnattr_t attributi;
    posix_spawnattr_init(&attributi);
    sigset_t predefiniti;
    sigemptyset(&predefiniti);
    sigaddset(&predefiniti, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributi, &predefiniti);
    posix_spawnattr_setflags(&attributi, POSIX_SPAWN_SETSIGDEF);
    pid_t figlio = 0;
    const int esito = posix_spawnp(&figlio, argv[0], &azioni, &attributi, argv.data(), environ);
    posix_spawnattr_destroy(&attributi);
    posix_spawn_file_actions_destroy(&azioni);
    if (esito != 0) return false;
    // Un thread staccato raccoglie il figlio quando finisce, così non resta uno zombie
    // finché la finestra è aperta; alla fine del programma sparisce con lui.
    // Senza thread (ulimit -u) il figlio resta uno zombie fino alla fine.
    try {
        std::thread([figlio] {
            int stato = 0;
            while (waitpid(figlio, &stato, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
    return true;
}
#endif

void apri_nel_browser(const std::string& url) {
#if defined(_WIN32)
    // Il gestore predefinito della shell; l'URL è UTF-8, la shell vuole UTF-16.
    const std::wstring largo = testo::utf16_da_utf8(url);
    ShellExecuteW(nullptr, L"open", largo.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
#elif defined(__APPLE__)
    _avvia_senza_attendere({"open", url});
#else
    _avvia_senza_attendere({"xdg-open", url});
#endif
}

std::string _url_file_windows(std::string utf8) {
    // C:\x diventa file:///C:/x (la lettera del disco non è un host e i suoi due
    // punti restano), \\server\x diventa file://server/x.
    std::replace(utf8.begin(), utf8.end(), '\\', '/');
    if (utf8.rfind("//", 0) == 0) return "file:" + testo::percorso_per_url(utf8);
    const std::size_t disco = utf8.size() >= 2 && utf8[1] == ':' ? 2 : 0;
    return "file:///" + utf8.substr(0, disco) + testo::percorso_per_url(utf8.substr(disco));
}

std::string url_file(const std::filesystem::path& percorso) {
    const std::filesystem::path assoluto = std::filesystem::absolute(percorso).lexically_normal();
#if defined(_WIN32)
    return _url_file_windows(testo::testo_utf8(assoluto));
#else
    return "file://" + testo::percorso_per_url(assoluto.generic_string());
#endif
}

bool apri_percorso_file(const std::filesystem::path& pagina) {
#if defined(_WIN32)
    // Una sola riga di comando: "/select," e il percorso tra virgolette.
    std::wstring riga = L"explorer /select,\"" + pagina.wstring() + L"\"";
    STARTUPINFOW avvio{};
    avvio.cb = sizeof avvio;
    PROCESS_INFORMATION processo{};
    if (CreateProcessW(nullptr, riga.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &avvio,
                       &processo)) {
        CloseHandle(processo.hThread);
        CloseHandle(processo.hProcess);
        return true;
    }
    const auto esito = reinterpret_cast<INT_PTR>(ShellExecuteW(
        nullptr, L"open", pagina.parent_path().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return esito > 32;
#elif defined(__APPLE__)
    // Fuori da Windows non c'è un gestore predefinito da chiedere al sistema:
    // se il programma non parte, la risposta è subito false.
    return _avvia_senza_attendere({"open", "-R", pagina.string()});
#else
    return _avvia_senza_attendere({"xdg-open", pagina.parent_path().string()});
#endif
}

}  // namespace globoscatti::app
