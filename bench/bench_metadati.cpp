// Leggere i metadati non decodifica i pixel: analizza_cartella su 1000 foto da
// fotocamera (4000×3000, senza GPS) contro la decodifica completa di una sola.
// Uso: bench_metadati [CARTELLA [NUMERO]]; le foto si generano una volta e restano.
#include <cstdio>
#include <filesystem>
#include <string>

#include <vips/vips8>

#include "analisi/analisi.hpp"
#include "esame/lettura_immagini.hpp"
#include "cronometro.hpp"
#include "foto_sintetiche.hpp"

namespace fs = std::filesystem;
using globoscatti::bench::orologio;
using globoscatti::bench::secondi_da;

namespace {

// Una foto generata e copiata: file distinti con gli stessi byte.
void prepara_foto(const fs::path& cartella, int numero) {
    fs::create_directories(cartella);
    const fs::path prima = cartella / "foto_00001.jpg";
    if (!fs::exists(prima)) {
        globoscatti::strumenti::opzioni_foto o;
        o.larghezza = 4000;
        o.altezza = 3000;
        o.simile_a_foto = true;
        o.qualita_jpeg = 85;
        o.data_originale = "2024:05:01 10:00:00";
        o.orientamento = 1;
        globoscatti::strumenti::scrivi_foto(prima, o);
    }
    for (int i = 2; i <= numero; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "foto_%05d.jpg", i);
        if (!fs::exists(cartella / nome)) fs::copy_file(prima, cartella / nome);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path cartella =
        argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "globoscatti_bench_metadati";
    const int numero = argc > 2 ? std::stoi(argv[2]) : 1000;
    globoscatti::esame::prepara_lettura_immagini();
    prepara_foto(cartella, numero);
    const auto dimensione = fs::file_size(cartella / "foto_00001.jpg");

    // Un primo giro porta i file nella cache del sistema; si misurano i successivi,
    // uno alla volta e su tutti i thread.
    globoscatti::analisi::analizza_cartella(cartella);
    std::printf("foto: %d da %.1f MB (4000x3000), senza GPS\n", numero, dimensione / 1e6);
    double t_uno = 0.0;
    for (std::size_t thread : {1u, 0u}) {
        const auto inizio = orologio::now();
        const auto r = globoscatti::analisi::analizza_cartella(cartella, {}, thread);
        const double t = secondi_da(inizio);
        if (thread == 1) t_uno = t;
        std::printf("analizza_cartella (%s): %.3f s, %.3f ms per foto, %.0f foto/s, senza GPS %lld, errori %zu\n",
                    thread == 1 ? "uno alla volta" : "tutti i thread", t, 1e3 * t / numero,
                    numero / t, static_cast<long long>(r.senza_gps), r.errori.size());
    }

    const auto inizio = orologio::now();
    vips::VImage::new_from_file((cartella / "foto_00001.jpg").c_str(),
                                vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
        .avg();
    const double t_decodifica = secondi_da(inizio);
    std::printf("decodifica completa di una foto: %.1f ms (%.0f volte la lettura dei metadati, uno alla volta)\n",
                1e3 * t_decodifica, t_decodifica / (t_uno / numero));
    return 0;
}
