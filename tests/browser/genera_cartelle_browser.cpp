// Scrive le cartelle di foto delle prove nel browser: "normale" con pochi paesi,
// due viaggi, nomi ostili e una data EXIF con markup; "grande" con 1201 foto,
// una più della soglia delle anteprime esterne; "originali" con nomi da
// codificare in un URL, in una sottocartella e un TIFF; "striscia" con un
// cluster di 30 foto.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "esame/lettura_immagini.hpp"
#include "foto_sintetiche.hpp"

using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
namespace fs = std::filesystem;

namespace {

void foto(const fs::path& percorso, double lat, double lon, std::optional<std::string> data,
          std::string formato = "jpg") {
    opzioni_foto o;
    o.formato = std::move(formato);
    o.gps = {lat, lon};
    o.data_originale = std::move(data);
    o.angolo_segnato = true;
    scrivi_foto(percorso, o);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARTELLA\n", argv[0]);
        return 2;
    }
    globoscatti::esame::prepara_lettura_immagini();
    const fs::path normale = fs::path(argv[1]) / "normale";
    fs::create_directories(normale);
    foto(normale / "roma.jpg", 41.9028, 12.4964, "2023:05:01 10:00:00");
    foto(normale / "<b>x<\\b>&'\".jpg", 45.4642, 9.19, "2023:05:02 11:00:00");
    foto(normale / "<img src=x onerror=alert(1)>.jpg", 43.7696, 11.2558, "</script><script>alert(2)</script>");
    foto(normale / "caff\xE8.jpg", 40.8518, 14.2681, "2023:05:03 09:00:00");
    foto(normale / "parigi.jpg", 48.8566, 2.3522, "2023:08:10 12:00:00");
    foto(normale / "lione.jpg", 45.764, 4.8357, "2023:08:11 12:00:00");
    foto(normale / "oceano.jpg", 10.0, -40.0, std::nullopt);

    // "anni": tre anni e foto senza data in due paesi, per il filtro degli anni.
    const fs::path anni = fs::path(argv[1]) / "anni";
    fs::create_directories(anni);
    foto(anni / "it_2021_a.jpg", 41.9, 12.5, "2021:06:01 10:00:00");
    foto(anni / "it_2021_b.jpg", 43.77, 11.25, "2021:06:02 10:00:00");
    foto(anni / "it_2022.jpg", 45.46, 9.19, "2022:03:01 10:00:00");
    foto(anni / "it_senza.jpg", 40.85, 14.27, std::nullopt);
    foto(anni / "fr_2021.jpg", 48.86, 2.35, "2021:09:01 10:00:00");
    foto(anni / "fr_2022_a.jpg", 45.76, 4.84, "2022:07:01 10:00:00");
    foto(anni / "fr_2022_b.jpg", 43.3, 5.37, "2022:07:02 10:00:00");
    foto(anni / "fr_2024.jpg", 43.6, 1.44, "2024:01:05 10:00:00");

    const fs::path originali = fs::path(argv[1]) / "originali";
    fs::create_directories(originali / "sotto #2");
    foto(originali / "a b.jpg", 41.9, 12.5, std::nullopt);
    foto(originali / "x#1 100%.jpg", 45.46, 9.19, std::nullopt);
    foto(originali / "sotto #2" / "caff\xC3\xA8.jpg", 48.86, 2.35, std::nullopt);
    foto(originali / "t.tif", 43.6, 1.44, std::nullopt, "tif");

    // "striscia": 30 foto a una trentina di metri l'una dall'altra, un solo cluster allo zoom iniziale; le
    // date non seguono l'ordine dei nomi.
    const fs::path striscia = fs::path(argv[1]) / "striscia";
    fs::create_directories(striscia);
    for (int i = 0; i < 30; ++i) {
        char nome[32], data[32];
        std::snprintf(nome, sizeof nome, "s%02d.jpg", i);
        std::snprintf(data, sizeof data, "2022:01:%02d 10:00:00", (i * 7) % 30 + 1);
        foto(striscia / nome, 45.07 + i * 0.0003, 7.68, data);
    }

    const fs::path grande = fs::path(argv[1]) / "grande";
    fs::create_directories(grande);
    for (int i = 0; i < 1201; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "g%04d.jpg", i);
        foto(grande / nome, 44.0 + (i % 40) * 0.05, 10.0 + (i / 40) * 0.05, std::nullopt);
    }
    return 0;
}
