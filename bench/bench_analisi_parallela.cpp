// Velocità dell'analisi su tutti i core: foto da fotocamera (4000×3000, con GPS
// in vari paesi) misurate con l'intero programma da riga di comando, con l'esame
// uno alla volta e con vipsthumbnail in parallelo (xargs -P) sugli stessi file;
// picco di memoria residente del programma.
// Uso: bench_analisi_parallela [NUMERO [CARTELLA]] [--solo-programma]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <vips/vips8>

#include "analisi/analisi.hpp"
#include "analisi/miniature.hpp"
#include "cronometro.hpp"
#include "foto_sintetiche.hpp"

namespace fs = std::filesystem;
using globoscatti::bench::orologio;
using globoscatti::bench::secondi_da;

namespace {

// Otto foto diverse, ognuna in un paese; le altre sono link fisici a queste:
// stessi byte, stesso lavoro di decodifica, nessuno spazio su disco in più.
void prepara_foto(const fs::path& cartella, int numero) {
    const std::pair<double, double> luoghi[] = {{41.9, 12.5},   {48.86, 2.35},  {40.42, -3.7},
                                                {35.01, 135.77}, {39.74, -104.99}, {52.52, 13.4},
                                                {-15.79, -47.88}, {30.04, 31.24}};
    fs::create_directories(cartella / "originali");
    for (int k = 0; k < 8; ++k) {
        const fs::path p = cartella / "originali" / ("base_" + std::to_string(k) + ".jpg");
        if (fs::exists(p)) continue;
        globoscatti::strumenti::opzioni_foto o;
        o.larghezza = 4000;
        o.altezza = 3000;
        o.simile_a_foto = true;
        o.seme = 10 + k;
        o.qualita_jpeg = 90;
        o.gps = luoghi[k];
        o.data_originale = "2024:05:0" + std::to_string(1 + k) + " 10:00:00";
        globoscatti::strumenti::scrivi_foto(p, o);
    }
    const fs::path foto = cartella / "foto";
    fs::create_directories(foto);
    for (int i = 1; i <= numero; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "IMG_%05d.jpg", i);
        if (!fs::exists(foto / nome))
            fs::create_hard_link(cartella / "originali" / ("base_" + std::to_string(i % 8) + ".jpg"),
                                 foto / nome);
    }
    // Se la cartella viene da un giro con più foto, quelle in più si tolgono.
    for (int i = numero + 1;; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "IMG_%05d.jpg", i);
        if (!fs::remove(foto / nome)) break;
    }
}

struct misura {
    double secondi = 0;
    long picco_kb = 0;
    int stato = -1;
};

// Esegue un comando senza shell, con uscita ed errori scartati (il browser
// che il programma prova ad aprire non serve qui).
misura esegui(const std::vector<std::string>& argomenti) {
    std::fflush(stdout);
    const auto inizio = orologio::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (const auto& a : argomenti) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int stato = 0;
    rusage uso{};
    ::wait4(pid, &stato, 0, &uso);
    misura m;
    m.secondi = secondi_da(inizio);
    m.picco_kb = uso.ru_maxrss;
    m.stato = WIFEXITED(stato) ? WEXITSTATUS(stato) : -1;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    int numero = 1000;
    fs::path cartella = fs::temp_directory_path() / "globoscatti_bench_parallela";
    bool solo_programma = false;
    std::vector<std::string> posizionali;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--solo-programma") == 0)
            solo_programma = true;
        else
            posizionali.push_back(argv[i]);
    }
    if (!posizionali.empty()) numero = std::stoi(posizionali[0]);
    if (posizionali.size() > 1) cartella = posizionali[1];
    globoscatti::analisi::prepara_lettura_immagini();
    prepara_foto(cartella, numero);
    const fs::path foto = cartella / "foto";
    const unsigned core = std::max(1u, std::thread::hardware_concurrency());
    std::printf("%d foto 4000x3000 da %.1f MB, %u thread hardware\n", numero,
                fs::file_size(cartella / "originali/base_0.jpg") / 1e6, core);

    // Un giro a vuoto porta i file nella cache del sistema.
    esegui({GLOBOSCATTI_ESEGUIBILE, foto.string(), (cartella / "mappa.html").string()});
    const misura programma =
        esegui({GLOBOSCATTI_ESEGUIBILE, foto.string(), (cartella / "mappa.html").string()});
    std::printf("programma intero (riga di comando): %.1f foto/s (%.2f s, stato %d), picco RSS %.0f MB\n",
                numero / programma.secondi, programma.secondi, programma.stato,
                programma.picco_kb / 1024.0);
    if (solo_programma) return 0;

    const fs::path uscita = cartella / "vipsthumbnail";
    fs::remove_all(uscita);
    fs::create_directories(uscita);
    const std::string comando = "find '" + foto.string() + "' -name '*.jpg' -print0 | xargs -0 -P " +
                                std::to_string(core) + " -n 16 vipsthumbnail --size " +
                                std::to_string(globoscatti::analisi::LATO_MINIATURA) + " -o '" + uscita.string() +
                                "/%s.jpg[Q=" + std::to_string(globoscatti::analisi::QUALITA_MINIATURA) + ",strip]'";
    auto inizio = orologio::now();
    std::fflush(stdout);
    const int stato_vt = std::system(comando.c_str());
    const double t_vt = secondi_da(inizio);
    std::printf("vipsthumbnail con xargs -P %u: %.1f foto/s (%.2f s, stato %d)\n", core,
                numero / t_vt, t_vt, stato_vt);
    std::printf("programma / vipsthumbnail: %.0f %%\n", 100.0 * t_vt / programma.secondi);

    // Dentro il processo: l'analisi con diversi thread di libvips per immagine;
    // il primo giro carica anche i confini dei paesi e non si conta.
    globoscatti::analisi::analizza_cartella(foto);
    for (int concorrenza : {1, 2, 4}) {
        vips_concurrency_set(concorrenza);
        inizio = orologio::now();
        globoscatti::analisi::analizza_cartella(foto);
        const double t = secondi_da(inizio);
        std::printf("analizza_cartella, %u thread, libvips a %d: %.1f foto/s\n", core, concorrenza,
                    numero / t);
    }
    vips_concurrency_set(1);
    inizio = orologio::now();
    globoscatti::analisi::analizza_cartella(foto, {}, 1);
    const double t_uno = secondi_da(inizio);
    std::printf("uno alla volta: %.1f foto/s (%.2f s)\n", numero / t_uno, t_uno);
    return 0;
}
