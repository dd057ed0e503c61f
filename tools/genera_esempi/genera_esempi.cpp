// Rigenera la cartella esempi/: foto sintetiche con posizioni in vari paesi e
// date che formano alcuni viaggi. Sempre gli stessi byte a ogni esecuzione.
// Uso: genera_esempi CARTELLA   (riscrive i propri file, non tocca gli altri)
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foto_sintetiche.hpp"

namespace {

namespace fs = std::filesystem;
using globoscatti::strumenti::opzioni_foto;

struct esempio {
    const char* percorso;
    std::optional<std::pair<double, double>> gps;
    const char* data;  // nullptr: nessuna data
    int rosso, verde, blu;
    const char* formato = "jpg";
    int orientamento = 1;
};

// Luoghi ben dentro la terraferma, lontani da confini e coste. Viaggi: Italia in
// aprile, Francia e Spagna a luglio, Giappone a ottobre, Stati Uniti a marzo;
// tra un viaggio e l'altro passano mesi, dentro un viaggio al massimo due giorni.
const std::vector<esempio> ESEMPI = {
    {"IMG_0001.jpg", std::nullopt, "2023:01:15 12:00:00", 120, 120, 120},
    {"scansione_vecchia.jpg", std::nullopt, nullptr, 160, 140, 110},

    {"italia_2023/IMG_0101.jpg", {{41.8902, 12.4922}}, "2023:04:10 09:15:00", 200, 150, 90},
    {"italia_2023/IMG_0102.jpg", {{41.9109, 12.4818}}, "2023:04:10 16:40:12", 190, 140, 80},
    {"italia_2023/IMG_0103.jpg", {{41.8986, 12.4769}}, "2023:04:11 10:05:30", 210, 160, 100},
    {"italia_2023/IMG_0110.jpg", {{43.7731, 11.2560}}, "2023:04:12 11:20:00", 180, 120, 70},
    {"italia_2023/IMG_0111.jpg", {{43.7687, 11.2569}}, "2023:04:13 18:45:00", 170, 110, 60,
     "jpg", 6},
    {"italia_2023/IMG_0120.jpg", {{45.4642, 9.1900}}, "2023:04:14 08:30:00", 150, 150, 160},
    {"italia_2023/senza_data.jpg", {{44.4949, 11.3426}}, nullptr, 160, 100, 80},

    {"estate_2023/francia/P7010001.jpg", {{48.8584, 2.2945}}, "2023:07:01 10:00:00", 90, 120, 200},
    {"estate_2023/francia/P7010002.jpg", {{48.8606, 2.3376}}, "2023:07:01 15:30:00", 100, 130, 210},
    {"estate_2023/francia/P7030003.jpg", {{45.7640, 4.8357}}, "2023:07:03 12:10:00", 80, 110, 190},
    {"estate_2023/francia/P7040004.jpg", {{45.7597, 4.8422}}, "2023:07:04 09:00:00", 70, 100, 180},
    {"estate_2023/francia/senza_gps.jpg", std::nullopt, "2023:07:04 21:00:00", 60, 60, 90},
    {"estate_2023/spagna/DSC_2001.jpg", {{40.4168, -3.7038}}, "2023:07:06 11:00:00", 220, 180, 60},
    {"estate_2023/spagna/DSC_2002.jpg", {{40.4153, -3.6845}}, "2023:07:06 19:20:00", 230, 170, 50},
    {"estate_2023/spagna/DSC_2003.jpg", {{39.8628, -4.0273}}, "2023:07:07 10:45:00", 210, 160, 40},
    {"estate_2023/spagna/saragozza.png", {{41.6488, -0.8891}}, "2023:07:08 17:00:00", 200, 150, 30,
     "png"},

    {"giappone/kyoto/DSCF3001.jpg", {{35.0116, 135.7681}}, "2023:10:20 08:00:00", 200, 60, 60},
    {"giappone/kyoto/DSCF3002.jpg", {{34.9671, 135.7727}}, "2023:10:20 13:30:00", 210, 70, 70},
    {"giappone/kyoto/DSCF3003.jpg", {{35.0394, 135.7292}}, "2023:10:21 09:10:00", 190, 50, 50},
    {"giappone/DSCF3010.jpg", {{34.6851, 135.8048}}, "2023:10:22 14:00:00", 180, 90, 60},
    {"giappone/DSCF3011.jpg", {{34.6890, 135.8398}}, "2023:10:23 10:30:00", 170, 80, 50},
    {"giappone/DSCF3020.jpg", {{36.2381, 137.9720}}, "2023:10:25 07:45:00", 120, 160, 200},
    {"giappone/screenshot.jpg", std::nullopt, "2023:10:25 22:00:00", 240, 240, 240},

    {"usa_2024/IMG_5001.jpg", {{39.7392, -104.9903}}, "2024:03:05 09:00:00", 140, 90, 50},
    {"usa_2024/IMG_5002.jpg", {{39.7294, -104.8319}}, "2024:03:06 12:00:00", 150, 100, 60},
    {"usa_2024/IMG_5010.jpg", {{35.6870, -105.9378}}, "2024:03:07 16:20:00", 200, 120, 70},
    {"usa_2024/IMG_5011.jpg", {{35.6911, -105.9445}}, "2024:03:08 10:10:00", 190, 110, 60},
    {"usa_2024/IMG_5020.jpg", {{40.7608, -111.8910}}, "2024:03:09 18:00:00", 110, 130, 170},
};

void genera(const fs::path& cartella) {
    int seme = 1;
    for (const esempio& e : ESEMPI) {
        const fs::path p = cartella / e.percorso;
        fs::create_directories(p.parent_path());
        opzioni_foto o;
        o.larghezza = 480;
        o.altezza = 360;
        o.formato = e.formato;
        o.simile_a_foto = true;
        o.seme = seme++;
        o.rosso = e.rosso;
        o.verde = e.verde;
        o.blu = e.blu;
        o.qualita_jpeg = 75;
        o.gps = e.gps;
        if (e.data) o.data_originale = e.data;
        if (e.orientamento != 1) {
            // Pixel memorizzati di traverso, con il segno nell'angolo: dritti
            // solo se si applica l'orientamento.
            o.orientamento = e.orientamento;
            o.angolo_segnato = true;
        }
        globoscatti::strumenti::scrivi_foto(p, o);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARTELLA\n", argv[0]);
        return 2;
    }
    try {
        genera(argv[1]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "genera_esempi: %s\n", e.what());
        return 1;
    }
    return 0;
}
