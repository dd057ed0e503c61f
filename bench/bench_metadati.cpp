// Leggere i metadati non decodifica i pixel: analizza_cartella su 1000 foto da
// fotocamera (4000×3000, senza GPS) contro la decodifica completa di una sola.
// Uso: bench_metadati [CARTELLA [NUMERO]]; le foto si generano una volta e restano.
#include <cstdio>
#include <filesystem>
#include <string>

#include <vips/vips8>

#include "analisi/analisi.hpp"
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
    globoscatti::analisi::prepara_lettura_immagini();
    prepara_foto(cartella, numero);
    const auto dimensione = fs::file_size(cartella / "foto_00001.jpg");

    // Un primo giro porta i file nella cache del sistema; si misura il secondo.
    globoscatti::analisi::analizza_cartella(cartella);
    auto inizio = orologio::now();
    const auto r = globoscatti::analisi::analizza_cartella(cartella);
    const double t_analisi = secondi_da(inizio);

    inizio = orologio::now();
    vips::VImage::new_from_file((cartella / "foto_00001.jpg").c_str(),
                                vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))
        .avg();
    const double t_decodifica = secondi_da(inizio);

    std::printf("foto: %lld da %.1f MB (4000x3000), senza GPS: %lld, errori: %zu\n",
                static_cast<long long>(r.totale_foto), dimensione / 1e6,
                static_cast<long long>(r.senza_gps), r.errori.size());
    std::printf("analizza_cartella: %.3f s in tutto, %.3f ms per foto, %.0f foto/s\n", t_analisi,
                1e3 * t_analisi / numero, numero / t_analisi);
    std::printf("decodifica completa di una foto: %.1f ms (%.0f volte una lettura dei metadati)\n",
                1e3 * t_decodifica, t_decodifica / (t_analisi / numero));
    return 0;
}
