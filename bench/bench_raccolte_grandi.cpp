// Raccolte grandi, giro dopo giro: genera cartelle di migliaia di foto (su tutti
// i core, posizioni in molti paesi e date su più anni, qualche file guasto e
// qualche foto senza GPS) ed esegue più volte il programma da riga di comando.
// Per ogni raccolta: giri caduti (segnale o stato inatteso), tempo, foto al
// secondo e picchi di memoria: del processo lanciato ("princ") e, sommati, di
// tutto il suo albero di processi ("RSS alb" e "PSS alb"; il PSS divide le
// pagine condivise tra i processi ed è il totale onesto). Le cartelle stanno
// nella cartella temporanea del sistema e si cancellano alla fine di ogni
// raccolta.
//
// La cache degli esami sta in una cartella del benchmark, vuotata prima di ogni
// giro: ogni giro esamina tutte le foto. Con --cache invece tre giri per
// raccolta sulla stessa cache: il primo a cache vuota, il secondo subito dopo,
// il terzo dopo aver toccato l'1% delle foto; in più lo spazio della cache.
//
// Uso: bench_raccolte_grandi [NUMERO:LARGHEZZAxALTEZZA:GIRI ...] [--tieni] [--cache]
//                            [--programma ESEGUIBILE]
//      senza raccolte: 3000:1024x768:30 20000:640x480:2 100000:640x480:1
//      (con --cache: 3000:1024x768:3 20000:640x480:3, dove i giri non contano);
//      senza --programma: il globoscatti di questa compilazione.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cronometro.hpp"
#include "processo.hpp"
#include "foto_sintetiche.hpp"

namespace fs = std::filesystem;
using globoscatti::bench::orologio;
using globoscatti::bench::secondi_da;
using globoscatti::bench::esegui_misurato;
using globoscatti::bench::picchi_albero;
using globoscatti::bench::processo_misurato;

namespace {

struct raccolta {
    int numero = 0;
    int larghezza = 0;
    int altezza = 0;
    int giri = 0;
};

raccolta leggi_raccolta(const std::string& testo) {
    raccolta r;
    char x = 0, due_punti_1 = 0, due_punti_2 = 0;
    std::istringstream s(testo);
    s >> r.numero >> due_punti_1 >> r.larghezza >> x >> r.altezza >> due_punti_2 >> r.giri;
    if (!s || due_punti_1 != ':' || x != 'x' || due_punti_2 != ':' || r.numero <= 0 || r.giri <= 0)
        throw std::invalid_argument("raccolta non valida (NUMERO:LARGHEZZAxALTEZZA:GIRI): " + testo);
    return r;
}

struct citta {
    std::string cc;
    double lat = 0, lon = 0;
};

// Le città del campione, una per paese: ogni viaggio ne visita una.
std::vector<citta> citta_per_paese() {
    std::ifstream f(GLOBOSCATTI_CAMPIONE_CITTA);
    if (!f) throw std::runtime_error("campione delle città non leggibile");
    std::vector<citta> tutte;
    std::string riga;
    while (std::getline(f, riga)) {
        if (riga.empty() || riga[0] == '#') continue;
        std::istringstream campi(riga);
        std::string gruppo;
        citta c;
        if (!std::getline(campi, gruppo, '\t') || gruppo != "caso") continue;
        std::getline(campi, c.cc, '\t');
        campi >> c.lat >> c.lon;
        if (std::none_of(tutte.begin(), tutte.end(), [&](const citta& v) { return v.cc == c.cc; }))
            tutte.push_back(c);
    }
    return tutte;
}

// La foto i della raccolta: viaggi di 40 foto, ciascuno in un paese, uno ogni
// tre settimane a partire dal 2017 (oltre cento paesi e sette anni a 20 000
// foto). Una foto su 25 non ha GPS, una su 997 è un JPEG troncato.
void scrivi_foto_numero(const fs::path& cartella, const raccolta& r, const std::vector<citta>& luoghi,
                        int i) {
    char nome[48];
    std::snprintf(nome, sizeof nome, "viaggio_%04d/IMG_%06d.jpg", i / 40, i);
    const fs::path percorso = cartella / nome;
    globoscatti::strumenti::opzioni_foto o;
    o.larghezza = r.larghezza;
    o.altezza = r.altezza;
    o.simile_a_foto = true;
    o.seme = i + 1;
    o.qualita_jpeg = 88;
    const int viaggio = i / 40;
    const citta& c = luoghi[std::size_t(viaggio * 37) % luoghi.size()];
    if (i % 25 != 24) o.gps = std::pair{c.lat + (i % 40) * 1e-3, c.lon + (i % 7) * 1e-3};
    const int giorno = viaggio * 21 + (i % 40) / 10;
    const int anno = 2017 + (giorno / 360) % 8, mese = 1 + (giorno % 360) / 30, gg = 1 + giorno % 30;
    char data[32];
    std::snprintf(data, sizeof data, "%04d:%02d:%02d %02d:%02d:00", anno, mese, std::min(gg, 28),
                  8 + (i % 10), i % 60);
    o.data_originale = data;
    globoscatti::strumenti::scrivi_foto(percorso, o);
    if (i % 997 == 996) fs::resize_file(percorso, fs::file_size(percorso) / 2);
}

// Un processo per core, ognuno con le foto i ≡ k (mod core): libvips e Exiv2
// partono in ogni figlio, il padre non li avvia mai.
void genera(const fs::path& cartella, const raccolta& r, unsigned core) {
    const std::vector<citta> luoghi = citta_per_paese();
    for (int v = 0; v <= (r.numero - 1) / 40; ++v) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "viaggio_%04d", v);
        fs::create_directories(cartella / nome);
    }
    std::vector<pid_t> figli;
    for (unsigned k = 0; k < core; ++k) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                for (int i = int(k); i < r.numero; i += int(core)) scrivi_foto_numero(cartella, r, luoghi, i);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "generazione: %s\n", e.what());
                ::_exit(1);
            }
            ::_exit(0);
        }
        figli.push_back(pid);
    }
    bool riuscita = true;
    for (pid_t pid : figli) {
        int stato = 0;
        ::waitpid(pid, &stato, 0);
        riuscita = riuscita && WIFEXITED(stato) && WEXITSTATUS(stato) == 0;
    }
    if (!riuscita) throw std::runtime_error("generazione della raccolta non riuscita");
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// La cartella della raccolta, con le foto appena generate in foto/.
fs::path genera_raccolta(const raccolta& r, const fs::path& radice, unsigned core, const char* etichetta) {
    const fs::path cartella = radice / (std::to_string(r.numero) + "_" + std::to_string(r.larghezza));
    fs::remove_all(cartella);
    auto inizio = orologio::now();
    genera(cartella / "foto", r, core);
    std::fprintf(stderr, "%s: generate in %.1f s su %u processi\n", etichetta, secondi_da(inizio), core);
    return cartella;
}

