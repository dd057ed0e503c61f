// Il programma intero da riga di comando contro il metro delle miniature:
// vipsthumbnail in un processo per core, ognuno a un thread (VIPS_CONCURRENCY=1,
// xargs -P core -n ⌈N/core⌉), sulle sole foto con posizione, con lo stesso lato
// (320×320) e lo stesso JPEG (Q=82, strip). I giri si alternano, così il carico
// della macchina pesa su entrambi; si stampano le mediane, il rapporto, il
// tempo di CPU, il carico medio e i picchi di memoria di entrambi: del processo
// lanciato e, sommati, di tutto il suo albero di processi (RSS e PSS).
// Le foto sono 60 diverse (rumore, bordi netti, colori; una su sei da girare),
// ripetute con link fisici. Alla fine la qualità: il PSNR delle anteprime del
// programma e di quelle del metro contro un Lanczos3 dall'immagine piena.
//
// Uso: bench_analisi_parallela [--giri N] [--cartella DIR] [--programma ESEGUIBILE]
//                               [NUMERO:LARGHEZZAxALTEZZA ...]
//      senza raccolte: 300:4000x3000 (foto da fotocamera) e 3000:1600x1200;
//      senza --programma: il globoscatti di questa compilazione.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cmath>
#include <optional>
#include <iterator>

#include <vips/vips8>

#include "esame/lettura_immagini.hpp"
#include "esame/miniature.hpp"
#include "miniatura_jpeg.hpp"
#include "foto_sintetiche.hpp"
#include "processo.hpp"

namespace fs = std::filesystem;
using globoscatti::bench::esegui_misurato;
using globoscatti::bench::picchi_albero;
using globoscatti::bench::processo_misurato;
using vips::VImage;

namespace {

struct raccolta {
    int numero = 0;
    int larghezza = 0;
    int altezza = 0;
};

raccolta leggi_raccolta(const std::string& testo) {
    raccolta r;
    char x = 0, due_punti = 0;
    std::istringstream s(testo);
    s >> r.numero >> due_punti >> r.larghezza >> x >> r.altezza;
    if (!s || due_punti != ':' || x != 'x' || r.numero <= 0)
        throw std::invalid_argument("raccolta non valida (NUMERO:LARGHEZZAxALTEZZA): " + testo);
    return r;
}

constexpr int BASI = 60;

// Una foto su dieci è senza posizione, una su sei va girata (6, 8 o 3).
bool con_posizione(int base) { return base % 10 != 9; }
std::optional<int> orientamento(int base) {
    if (base % 6 != 5) return std::nullopt;
    const int versi[] = {6, 8, 3};
    return versi[(base / 6) % 3];
}

// Sessanta foto diverse, con la posizione in un paese tranne una su dieci; le
// altre sono link fisici a queste (stessi byte, stesso lavoro di decodifica,
// nessuno spazio in più). Restituisce i file con posizione, per il metro.
std::vector<fs::path> prepara_foto(const fs::path& cartella, const raccolta& r) {
    constexpr int BASI_LUOGHI = 9;
    const std::pair<double, double> luoghi[BASI_LUOGHI] = {
        {41.9, 12.5},     {48.86, 2.35},   {40.42, -3.7},  {35.01, 135.77}, {39.74, -104.99},
        {52.52, 13.4},    {-15.79, -47.88}, {30.04, 31.24}, {-33.87, 151.21}};
    const fs::path originali = cartella / "originali";
    fs::create_directories(originali);
    for (int k = 0; k < BASI; ++k) {
        const fs::path p = originali / ("vario_" + std::to_string(k) + ".jpg");
        if (fs::exists(p)) continue;
        globoscatti::strumenti::opzioni_foto o;
        o.larghezza = r.larghezza;
        o.altezza = r.altezza;
        o.simile_a_foto = true;
        o.dettagli = true;
        o.seme = 10 + k;
        o.qualita_jpeg = 90;
        o.orientamento = orientamento(k);
        if (con_posizione(k)) o.gps = luoghi[k % (BASI_LUOGHI)];
        o.data_originale = "2024:05:" + std::to_string(10 + k % 20) + " 10:00:00";
        globoscatti::strumenti::scrivi_foto(p, o);
    }
    const fs::path foto = cartella / "foto";
    fs::remove_all(foto);
    fs::create_directories(foto);
    std::vector<fs::path> posizionate;
    for (int i = 0; i < r.numero; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "IMG_%05d.jpg", i);
        fs::create_hard_link(originali / ("vario_" + std::to_string(i % BASI) + ".jpg"), foto / nome);
        if (con_posizione(i % BASI)) posizionate.push_back(foto / nome);
    }
    return posizionate;
}

