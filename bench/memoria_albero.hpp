// La memoria di un albero di processi, letta da /proc: un processo e tutti i
// suoi discendenti. ru_maxrss di wait4 dà solo il picco del processo più
// grande; con più processi conta la somma. La somma degli RSS conta per intero
// in ogni processo le pagine condivise (librerie, file mappati); la somma dei
// PSS le divide tra i processi che le usano ed è il totale onesto.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace globoscatti::bench {

// Il contenuto di un file di /proc; vuoto se non si legge (processo già finito).
inline std::string leggi_proc(const std::string& percorso) {
    std::string testo;
    const int fd = ::open(percorso.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return testo;
    char blocco[4096];
    ssize_t letti = 0;
    while ((letti = ::read(fd, blocco, sizeof blocco)) > 0) testo.append(blocco, std::size_t(letti));
    ::close(fd);
    return testo;
}

// Il numero in kB dopo `etichetta` a inizio riga ("VmRSS:", "Pss:"); 0 se la
// riga manca (un processo zombi non ha più memoria).
inline long campo_kb(std::string_view testo, std::string_view etichetta) {
    for (std::size_t riga = 0; riga < testo.size();) {
        const std::size_t fine = std::min(testo.find('\n', riga), testo.size());
        if (testo.substr(riga, etichetta.size()) == etichetta)
            return std::strtol(std::string(testo.substr(riga + etichetta.size(), fine - riga)).c_str(), nullptr,
                               10);
        riga = fine + 1;
    }
    return 0;
}

// I figli di un processo: ogni suo thread ha il suo elenco di figli.
inline std::vector<pid_t> figli_di(pid_t pid) {
    std::vector<pid_t> figli;
    std::error_code errore;
    const std::filesystem::path thread = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& voce : std::filesystem::directory_iterator(thread, errore)) {
        const std::string elenco = leggi_proc((voce.path() / "children").string());
        const char* p = elenco.c_str();
        char* dopo = nullptr;
        for (long figlio = std::strtol(p, &dopo, 10); dopo != p; figlio = std::strtol(p, &dopo, 10)) {
            figli.push_back(pid_t(figlio));
            p = dopo;
        }
    }
    return figli;
}

// Il PSS di un processo letto per intero l'ultima volta, con la sua parte
// anonima di allora e quanto è costato leggerlo.
struct pss_letto {
    long pss_kb = 0;
    long anonimo_kb = 0;
    double costo_s = 0;   // CPU spesa a leggere smaps_rollup
    long ultimo_giro = 0; // il giro di campioni in cui è stato letto
};

// Quello che il campionatore ricorda da un giro all'altro. smaps_rollup
// percorre tutte le pagine del processo (circa 13 ms per 300 MB): letto a ogni
// giro per ogni processo, ruberebbe un core al programma misurato. Si rilegge
// quindi entro un credito di CPU, QUOTA_PSS del tempo trascorso, in ordine dal
// processo letto da più tempo; tra una lettura e l'altra il PSS segue la parte
// anonima da /proc/<pid>/status (le pagine nuove di un processo sono sue e
// contano per intero). Le pagine di file e condivise cambiano poco e si
// aggiornano alla lettura successiva: nel frattempo la stima sbaglia al più di
// quanto la loro divisione tra i processi è cambiata.
struct memoria_dei_pss {
    static constexpr double QUOTA_PSS = 0.02;
    std::vector<std::pair<pid_t, pss_letto>> letti;
    double credito_s = 0;
    long giro = 0;
};

inline double cpu_del_thread() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

inline pss_letto leggi_pss(const std::string& cartella, long anonimo_kb, long giro) {
    const double prima = cpu_del_thread();
    const long pss = campo_kb(leggi_proc(cartella + "/smaps_rollup"), "Pss:");
    return {pss, anonimo_kb, cpu_del_thread() - prima, giro};
}

struct campione_albero {
    long rss_kb = 0;          // somma degli RSS dell'albero
    long pss_kb = 0;          // somma dei PSS dell'albero
    long picco_radice_kb = 0; // VmHWM della radice: il suo picco dall'exec
    int processi = 0;
};

