/*
 * Reads from the file system the values that make up a file's identity, with one implementation
 * for Windows and one for POSIX systems. Both accept only regular files and return an empty
 * optional when a query fails. The result is compared field by field with the stored one, so a
 * change in how a field is computed makes remembered results stop matching.
 */
#include "cache_esami/identita_file.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>

namespace globoscatti::cache_esami {

#if defined(_WIN32)
// Su Windows _wstat64 dà i tempi solo al secondo: la modifica si prende dalla
// libreria standard (al decimo di microsecondo, dal 1970); dispositivo, inode e cambio
// di stato restano a zero.
std::optional<identita_file> leggi_identita(const std::filesystem::path& percorso) {
    std::error_code ec;
    const auto stato = std::filesystem::status(percorso, ec);
    if (ec || !std::filesystem::is_regular_file(stato)) return std::nullopt;
    const auto dimensione = std::filesystem::file_size(percorso, ec);
    if (ec) return std::nullopt;
    const auto modifica = std::filesystem::last_write_time(percorso, ec);
    if (ec) return std::nullopt;
    identita_file id;
    id.dimensione = dimensione;
    // file_clock may count from another epoch, so to_sys moves the time to the 1970 one before the
    // conversion.
    id.modifica_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::file_clock::to_sys(modifica).time_since_epoch())
                         .count();
    return id;
}
#else
namespace {

std::int64_t nanosecondi(const struct timespec& t) {
    // The cast makes the product 64-bit whatever the width of tv_sec: 1 s and 500000000 ns give
    // 1500000000.
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

std::optional<identita_file> leggi_identita(const std::filesystem::path& percorso) {
    struct stat info {};
    if (::stat(percorso.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    identita_file id;
    id.dimensione = static_cast<std::uint64_t>(info.st_size);
#if defined(__APPLE__)
    id.modifica_ns = nanosecondi(info.st_mtimespec);
    id.cambio_ns = nanosecondi(info.st_ctimespec);
#else
    id.modifica_ns = nanosecondi(info.st_mtim);
    id.cambio_ns = nanosecondi(info.st_ctim);
#endif
    id.dispositivo = static_cast<std::uint64_t>(info.st_dev);
    id.inode = static_cast<std::uint64_t>(info.st_ino);
    return id;
}
#endif

}  // namespace globoscatti::cache_esami
