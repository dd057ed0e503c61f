/*
 * Derives the user's cache folder from environment variables and makes a folder closed to other
 * users. The lookup only builds a path and touches nothing on disk, so the folder may not exist
 * yet. Creating it is a separate step, and cache_esami::apri leaves the cache off when that step
 * returns false.
 */
#include "cache_esami/cartella_cache.hpp"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace globoscatti::cache_esami {
namespace fs = std::filesystem;
namespace {

constexpr const char* NOME_CARTELLA = "globoscatti";

#if defined(_WIN32)
std::optional<fs::path> variabile(const wchar_t* nome) {
    const wchar_t* valore = ::_wgetenv(nome);
    if (!valore || !*valore) return std::nullopt;
    fs::path p(valore);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}
#else
std::optional<fs::path> variabile(const char* nome) {
    const char* valore = std::getenv(nome);
    // Unset, empty and relative values all count as absent; a relative one would make the folder
    // depend on the working directory.
    if (!valore || !*valore) return std::nullopt;
    fs::path p(valore);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}
#endif

}  // namespace

std::optional<fs::path> cartella_cache_utente() {
#if defined(_WIN32)
    const auto base = variabile(L"LOCALAPPDATA");
    if (!base) return std::nullopt;
    return *base / NOME_CARTELLA;
#elif defined(__APPLE__)
    const auto casa = variabile("HOME");
    if (!casa) return std::nullopt;
    return *casa / "Library" / "Caches" / NOME_CARTELLA;
#else
    // Un XDG_CACHE_HOME relativo non vale, come vuole la convenzione XDG.
    if (const auto xdg = variabile("XDG_CACHE_HOME")) return *xdg / NOME_CARTELLA;
    const auto casa = variabile("HOME");
    if (!casa) return std::nullopt;
    return *casa / ".cache" / NOME_CARTELLA;
#endif
}

#if defined(_WIN32)
// Sotto %LOCALAPPDATA% i permessi ereditati sono già del solo utente.
bool prepara_cartella_privata(const fs::path& cartella) {
    std::error_code ec;
    fs::create_directories(cartella, ec);
    return fs::is_directory(cartella, ec);
}
#else
bool prepara_cartella_privata(const fs::path& cartella) {
    // Le cartelle mancanti sopra nascono anch'esse 0700, come chiede XDG.
    struct stat info {};
    for (fs::path parziale; const fs::path& pezzo : cartella) {
        parziale /= pezzo;
        // stat follows links, so a parent that links to a directory is accepted.
        if (::stat(parziale.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        // EEXIST is tolerated because another process may create the folder after the stat; the
        // lstat below still rejects a final component that is not a directory.
        if (::mkdir(parziale.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    if (::lstat(cartella.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != ::geteuid()) return false;
    // Keeps only the owner's bits, so 0755 becomes 0700; a folder already at 0700 skips the chmod.
    if ((info.st_mode & 077) != 0 && ::chmod(cartella.c_str(), info.st_mode & 0700) != 0) return false;
    return true;
}
#endif

}  // namespace globoscatti::cache_esami
