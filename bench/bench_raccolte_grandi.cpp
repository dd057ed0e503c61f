// Raccolte grandi, giro dopo giro: genera cartelle di migliaia di foto (su tutti
// i core, posizioni in molti paesi e date su più anni, qualche file guasto e
// qualche foto senza GPS) ed esegue più volte il programma da riga di comando.
// Per ogni raccolta: giri caduti (segnale o stato inatteso), tempo, foto al
// secondo e picco di memoria residente. Le cartelle stanno nella cartella
// temporanea del sistema e si cancellano alla fine di ogni raccolta.
//
// Uso: bench_raccolte_grandi [NUMERO:LARGHEZZAxALTEZZA:GIRI ...] [--tieni] [--programma ESEGUIBILE]
//      senza raccolte: 3000:1024x768:30 20000:640x480:2 100000:640x480:1;
//      senza --programma: il globoscatti di questa compilazione.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// Genera la raccolta, la fa analizzare al programma r.giri volte e stampa la
// sua riga; vero se nessun giro è caduto.
bool misura_raccolta(const raccolta& r, const std::string& programma, const fs::path& radice,
                     const fs::path& finta, unsigned core, bool tieni) {
    char etichetta[64];
    std::snprintf(etichetta, sizeof etichetta, "%d foto %dx%d", r.numero, r.larghezza, r.altezza);
    const fs::path cartella = radice / (std::to_string(r.numero) + "_" + std::to_string(r.larghezza));
    fs::remove_all(cartella);
    auto inizio = orologio::now();
    genera(cartella / "foto", r, core);
    std::fprintf(stderr, "%s: generate in %.1f s su %u processi\n", etichetta, secondi_da(inizio), core);

    std::vector<double> tempi;
    double picco = 0;
    int caduti = 0;
    for (int k = 0; k < r.giri; ++k) {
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
        picco = std::max(picco, g.picco_mb);
    }
    std::printf("%-24s %5d %7d %9.2f %9.2f %9.2f %9.0f %9.0f\n", etichetta, r.giri, caduti,
                *std::min_element(tempi.begin(), tempi.end()), mediana(tempi),
                *std::max_element(tempi.begin(), tempi.end()), r.numero / mediana(tempi), picco);
    std::fflush(stdout);
    if (!tieni) fs::remove_all(cartella);
    return caduti == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<raccolta> raccolte;
    bool tieni = false;
    std::string programma = GLOBOSCATTI_ESEGUIBILE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tieni") == 0)
            tieni = true;
        else if (std::strcmp(argv[i], "--programma") == 0 && i + 1 < argc)
            programma = fs::absolute(argv[++i]).string();
        else
            raccolte.push_back(leggi_raccolta(argv[i]));
    }
    if (raccolte.empty())
        raccolte = {{3000, 1024, 768, 30}, {20000, 640, 480, 2}, {100000, 640, 480, 1}};
    const unsigned core = std::max(1u, std::thread::hardware_concurrency());
    const fs::path radice = fs::temp_directory_path() / "globoscatti_bench_raccolte";
    const fs::path finta = radice / "bin";
    fs::create_directories(finta);
    {
        std::ofstream(finta / "xdg-open") << "#!/bin/sh\nexit 0\n";
        fs::permissions(finta / "xdg-open", fs::perms::owner_all);
    }

    std::printf("%-24s %5s %7s %9s %9s %9s %9s %9s\n", "raccolta", "giri", "caduti", "t min s", "t med s",
                "t max s", "foto/s", "RSS MB");
    bool tutto_pulito = true;
    for (const raccolta& r : raccolte)
        tutto_pulito = misura_raccolta(r, programma, radice, finta, core, tieni) && tutto_pulito;
    if (!tieni) fs::remove_all(radice);
    return tutto_pulito ? 0 : 1;
}
