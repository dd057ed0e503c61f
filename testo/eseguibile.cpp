/*
 * Asks the operating system for the running program's path and derives from it where a helper
 * program lies. Each platform has its own query, and failure gives an empty path, which
 * programma_ausiliario passes on.
 */
#include "testo/eseguibile.hpp"

#include <cstdint>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <mach-o/dyld.h>
#endif

namespace globoscatti::testo {

namespace fs = std::filesystem;

fs::path percorso_eseguibile() {
#if defined(_WIN32)
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // A length equal to the buffer size means the path was cut, so the buffer doubles and the
        // call is repeated.
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
#elif defined(__APPLE__)
    uint32_t dimensione = 0;
    // With size 0 this call fails on purpose and stores the size needed.
    _NSGetExecutablePath(nullptr, &dimensione);
    std::string buffer(dimensione, '\0');
    if (_NSGetExecutablePath(buffer.data(), &dimensione) != 0) return {};
    std::error_code errore;
    // c_str() stops at the first terminator, leaving the buffer's padding out of the path.
    const fs::path reale = fs::weakly_canonical(buffer.c_str(), errore);
    return errore ? fs::path{} : reale;
#else
    std::error_code errore;
    fs::path reale = fs::read_symlink("/proc/self/exe", errore);
    return errore ? fs::path{} : reale;
#endif
}

fs::path programma_ausiliario(std::string_view nome) {
    const fs::path eseguibile = percorso_eseguibile();
    if (eseguibile.empty()) return {};
    const fs::path accanto = eseguibile.parent_path() / nome;
    const fs::path installato =
        (eseguibile.parent_path() / GLOBOSCATTI_AUSILIARI_DA_ESEGUIBILE / nome).lexically_normal();
    std::error_code errore;
    // With the error_code overload a failed check counts as absent instead of throwing.
    if (!fs::exists(accanto, errore) && fs::exists(installato, errore)) return installato;
    return accanto;
}

}  // namespace globoscatti::testo
