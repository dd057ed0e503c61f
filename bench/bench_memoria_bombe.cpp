// Memoria dell'analisi su file piccoli che costano molto da decodificare: 15
// copie di un WebP senza perdita 16383×16383 con alfa (pochi KB) e 15 di un JPEG
// progressivo 18000×18000 (qualche MB), tutti con GPS. Il programma intero, su
// tutti i core, resta entro il suo bilancio di memoria più 300 MB, contato come
// somma dei PSS di tutto il suo albero di processi (le librerie condivise una
// volta sola, non una per processo); accanto, a giri alterni, vipsthumbnail un
// file alla volta sugli stessi file (il minimo che serve per decodificarli: più
// file insieme non ci starebbero nella macchina).
// Uso: bench_memoria_bombe [CARTELLA]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "esame/lettura_immagini.hpp"
#include "esame/bilancio_memoria.hpp"
#include "esame/miniature.hpp"
#include "processo.hpp"
#include "foto_sintetiche.hpp"

namespace fs = std::filesystem;
using globoscatti::bench::esegui_misurato;
using globoscatti::bench::processo_misurato;
using globoscatti::strumenti::opzioni_foto;

namespace {

constexpr int COPIE = 15;
constexpr double MB = 1024.0 * 1024.0;

void prepara(const fs::path& cartella) {
    const fs::path originali = cartella / "originali", foto = cartella / "foto";
    fs::create_directories(originali);
    fs::create_directories(foto);
    if (!fs::exists(originali / "bomba.webp")) {
        opzioni_foto o;
        o.larghezza = o.altezza = 16383;
        o.formato = "webp";
        o.bande = 4;
        o.senza_perdita = true;
        o.gps = {{41.9, 12.5}};
        globoscatti::strumenti::scrivi_foto(originali / "bomba.webp", o);
    }
    if (!fs::exists(originali / "bomba.jpg")) {
        opzioni_foto o;
        o.larghezza = o.altezza = 18000;
        o.progressivo = true;
        o.gps = {{48.86, 2.35}};
        globoscatti::strumenti::scrivi_foto(originali / "bomba.jpg", o);
    }
    for (int i = 0; i < COPIE; ++i)
        for (const char* estensione : {"webp", "jpg"}) {
            const fs::path copia = foto / ("bomba_" + std::to_string(i) + "." + estensione);
            if (!fs::exists(copia)) fs::copy_file(originali / (std::string("bomba.") + estensione), copia);
        }
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path cartella = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "globoscatti_bench_bombe";
    globoscatti::esame::prepara_lettura_immagini();
    prepara(cartella);
    const fs::path foto = cartella / "foto";
    const double bilancio = globoscatti::esame::bilancio_predefinito() / MB;
    std::printf("%d copie di bomba.webp (%.0f KB) e di bomba.jpg (%.1f MB); bilancio %.0f MB\n", COPIE,
                fs::file_size(cartella / "originali/bomba.webp") / 1024.0,
                fs::file_size(cartella / "originali/bomba.jpg") / MB, bilancio);

    const std::string uscita = (cartella / "vipsthumbnail").string();
    fs::create_directories(uscita);
    const std::string uno_alla_volta = "find '" + foto.string() + "' -type f -print0 | xargs -0 -P 1 -n 1 vipsthumbnail --size " +
                                       std::to_string(globoscatti::esame::LATO_MINIATURA) + " -o '" + uscita +
                                       "/%s.jpg[Q=82,strip]'";
    bool entro = true;
    for (int giro = 1; giro <= 2; ++giro) {
        const processo_misurato programma =
            esegui_misurato({GLOBOSCATTI_ESEGUIBILE, foto.string(), (cartella / "mappa.html").string()});
        std::printf("giro %d, programma su tutti i core: %s; %.1f s, stato %d\n", giro,
                    descrivi(programma.memoria).c_str(), programma.secondi, programma.stato);
        entro = entro && programma.stato == 0 && programma.memoria.albero_pss_mb < bilancio + 300;
        const processo_misurato vt = esegui_misurato({"sh", "-c", uno_alla_volta});
        std::printf("giro %d, vipsthumbnail un file alla volta: %s; %.1f s, stato %d\n", giro,
                    descrivi(vt.memoria).c_str(), vt.secondi, vt.stato);
    }
    std::printf("PSS dell'albero del programma sotto il bilancio più 300 MB (%.0f MB): %s\n", bilancio + 300,
                entro ? "sì" : "NO");
    return entro ? 0 : 1;
}