// Genera la raccolta, la fa analizzare al programma r.giri volte, ogni volta a
// cache vuota, e stampa la sua riga; vero se nessun giro è caduto.
bool misura_raccolta(const raccolta& r, const std::string& programma, const fs::path& radice,
                     const fs::path& finta, const fs::path& cache, unsigned core, bool tieni) {
    char etichetta[64];
    std::snprintf(etichetta, sizeof etichetta, "%d foto %dx%d", r.numero, r.larghezza, r.altezza);
    const fs::path cartella = genera_raccolta(r, radice, core, etichetta);

    std::vector<double> tempi;
    picchi_albero memoria;
    int caduti = 0;
    for (int k = 0; k < r.giri; ++k) {
        fs::remove_all(cache);
        fs::remove(cartella / "mappa.html");
        const processo_misurato g = esegui_misurato(
            {programma, (cartella / "foto").string(), (cartella / "mappa.html").string()}, finta.string());
        const bool pagina = fs::exists(cartella / "mappa.html");
        if (g.segnale != 0 || g.stato != 0 || !pagina) {
            ++caduti;
            std::fprintf(stderr, "%s, giro %d: %s %d%s\n", etichetta, k + 1,
                         g.segnale ? "segnale" : "stato", g.segnale ? g.segnale : g.stato,
                         pagina ? "" : ", nessuna pagina");
        }
        tempi.push_back(g.secondi);
        memoria = il_piu_alto(memoria, g.memoria);
    }
    std::printf("%-24s %5d %7d %9.2f %9.2f %9.2f %9.0f %9.0f %9.0f %9.0f %5d\n", etichetta, r.giri, caduti,
                *std::min_element(tempi.begin(), tempi.end()), mediana(tempi),
                *std::max_element(tempi.begin(), tempi.end()), r.numero / mediana(tempi), memoria.principale_mb,
                memoria.albero_rss_mb, memoria.albero_pss_mb, memoria.processi);
    std::fflush(stdout);
    if (!tieni) fs::remove_all(cartella);
    return caduti == 0;
}

// Un'ora fa: la cache non ricorda i file modificati negli ultimi secondi.
void invecchia(const fs::path& cartella) {
    const auto un_ora_fa = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& voce : fs::recursive_directory_iterator(cartella))
        if (voce.is_regular_file()) fs::last_write_time(voce.path(), un_ora_fa);
}

std::uintmax_t byte_in(const fs::path& cartella) {
    std::uintmax_t n = 0;
    std::error_code ec;
    for (const auto& voce : fs::recursive_directory_iterator(cartella, ec))
        if (voce.is_regular_file()) n += voce.file_size();
    return n;
}