// Una fotografia dell'albero di `radice`, visitato in ampiezza; `trascorso_s`
// è il tempo dal giro precedente, che aggiunge credito per smaps_rollup. Un
// processo nato o finito durante la visita può mancare: lo prende il campione
// dopo.
inline campione_albero campiona_albero(pid_t radice, memoria_dei_pss& memoria, double trascorso_s) {
    struct visto {
        pid_t pid;
        std::string cartella;
        long anonimo_kb;
    };
    campione_albero c;
    std::vector<visto> visti;
    std::vector<pid_t> da_vedere = {radice};
    for (std::size_t i = 0; i < da_vedere.size(); ++i) {
        const pid_t pid = da_vedere[i];
        std::string cartella = "/proc/" + std::to_string(pid);
        const std::string stato = leggi_proc(cartella + "/status");
        if (stato.empty()) continue;
        ++c.processi;
        c.rss_kb += campo_kb(stato, "VmRSS:");
        if (pid == radice) c.picco_radice_kb = campo_kb(stato, "VmHWM:");
        visti.push_back({pid, std::move(cartella), campo_kb(stato, "RssAnon:")});
        for (pid_t figlio : figli_di(pid))
            if (std::find(da_vedere.begin(), da_vedere.end(), figlio) == da_vedere.end())
                da_vedere.push_back(figlio);
    }

    // Chi non è più nell'albero si dimentica; chi è nuovo si legge subito.
    ++memoria.giro;
    std::vector<std::pair<pid_t, pss_letto>> letti;
    for (const visto& v : visti) {
        const auto prima = std::find_if(memoria.letti.begin(), memoria.letti.end(),
                                        [&](const auto& l) { return l.first == v.pid; });
        letti.emplace_back(v.pid, prima != memoria.letti.end() ? prima->second
                                                                : leggi_pss(v.cartella, v.anonimo_kb, memoria.giro));
    }
    memoria.credito_s += memoria_dei_pss::QUOTA_PSS * trascorso_s;
    std::vector<std::size_t> ordine(visti.size());
    for (std::size_t i = 0; i < ordine.size(); ++i) ordine[i] = i;
    std::sort(ordine.begin(), ordine.end(),
              [&](std::size_t a, std::size_t b) { return letti[a].second.ultimo_giro < letti[b].second.ultimo_giro; });
    // Il primo che il credito non copre aspetta che il credito cresca; se
    // tutti sono freschi il credito avanzato non si accumula.
    bool tutti_freschi = true;
    for (std::size_t i : ordine) {
        pss_letto& l = letti[i].second;
        if (l.ultimo_giro == memoria.giro) continue;
        if (memoria.credito_s < l.costo_s) {
            tutti_freschi = false;
            break;
        }
        l = leggi_pss(visti[i].cartella, visti[i].anonimo_kb, memoria.giro);
        memoria.credito_s -= l.costo_s;
    }
    if (tutti_freschi) memoria.credito_s = std::min(memoria.credito_s, 0.0);
    for (std::size_t i = 0; i < visti.size(); ++i)
        c.pss_kb += std::max(0L, letti[i].second.pss_kb + visti[i].anonimo_kb - letti[i].second.anonimo_kb);
    memoria.letti = std::move(letti);
    return c;
}

struct picchi_albero {
    double principale_mb = 0;  // il processo lanciato, da solo
    double albero_rss_mb = 0;  // la somma degli RSS più alta vista
    double albero_pss_mb = 0;  // la somma dei PSS più alta vista
    int processi = 0;          // il massimo di processi visti insieme
    int campioni = 0;
    double cpu_campionatore = 0;  // secondi di CPU del thread che campiona
};

// Campiona l'albero di `radice` ogni `passo` finché `fine` non chiede lo stop,
// almeno una volta.
inline picchi_albero campiona_fino_allo_stop(std::stop_token fine, pid_t radice,
                                             std::chrono::milliseconds passo) {
    picchi_albero p;
    memoria_dei_pss pss;
    std::mutex m;
    std::condition_variable_any sveglia;
    auto precedente = std::chrono::steady_clock::now();
    do {
        const auto ora = std::chrono::steady_clock::now();
        const campione_albero c =
            campiona_albero(radice, pss, std::chrono::duration<double>(ora - precedente).count());
        precedente = ora;
        ++p.campioni;
        p.principale_mb = std::max(p.principale_mb, c.picco_radice_kb / 1024.0);
        p.albero_rss_mb = std::max(p.albero_rss_mb, c.rss_kb / 1024.0);
        p.albero_pss_mb = std::max(p.albero_pss_mb, c.pss_kb / 1024.0);
        p.processi = std::max(p.processi, c.processi);
        std::unique_lock attesa(m);
        sveglia.wait_for(attesa, fine, passo, [] { return false; });
    } while (!fine.stop_requested());
    p.cpu_campionatore = cpu_del_thread();
    return p;
}

// I picchi più alti di due misure; campioni e CPU del campionatore si sommano.
inline picchi_albero il_piu_alto(const picchi_albero& a, const picchi_albero& b) {
    return {std::max(a.principale_mb, b.principale_mb), std::max(a.albero_rss_mb, b.albero_rss_mb),
            std::max(a.albero_pss_mb, b.albero_pss_mb),  std::max(a.processi, b.processi),
            a.campioni + b.campioni,                     a.cpu_campionatore + b.cpu_campionatore};
}

// "principale 290 MB, albero di 16 processi: RSS 900 MB, PSS 610 MB".
inline std::string descrivi(const picchi_albero& p) {
    char testo[160];
    std::snprintf(testo, sizeof testo, "principale %.0f MB, albero di %d process%s: RSS %.0f MB, PSS %.0f MB",
                  p.principale_mb, p.processi, p.processi == 1 ? "o" : "i", p.albero_rss_mb, p.albero_pss_mb);
    return testo;
}

}  // namespace globoscatti::bench