std::string leggi_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

double psnr(const VImage& a, const VImage& b) {
    const VImage d = a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT);
    const double mse = (d * d).avg();
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

VImage decodifica(const std::string& jpeg) {
    return VImage::new_from_buffer(jpeg.data(), jpeg.size(), "").copy_memory();
}

// Il PSNR medio, sulle foto diverse con posizione, delle anteprime del
// programma (e della sola strada diretta con altri margini) e di quelle del
// metro contro la riduzione Lanczos3 dell'immagine piena, dritta, alle stesse
// dimensioni.
void stampa_qualita(const fs::path& qui, const raccolta& r) {
    double programma = 0, metro = 0, peggiore = 1e9;
    const double margini[] = {1.5, 2.0};
    double diretta[2] = {0, 0};
    int n = 0;
    for (int k = 0; k < std::min(BASI, r.numero); ++k) {
        if (!con_posizione(k)) continue;
        char nome[32];
        std::snprintf(nome, sizeof nome, "IMG_%05d", k);
        const fs::path originale = qui / "originali" / ("vario_" + std::to_string(k) + ".jpg");
        const VImage nostra = decodifica(globoscatti::esame::_crea_miniatura(originale));
        const VImage sua = VImage::new_from_file((qui / "vipsthumbnail" / (std::string(nome) + ".jpg")).c_str())
                               .copy_memory();
        const VImage salvata = VImage::new_from_file(originale.c_str());
        const VImage piena = salvata.autorot();
        const VImage riferimento =
            piena.reduce(double(piena.width()) / nostra.width(), double(piena.height()) / nostra.height(),
                         VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3));
        if (sua.width() != nostra.width() || sua.height() != nostra.height() ||
            riferimento.width() != nostra.width() || riferimento.height() != nostra.height())
            throw std::runtime_error(std::string(nome) + ": dimensioni diverse");
        const double p = psnr(nostra, riferimento), m = psnr(sua, riferimento);
        programma += p;
        metro += m;
        peggiore = std::min(peggiore, p - m);
        const std::string byte = leggi_file(originale);
        for (int i = 0; i < 2; ++i) {
            const auto d = globoscatti::esame::_miniatura_jpeg_diretta(
                byte, vips_image_get_orientation(salvata.get_image()), globoscatti::esame::LATO_MINIATURA,
                margini[i]);
            if (d) diretta[i] += psnr(decodifica(*d), riferimento);
        }
        ++n;
    }
    std::printf("  qualità su %d foto, PSNR medio contro Lanczos3 dall'immagine piena: programma %.2f dB, "
                "metro %.2f dB (differenza %.2f dB, la peggiore %.2f dB); strada diretta con margine 1,5: "
                "%.2f dB, 2,0: %.2f dB\n",
                n, programma / n, metro / n, (programma - metro) / n, peggiore, diretta[0] / n, diretta[1] / n);
}

std::string carico() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