// Tre giri sulla stessa cache: vuota, piena, con l'1% delle foto toccate (la
// loro identità cambia, vanno riesaminate). Vero se nessun giro è caduto.
bool misura_con_cache(const raccolta& r, const std::string& programma, const fs::path& radice,
                      const fs::path& finta, const fs::path& cache, unsigned core, bool tieni) {
    char etichetta[64];
    std::snprintf(etichetta, sizeof etichetta, "%d foto %dx%d", r.numero, r.larghezza, r.altezza);
    const fs::path cartella = genera_raccolta(r, radice, core, etichetta);
    invecchia(cartella / "foto");
    fs::remove_all(cache);
    bool pulito = true;
    double primo = 0;
    const char* nomi[] = {"cache vuota", "cache piena", "1% toccate"};
    for (int k = 0; k < 3; ++k) {
        if (k == 2) {
            int toccate = 0;
            const auto mezz_ora_fa = fs::file_time_type::clock::now() - std::chrono::minutes(30);
            for (const auto& voce : fs::recursive_directory_iterator(cartella / "foto"))
                if (voce.is_regular_file() && toccate++ % 100 == 0) fs::last_write_time(voce.path(), mezz_ora_fa);
        }
        fs::remove(cartella / "mappa.html");
        const processo_misurato g =
            esegui_misurato({programma, (cartella / "foto").string(), (cartella / "mappa.html").string()},
                            finta.string());
        pulito = pulito && g.segnale == 0 && g.stato == 0 && fs::exists(cartella / "mappa.html");
        if (k == 0) primo = g.secondi;
        const double byte_cache = double(byte_in(cache));
        std::printf("%-24s %-12s %9.2f %9.0f %9.0f %9.0f %9.0f %5d %9.1f %12.1f %9.0f\n", etichetta, nomi[k],
                    g.secondi, r.numero / g.secondi, g.memoria.principale_mb, g.memoria.albero_rss_mb,
                    g.memoria.albero_pss_mb, g.memoria.processi, primo / g.secondi, byte_cache / 1048576.0,
                    byte_cache / r.numero);
        std::fflush(stdout);
    }
    if (!tieni) fs::remove_all(cartella);
    return pulito;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<raccolta> raccolte;
    bool tieni = false;
    bool con_cache = false;
    std::string programma = GLOBOSCATTI_ESEGUIBILE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tieni") == 0)
            tieni = true;
        else if (std::strcmp(argv[i], "--cache") == 0)
            con_cache = true;
        else if (std::strcmp(argv[i], "--programma") == 0 && i + 1 < argc)
            programma = fs::absolute(argv[++i]).string();
        else
            raccolte.push_back(leggi_raccolta(argv[i]));
    }
    if (raccolte.empty() && con_cache) raccolte = {{3000, 1024, 768, 3}, {20000, 640, 480, 3}};
    if (raccolte.empty())
        raccolte = {{3000, 1024, 768, 30}, {20000, 640, 480, 2}, {100000, 640, 480, 1}};
    const unsigned core = std::max(1u, std::thread::hardware_concurrency());
    // Con il numero del processo: due benchmark insieme non si cancellano le cartelle.
    const fs::path radice =
        fs::temp_directory_path() / ("globoscatti_bench_raccolte_" + std::to_string(::getpid()));
    const fs::path finta = radice / "bin";
    fs::create_directories(finta);
    {
        std::ofstream(finta / "xdg-open") << "#!/bin/sh\nexit 0\n";
        fs::permissions(finta / "xdg-open", fs::perms::owner_all);
    }

    // Mai la cache dell'utente.
    const fs::path cache = radice / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    std::printf("memoria in MB: princ il processo lanciato; RSS alb e PSS alb le somme su tutto il suo albero "
                "di processi; proc i processi visti insieme al massimo\n");
    if (con_cache)
        std::printf("%-24s %-12s %9s %9s %9s %9s %9s %5s %9s %12s %9s\n", "raccolta", "giro", "t s", "foto/s",
                    "princ MB", "RSS alb", "PSS alb", "proc", "× primo", "cache MB", "B/foto");
    else
        std::printf("%-24s %5s %7s %9s %9s %9s %9s %9s %9s %9s %5s\n", "raccolta", "giri", "caduti", "t min s",
                    "t med s", "t max s", "foto/s", "princ MB", "RSS alb", "PSS alb", "proc");
    bool tutto_pulito = true;
    for (const raccolta& r : raccolte)
        tutto_pulito = (con_cache ? misura_con_cache : misura_raccolta)(r, programma, radice, finta, cache, core, tieni) &&
                       tutto_pulito;
    if (!tieni) fs::remove_all(radice);
    return tutto_pulito ? 0 : 1;
}
