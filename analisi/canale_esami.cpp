/*
 * Turns answers and memory requests into framed bytes on one descriptor and rebuilds messages from
 * the other; a failed read or write, or a message of the wrong type, ends the process instead of
 * reaching the caller.
 */
#include "analisi/canale_esami.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace globoscatti::analisi {

namespace {

// Senza il programma dall'altra parte il processo non ha più nulla da fare:
// esce subito, senza scrivere nulla.
[[noreturn]] void canale_perso() { std::_Exit(1); }

}  // namespace

std::optional<messaggio> canale_esami::leggi() {
    for (;;) {
        // Messages already buffered go first: one read can bring several, and reading again could
        // block with a complete one in hand.
        if (auto m = lettore_.prossimo()) return m;
        char blocco[1 << 16];
        const ssize_t letti = ::read(ingresso_, blocco, sizeof blocco);
        if (letti < 0 && errno == EINTR) continue;
        if (letti < 0) canale_perso();
        if (letti == 0) {
            // The end of input is a normal close only between two messages.
            if (lettore_.a_meta()) canale_perso();
            return std::nullopt;
        }
        lettore_.aggiungi(blocco, static_cast<std::size_t>(letti));
    }
}

void canale_esami::scrivi(std::string_view byte) {
    while (!byte.empty()) {
        const ssize_t scritti = ::write(uscita_, byte.data(), byte.size());
        if (scritti < 0 && errno == EINTR) continue;
        if (scritti <= 0) canale_perso();
        // A write may be partial: if 60 of 100 bytes go out, the next turn sends the other 40.
        byte.remove_prefix(static_cast<std::size_t>(scritti));
    }
}

std::optional<std::filesystem::path> canale_esami::richiesta() {
    const std::optional<messaggio> m = leggi();
    if (!m) return std::nullopt;
    if (m->tipo != tipo_messaggio::esame) canale_perso();
    return std::filesystem::path(m->corpo);
}

void canale_esami::rispondi(const esito_esame& esito) { scrivi(cornice(tipo_messaggio::esito, codifica_esito(esito))); }

void canale_esami::attendi(std::uint64_t byte) {
    scrivi(cornice(tipo_messaggio::richiesta_memoria, codifica_byte(byte)));
    const std::optional<messaggio> m = leggi();
    // Here even a clean close is fatal, because the caller is still waiting for its grant.
    if (!m || m->tipo != tipo_messaggio::concessione) canale_perso();
}

void canale_esami::restituisci(std::uint64_t byte) {
    scrivi(cornice(tipo_messaggio::memoria_resa, codifica_byte(byte)));
}

}  // namespace globoscatti::analisi