double mediana(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int giri = 5;
    fs::path cartella = fs::temp_directory_path() / "globoscatti_bench_parallela";
    std::vector<raccolta> raccolte;
    std::string eseguibile = GLOBOSCATTI_ESEGUIBILE;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--programma") == 0 && i + 1 < argc)
            eseguibile = fs::absolute(argv[++i]).string();
        else if (std::strcmp(argv[i], "--giri") == 0 && i + 1 < argc)
            giri = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--cartella") == 0 && i + 1 < argc)
            cartella = argv[++i];
        else
            raccolte.push_back(leggi_raccolta(argv[i]));
    }
    if (raccolte.empty()) raccolte = {{300, 4000, 3000}, {3000, 1600, 1200}};
    globoscatti::esame::prepara_lettura_immagini();
    const unsigned core = std::max(1u, std::thread::hardware_concurrency());
    const fs::path finta = cartella / "bin";
    fs::create_directories(finta);
    std::ofstream(finta / "xdg-open") << "#!/bin/sh\nexit 0\n";
    fs::permissions(finta / "xdg-open", fs::perms::owner_all);
    // Mai la cache dell'utente, e vuota prima di ogni giro del programma: ogni
    // giro esamina davvero ogni foto.
    const fs::path cache = cartella / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);

    bool tutto_ok = true;
    for (const raccolta& r : raccolte) {
        const fs::path qui = cartella / (std::to_string(r.larghezza) + "x" + std::to_string(r.altezza));
        const std::vector<fs::path> con_posizione = prepara_foto(qui, r);
        {
            std::ofstream lista(qui / "con_posizione.txt");
            for (const auto& p : con_posizione) lista << p.string() << '\n';
        }
        const fs::path uscita = qui / "vipsthumbnail";
        fs::create_directories(uscita);
        const std::size_t per_processo = (con_posizione.size() + core - 1) / core;
        const std::string lato = std::to_string(globoscatti::esame::LATO_MINIATURA);
        const std::string metro =
            "VIPS_CONCURRENCY=1 xargs -d '\\n' -P " + std::to_string(core) + " -n " + std::to_string(per_processo) +
            " vipsthumbnail --size " + lato + "x" + lato + " -o '" + uscita.string() + "/%s.jpg[Q=" +
            std::to_string(globoscatti::esame::QUALITA_MINIATURA) + ",strip]' < '" +
            (qui / "con_posizione.txt").string() + "'";
        const std::vector<std::string> programma = {eseguibile, (qui / "foto").string(),
                                                    (qui / "mappa.html").string()};
        const std::vector<std::string> metro_sh = {"/bin/sh", "-c", metro};

        std::printf("%d foto %dx%d (%zu con posizione, %.1f MB l'una), %u core, carico %s\n", r.numero,
                    r.larghezza, r.altezza, con_posizione.size(),
                    fs::file_size(qui / "originali/vario_0.jpg") / 1e6, core, carico().c_str());
        auto giro_programma = [&] {
            fs::remove_all(cache);
            return esegui_misurato(programma, finta.string());
        };
        // Un giro a vuoto ciascuno porta i file nella cache del sistema.
        giro_programma();
        esegui_misurato(metro_sh, finta.string());
        std::vector<double> t_programma, t_metro, cpu_programma, cpu_metro;
        picchi_albero memoria_programma, memoria_metro;
        for (int g = 0; g < giri; ++g) {
            const processo_misurato p = giro_programma();
            const processo_misurato m = esegui_misurato(metro_sh, finta.string());
            if (p.stato != 0 || m.stato != 0) {
                std::printf("  giro %d: stato del programma %d, del metro %d\n", g + 1, p.stato, m.stato);
                tutto_ok = false;
            }
            t_programma.push_back(p.secondi);
            t_metro.push_back(m.secondi);
            cpu_programma.push_back(p.cpu);
            cpu_metro.push_back(m.cpu);
            memoria_programma = il_piu_alto(memoria_programma, p.memoria);
            memoria_metro = il_piu_alto(memoria_metro, m.memoria);
            std::printf("  giro %d: programma %.2f s, metro %.2f s\n", g + 1, p.secondi, m.secondi);
        }
        const double tp = mediana(t_programma), tm = mediana(t_metro);
        std::printf("  programma intero: %.2f s (%.0f foto/s), CPU %.1f s\n", tp, r.numero / tp,
                    mediana(cpu_programma));
        std::printf("    picchi di memoria: %s\n", descrivi(memoria_programma).c_str());
        std::printf("  metro vipsthumbnail: %.2f s (%.0f miniature/s), CPU %.1f s\n", tm,
                    con_posizione.size() / tm, mediana(cpu_metro));
        std::printf("    picchi di memoria: %s\n", descrivi(memoria_metro).c_str());
        const picchi_albero tutti = il_piu_alto(memoria_programma, memoria_metro);
        std::printf("  campionatore della memoria: ogni %lld ms, %.2f ms di CPU a campione (%d campioni)\n",
                    static_cast<long long>(globoscatti::bench::PASSO_CAMPIONI.count()),
                    1e3 * tutti.cpu_campionatore / std::max(1, tutti.campioni), tutti.campioni);
        std::printf("  programma / metro: %.2f× il tempo (mediane di %d giri alternati), carico alla fine %s\n",
                    tp / tm, giri, carico().c_str());
        stampa_qualita(qui, r);
        std::fflush(stdout);
    }
    return tutto_ok ? 0 : 1;
}
