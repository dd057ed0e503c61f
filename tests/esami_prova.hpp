// Il programma degli esami in parallelo scelto per una prova e rimesso com'era
// alla fine; e se il processo ha figli, vivi o finiti e non ancora attesi.
#pragma once

#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <utility>

#include "lavoratori/esami.hpp"

namespace globoscatti::prova {

struct programma_esami_per_prova {
    std::filesystem::path prima = lavoratori::programma_esami();
    explicit programma_esami_per_prova(std::filesystem::path programma) {
        lavoratori::scegli_programma_esami(std::move(programma));
    }
    ~programma_esami_per_prova() { lavoratori::scegli_programma_esami(prima); }
    programma_esami_per_prova(const programma_esami_per_prova&) = delete;
    programma_esami_per_prova& operator=(const programma_esami_per_prova&) = delete;
};

// Senza attenderne nessuno: i figli restano come sono.
inline bool ha_processi_figli() {
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

}  // namespace globoscatti::prova
