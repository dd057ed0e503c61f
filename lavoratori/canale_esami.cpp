/*
 * Carries framed messages between this process and the program that started it: exam requests come
 * in, results go out, and memory is asked for and given back on the same channel. A request taken
 * with richiesta is answered with rispondi, while attendi and restituisci bracket the memory used.
 * Requests that arrive while attendi waits go into a queue that richiesta empties first. A broken
 * channel or an unexpected message ends the process.
 */
#include "lavoratori/canale_esami.hpp"

#include <unistd.h>
#if defined(__linux__)
#include <sys/prctl.h>

#include <csignal>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <iterator>

namespace globoscatti::lavoratori {

namespace {

// Senza il programma dall'altra parte il processo non ha più nulla da fare:
// esce subito, senza scrivere nulla.
[[noreturn]] void canale_perso() { std::_Exit(1); }

}  // namespace

std::optional<messaggio> canale_esami::leggi() {
    for (;;) {
        // One read can bring several messages, so those already buffered go first; reading again
        // could block with a complete message in hand.
        if (auto m = lettore_.prossimo()) return m;
        char blocco[1 << 16];
        const ssize_t letti = ::read(ingresso_, blocco, sizeof blocco);
        if (letti < 0 && errno == EINTR) continue;
        if (letti < 0) canale_perso();
        if (letti == 0) {
            // End of input is a normal close only between two messages; inside one it means the
            // channel broke.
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
        byte.remove_prefix(static_cast<std::size_t>(scritti));
    }
}

std::optional<std::filesystem::path> canale_esami::richiesta() {
    if (!in_attesa_.empty()) {
        std::filesystem::path prossima = std::move(in_attesa_.front());
        in_attesa_.pop_front();
        return prossima;
    }
    const std::optional<messaggio> m = leggi();
    if (!m) return std::nullopt;
    if (m->tipo != tipo_messaggio::esame) canale_perso();
    return std::filesystem::path(m->corpo);
}

void canale_esami::rispondi(const esame::esito_esame& esito) { scrivi(cornice(tipo_messaggio::esito, codifica_esito(esito))); }

void canale_esami::attendi(std::uint64_t byte) {
    // With 100 bytes free, a request for 60 is met here and leaves 40; a following 50 must wait
    // for the program's grant.
    if (byte <= quota_libera_) {
        quota_libera_ -= byte;
        dalla_quota_.push_back(byte);
        return;
    }
    scrivi(cornice(tipo_messaggio::richiesta_memoria, codifica_byte(byte)));
    for (;;) {
        std::optional<messaggio> m = leggi();
        if (!m) canale_perso();
        if (m->tipo == tipo_messaggio::concessione) return;
        if (m->tipo != tipo_messaggio::esame) canale_perso();
        in_attesa_.emplace_back(std::move(m->corpo));
    }
}

void canale_esami::restituisci(std::uint64_t byte) {
    // Matching is by size alone, so the caller must give back the same number it passed to
    // attendi. Sizes not found here were granted by the program and return to it.
    const auto presa = std::find(dalla_quota_.rbegin(), dalla_quota_.rend(), byte);
    if (presa != dalla_quota_.rend()) {
        dalla_quota_.erase(std::next(presa).base());
        quota_libera_ += byte;
        return;
    }
    scrivi(cornice(tipo_messaggio::memoria_resa, codifica_byte(byte)));
}

bool legati_al_programma(int argc, char** argv) {
#if defined(__linux__)
    // Il segnale arriva quando finisce il thread che ha avviato il processo,
    // quello che poi lo usa. Se il programma è già finito prima di questa riga,
    // il segnale non arriverebbe più.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc > 1 && std::to_string(::getppid()) != argv[1]) return false;
#else
    (void)argc;
    (void)argv;
#endif
    return true;
}

std::string argomento_quota(std::uint64_t quota) { return std::to_string(quota); }

std::uint64_t quota_dagli_argomenti(int argc, char** argv) {
    if (argc < 3) return 0;
    char* fine = nullptr;
    errno = 0;
    const unsigned long long quota = std::strtoull(argv[2], &fine, 10);
    // strtoull accepts "-1" and wraps it to 18446744073709551615 without setting errno, hence the
    // sign check.
    if (errno != 0 || fine == argv[2] || *fine != '\0' || argv[2][0] == '-') return 0;
    return quota;
}

}  // namespace globoscatti::lavoratori
