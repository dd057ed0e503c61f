/*
 * Reads and writes at an explicit offset and asks for a file's size, with one implementation per
 * platform chosen at compile time. On Windows both transfers go through alla_posizione, which
 * saves the position, seeks, runs the operation and seeks back; elsewhere pread and pwrite take
 * the offset directly. A transfer may be shorter than requested, so callers must look at the
 * returned count.
 */
#include "testo/descrittori.hpp"

#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <stdio.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

namespace globoscatti::testo {

#if defined(_WIN32)
namespace {

// _read e _write contano i byte in un unsigned.
constexpr std::size_t MASSIMO_PER_CHIAMATA = std::size_t{1} << 30;

// Larger requests are cut to 1 GiB instead of being truncated by the cast: 4 GiB would become 0.
unsigned per_chiamata(std::size_t n) {
    return static_cast<unsigned>(n < MASSIMO_PER_CHIAMATA ? n : MASSIMO_PER_CHIAMATA);
}

// L'operazione alla posizione data, con la posizione di prima rimessa dopo
// (l'errno dell'operazione resta).
template <class Operazione>
long long alla_posizione(int fd, std::uint64_t posizione, Operazione operazione) {
    const __int64 prima = ::_telli64(fd);
    if (prima < 0 || ::_lseeki64(fd, static_cast<__int64>(posizione), SEEK_SET) < 0) return -1;
    const long long fatti = operazione();
    // Saved before seeking back, because that call may overwrite errno and hide why the operation
    // failed.
    const int codice = errno;
    ::_lseeki64(fd, prima, SEEK_SET);
    errno = codice;
    return fatti;
}

}  // namespace

long long leggi_a(int fd, void* dove, std::size_t n, std::uint64_t posizione) {
    return alla_posizione(fd, posizione, [&] { return ::_read(fd, dove, per_chiamata(n)); });
}

long long scrivi_a(int fd, const void* dati, std::size_t n, std::uint64_t posizione) {
    return alla_posizione(fd, posizione, [&] { return ::_write(fd, dati, per_chiamata(n)); });
}

std::optional<std::uint64_t> dimensione_file(int fd) {
    struct _stat64 info {};
    if (::_fstat64(fd, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}
#else
long long leggi_a(int fd, void* dove, std::size_t n, std::uint64_t posizione) {
    return ::pread(fd, dove, n, static_cast<off_t>(posizione));
}

long long scrivi_a(int fd, const void* dati, std::size_t n, std::uint64_t posizione) {
    return ::pwrite(fd, dati, n, static_cast<off_t>(posizione));
}

std::optional<std::uint64_t> dimensione_file(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(info.st_size);
}
#endif

}  // namespace globoscatti::testo
