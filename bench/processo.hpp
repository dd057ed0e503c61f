// Un programma eseguito e misurato per i benchmark: tempo, CPU e picco di
// memoria residente (del figlio e dei suoi discendenti), stato d'uscita o segnale.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cronometro.hpp"

namespace globoscatti::bench {

struct processo_misurato {
    double secondi = 0;
    double cpu = 0;  // secondi di utente + sistema, discendenti compresi
    double picco_mb = 0;
    int stato = -1;   // stato d'uscita, se è uscito
    int segnale = 0;  // il segnale che l'ha fermato, se è caduto
};

// Senza shell, con uscita ed errori scartati; `in_testa_al_path`, se c'è, va
// in testa al PATH del figlio (per esempio un xdg-open finto).
inline processo_misurato esegui_misurato(const std::vector<std::string>& argomenti,
                                         const std::string& in_testa_al_path = {}) {
    std::fflush(stdout);
    const auto inizio = orologio::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        if (!in_testa_al_path.empty()) {
            const char* path = std::getenv("PATH");
            const std::string nuovo = in_testa_al_path + ":" + (path ? path : "/usr/bin:/bin");
            ::setenv("PATH", nuovo.c_str(), 1);
        }
        std::vector<char*> argv;
        for (const auto& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int stato = 0;
    rusage uso{};
    ::wait4(pid, &stato, 0, &uso);
    processo_misurato m;
    m.secondi = secondi_da(inizio);
    m.cpu = uso.ru_utime.tv_sec + uso.ru_utime.tv_usec / 1e6 + uso.ru_stime.tv_sec + uso.ru_stime.tv_usec / 1e6;
    m.picco_mb = uso.ru_maxrss / 1024.0;
    if (WIFSIGNALED(stato)) m.segnale = WTERMSIG(stato);
    if (WIFEXITED(stato)) m.stato = WEXITSTATUS(stato);
    return m;
}

}  // namespace globoscatti::bench
