// Lettura e scrittura a una posizione data di un descrittore di file, uguali su
// ogni sistema: la posizione corrente del descrittore non cambia, così chi lo
// legge in sequenza (una sorgente di libvips) non se ne accorge. Su Windows,
// che non ha pread e pwrite, la posizione si sposta e poi si rimette: lì due
// thread non usino insieme lo stesso descrittore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace globoscatti::testo {

// Fino a `n` byte da `posizione` in `dove`: quanti ne ha letti (0 alla fine del
// file e oltre), o -1 con errno.
long long leggi_a(int fd, void* dove, std::size_t n, std::uint64_t posizione);

// Fino a `n` byte di `dati` a `posizione`: quanti ne ha scritti, o -1 con errno.
long long scrivi_a(int fd, const void* dati, std::size_t n, std::uint64_t posizione);

// La dimensione del file ora; vuoto se non si legge (errno dice perché).
std::optional<std::uint64_t> dimensione_file(int fd);

}  // namespace globoscatti::testo
