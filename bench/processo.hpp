// Un programma eseguito e misurato per i benchmark: tempo, CPU, memoria del
// processo lanciato e del suo albero (lui e tutti i suoi discendenti), stato
// d'uscita o segnale.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "cronometro.hpp"
#include "memoria_albero.hpp"

namespace globoscatti::bench {

// Ogni quanto si campiona la memoria dell'albero mentre il programma gira.
inline constexpr std::chrono::milliseconds PASSO_CAMPIONI{20};

struct processo_misurato {
    double secondi = 0;
    double cpu = 0;  // secondi di utente + sistema, discendenti attesi compresi
    // Picchi di memoria campionati dall'exec all'uscita (vedi memoria_albero.hpp).
    picchi_albero memoria;
    int stato = -1;   // stato d'uscita, se è uscito
    int segnale = 0;  // il segnale che l'ha fermato, se è caduto
};

// Senza shell, con uscita ed errori scartati; `in_testa_al_path`, se c'è, va
// in testa al PATH del figlio (per esempio un xdg-open finto). La memoria si
// campiona solo dopo l'exec: prima il figlio è una copia del benchmark e ne
// avrebbe la memoria.
inline processo_misurato esegui_misurato(const std::vector<std::string>& argomenti,
                                         const std::string& in_testa_al_path = {}) {
    std::fflush(stdout);
    int exec_fatto[2];
    if (::pipe2(exec_fatto, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::exit(2);
    }
    const auto inizio = orologio::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(exec_fatto[0]);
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
    // Il capo di scrittura si chiude da solo con l'exec (o con l'uscita del figlio).
    ::close(exec_fatto[1]);
    char niente = 0;
    while (::read(exec_fatto[0], &niente, 1) < 0 && errno == EINTR) {
    }
    ::close(exec_fatto[0]);

    processo_misurato m;
    int stato = 0;
    rusage uso{};
    {
        std::jthread campionatore(
            [&](std::stop_token fine) { m.memoria = campiona_fino_allo_stop(fine, pid, PASSO_CAMPIONI); });
        // Si aspetta l'uscita senza raccogliere il figlio: finché il campionatore
        // gira, il suo numero non può passare a un altro processo.
        siginfo_t info{};
        while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        m.secondi = secondi_da(inizio);
    }
    ::wait4(pid, &stato, 0, &uso);
    m.cpu = uso.ru_utime.tv_sec + uso.ru_utime.tv_usec / 1e6 + uso.ru_stime.tv_sec + uso.ru_stime.tv_usec / 1e6;
    if (WIFSIGNALED(stato)) m.segnale = WTERMSIG(stato);
    if (WIFEXITED(stato)) m.stato = WEXITSTATUS(stato);
    return m;
}

}  // namespace globoscatti::bench
