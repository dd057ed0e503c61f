// Miniature al secondo da foto 4000×3000 simili a quelle di una fotocamera, su
// un thread, accanto a vipsthumbnail (stessi file, stesso lato, stessa qualità,
// un thread) nella stessa esecuzione.
// Uso: bench_miniature [CARTELLA [NUMERO [GIRI]]]; le foto si generano una volta e restano.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "esame/lettura_immagini.hpp"
#include "esame/miniature.hpp"
#include "cronometro.hpp"
#include "foto_sintetiche.hpp"

namespace fs = std::filesystem;
using globoscatti::bench::orologio;
using globoscatti::bench::secondi_da;

namespace {

constexpr int FOTO_DIVERSE = 8;

// FOTO_DIVERSE foto con semi diversi, ripetute fino a numero file.
std::vector<fs::path> prepara_foto(const fs::path& cartella, int numero) {
    // Files already in the folder are kept as they are, so new values in the options below take
    // effect only in an empty folder.
    fs::create_directories(cartella);
    std::vector<fs::path> file;
    for (int i = 0; i < numero; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "foto_%05d.jpg", i + 1);
        const fs::path p = cartella / nome;
        if (!fs::exists(p)) {
            // Photos 1 to 8 are generated with seeds 1 to 8, later ones are copies: with i = 8 the
            // source is file[0], with i = 39 it is file[7]. The source has always been pushed
            // already, because i % FOTO_DIVERSE is smaller than i here.
            if (i < FOTO_DIVERSE) {
                globoscatti::strumenti::opzioni_foto o;
                o.larghezza = 4000;
                o.altezza = 3000;
                o.simile_a_foto = true;
                o.seme = i + 1;
                o.qualita_jpeg = 90;
                o.gps = {{45.4642, 9.19}};
                o.data_originale = "2024:05:01 10:00:00";
                o.orientamento = 1;
                globoscatti::strumenti::scrivi_foto(p, o);
            } else {
                fs::copy_file(file[static_cast<std::size_t>(i % FOTO_DIVERSE)], p);
            }
        }
        file.push_back(p);
    }
    return file;
}

// A high-water mark, in KB on Linux: it can rise but not fall. RUSAGE_SELF leaves out child
// processes, so the memory of vipsthumbnail is not in it.
long picco_memoria_kb() {
    rusage uso{};
    getrusage(RUSAGE_SELF, &uso);
    return uso.ru_maxrss;
}

// Adds the JPEG sizes to byte without clearing it first; a caller that wants the total of one
// round must zero it.
double tempo_miniature(const std::vector<fs::path>& file, std::size_t& byte) {
    const auto inizio = orologio::now();
    for (const auto& p : file) byte += globoscatti::esame::_crea_miniatura(p).size();
    return secondi_da(inizio);
}

// One process handles the whole list, so the start of the shell and of vipsthumbnail is in the
// measured time, but once per round and not once per photo.
double tempo_vipsthumbnail(const std::vector<fs::path>& file, const fs::path& uscita) {
    using globoscatti::esame::LATO_MINIATURA, globoscatti::esame::QUALITA_MINIATURA;
    // The quotes around the size keep the shell from reading ">" as a redirection; to
    // vipsthumbnail it means shrink only. It replaces %s with the base name of each input.
    std::string comando = "VIPS_CONCURRENCY=1 vipsthumbnail --size '" + std::to_string(LATO_MINIATURA) + "x" +
                          std::to_string(LATO_MINIATURA) + ">' -o '" +
                          (uscita / ("%s.jpg[Q=" + std::to_string(QUALITA_MINIATURA) + ",strip]")).string() + "'";
    for (const auto& p : file) comando += " '" + p.string() + "'";
    const auto inizio = orologio::now();
    // A failed run ends the benchmark, since its time would otherwise enter the comparison.
    if (std::system(comando.c_str()) != 0) {
        std::fprintf(stderr, "vipsthumbnail non riuscito: %s\n", comando.c_str());
        std::exit(1);
    }
    return secondi_da(inizio);
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path cartella =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "globoscatti_bench_miniature";
    const int numero = argc > 2 ? std::stoi(argv[2]) : 40;
    const int giri = argc > 3 ? std::stoi(argv[3]) : 2;
    globoscatti::esame::prepara_lettura_immagini();
    const auto file = prepara_foto(cartella / "foto", numero);
    const fs::path uscita = cartella / "vipsthumbnail";
    fs::create_directories(uscita);

    // Un primo giro di ciascuno porta i file nella cache del sistema; poi si
    // alternano i giri e si tiene il migliore di ciascuno.
    std::size_t byte = 0;
    tempo_miniature(file, byte);
    // Read before the repeated rounds: set against the final peak, it shows whether memory keeps
    // growing as the same photos are processed again.
    const long picco_dopo_un_giro = picco_memoria_kb();
    tempo_vipsthumbnail(file, uscita);
    double migliore_nostro = 1e300, migliore_vips = 1e300;
    for (int g = 0; g < giri; ++g) {
        // Without this reset the average JPEG size printed below would cover several rounds
        // instead of the last one.
        byte = 0;
        migliore_nostro = std::min(migliore_nostro, tempo_miniature(file, byte));
        migliore_vips = std::min(migliore_vips, tempo_vipsthumbnail(file, uscita));
    }
    // Both rates divide the same number of photos by the best time: 40 photos in 0.5 s give 80 per
    // second.
    const double al_secondo_nostro = numero / migliore_nostro;
    const double al_secondo_vips = numero / migliore_vips;
    std::printf("foto: %d da %.1f MB (4000x3000, %d diverse), miglior giro su %d\n", numero,
                fs::file_size(file.front()) / 1e6, std::min(numero, FOTO_DIVERSE), giri);
    std::printf("_crea_miniatura: %6.1f miniature/s (%.2f ms l'una, JPEG medio %zu byte)\n",
                al_secondo_nostro, 1e3 * migliore_nostro / numero, byte / file.size());
    std::printf("vipsthumbnail:          %6.1f miniature/s (%.2f ms l'una)\n", al_secondo_vips,
                1e3 * migliore_vips / numero);
    std::printf("rapporto: %.1f %% di vipsthumbnail\n", 100.0 * al_secondo_nostro / al_secondo_vips);
    std::printf("memoria massima del processo: %ld MB dopo il primo giro, %ld MB alla fine\n",
                picco_dopo_un_giro / 1024, picco_memoria_kb() / 1024);
    return 0;
}
