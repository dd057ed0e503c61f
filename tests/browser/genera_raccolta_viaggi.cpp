// Scrive una raccolta di dimensioni vere per le prove della pagina nel browser:
// sei anni (2019-2024) di fine settimana in Italia, il paese di casa, uno ogni
// due settimane, e tredici viaggi in quattordici paesi all'estero, più qualche
// foto senza data. Più di 2000 foto in 15 paesi, più di 150 viaggi in casa.
// Uso: genera_raccolta_viaggi CARTELLA
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "esame/lettura_immagini.hpp"
#include "foto_sintetiche.hpp"

namespace fs = std::filesystem;

namespace {

struct luogo {
    double lat, lon;
};

// Città ben dentro i loro paesi.
const luogo CASA[] = {{41.9028, 12.4964}, {45.4642, 9.19},    {43.7696, 11.2558}, {40.8518, 14.2681},
                      {45.0703, 7.6869},  {44.4949, 11.3426}, {45.4384, 10.9916}, {43.1107, 12.3908}};

struct viaggio_estero {
    int anno, mese, giorno, giorni;
    std::vector<luogo> tappe;  // una tappa per giorno, l'ultima fino alla fine
};

const std::vector<viaggio_estero> ESTERO = {
    {2019, 4, 20, 5, {{48.8566, 2.3522}, {45.764, 4.8357}}},                     // Francia
    {2019, 8, 5, 8, {{40.4168, -3.7038}, {38.5714, -7.9135}}},                   // Spagna, Portogallo
    {2020, 2, 10, 4, {{48.2082, 16.3738}}},                                      // Austria
    {2021, 7, 10, 7, {{37.9838, 23.7275}, {39.6243, 22.4195}}},                  // Grecia
    {2021, 10, 2, 5, {{52.52, 13.405}, {52.0907, 5.1214}}},                      // Germania, Paesi Bassi
    {2022, 5, 14, 6, {{51.5074, -0.1278}}},                                      // Regno Unito
    {2022, 8, 1, 10, {{39.7392, -104.9903}, {41.8781, -87.6298}}},               // Stati Uniti
    {2023, 3, 5, 5, {{47.3769, 8.5417}, {46.948, 7.4474}}},                      // Svizzera
    {2023, 6, 10, 6, {{45.815, 15.9819}}},                                       // Croazia
    {2023, 9, 20, 12, {{35.6762, 139.6503}, {35.0116, 135.7681}}},               // Giappone
    {2024, 3, 5, 5, {{31.6295, -7.9811}}},                                       // Marocco
    {2024, 6, 15, 5, {{63.9331, -20.9971}}},                                     // Islanda
    {2024, 10, 10, 4, {{48.8566, 2.3522}}},                                      // Francia
};

const int FOTO_AL_GIORNO_ESTERO = 10;
const int FOTO_AL_GIORNO_CASA = 4;
const int FOTO_SENZA_DATA = 40;

struct foto_da_scrivere {
    std::string nome;
    luogo posizione;
    std::optional<std::string> data;
};

// I giorni dal 1° gennaio 1970, calendario civile.
long giorno_assoluto(int anno, int mese, int giorno) {
    const int a = anno - (mese <= 2), m = mese <= 2 ? mese + 9 : mese - 3;
    const long era = a / 400, anno_era = a - era * 400;
    const long giorno_anno = (153 * m + 2) / 5 + giorno - 1;
    return era * 146097 + (anno_era * 365 + anno_era / 4 - anno_era / 100 + giorno_anno) - 719468;
}

std::string data_exif(long giorno, int ora, int minuto) {
    // Dal giorno assoluto alla data civile.
    const long z = giorno + 719468, era = z / 146097, doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    const long g = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const long a = yoe + era * 400 + (m <= 2);
    char testo[64];
    std::snprintf(testo, sizeof testo, "%04d:%02d:%02d %02d:%02d:00", static_cast<int>(a), static_cast<int>(m),
                  static_cast<int>(g), ora, minuto);
    return testo;
}

// Un passo attorno alla città: le foto di un giorno stanno in qualche km.
luogo vicino(luogo c, int i) {
    return {c.lat + ((i * 37) % 23 - 11) * 0.0015, c.lon + ((i * 53) % 29 - 14) * 0.0015};
}

std::vector<foto_da_scrivere> raccolta() {
    std::vector<foto_da_scrivere> foto;
    auto aggiungi = [&](luogo p, std::optional<std::string> data) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "IMG_%05zu.jpg", foto.size());
        foto.push_back({nome, p, std::move(data)});
    };
    std::vector<std::pair<long, long>> occupati;  // i giorni dei viaggi all'estero
    for (const viaggio_estero& v : ESTERO) {
        const long inizio = giorno_assoluto(v.anno, v.mese, v.giorno);
        occupati.push_back({inizio, inizio + v.giorni - 1});
        for (int d = 0; d < v.giorni; ++d) {
            const luogo tappa = v.tappe[std::min<std::size_t>(d * v.tappe.size() / v.giorni, v.tappe.size() - 1)];
            for (int k = 0; k < FOTO_AL_GIORNO_ESTERO; ++k)
                aggiungi(vicino(tappa, d * FOTO_AL_GIORNO_ESTERO + k), data_exif(inizio + d, 9 + k, 7 * k % 60));
        }
    }
    // I fine settimana a casa, uno ogni due settimane, lontani dai viaggi.
    const long primo_sabato = giorno_assoluto(2019, 1, 5), fine = giorno_assoluto(2024, 12, 31);
    int citta = 0;
    for (long sabato = primo_sabato; sabato + 1 <= fine; sabato += 14) {
        bool libero = true;
        for (const auto& [da, a] : occupati) libero = libero && (sabato + 1 < da - 4 || sabato > a + 4);
        if (!libero) continue;
        const luogo c = CASA[citta++ % std::size(CASA)];
        for (int d = 0; d < 2; ++d)
            for (int k = 0; k < FOTO_AL_GIORNO_CASA; ++k)
                aggiungi(vicino(c, citta * 8 + d * FOTO_AL_GIORNO_CASA + k), data_exif(sabato + d, 10 + 2 * k, 15));
    }
    for (int i = 0; i < FOTO_SENZA_DATA; ++i) aggiungi(vicino(CASA[i % std::size(CASA)], i), std::nullopt);
    return foto;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARTELLA\n", argv[0]);
        return 2;
    }
    const fs::path cartella = argv[1];
    fs::create_directories(cartella);
    globoscatti::esame::prepara_lettura_immagini();
    const std::vector<foto_da_scrivere> foto = raccolta();
    for (std::size_t i = 0; i < foto.size(); ++i) {
        globoscatti::strumenti::opzioni_foto o;
        o.gps = std::pair{foto[i].posizione.lat, foto[i].posizione.lon};
        o.data_originale = foto[i].data;
        // Un colore per foto, perché la striscia delle anteprime si legga.
        o.rosso = 40 + static_cast<int>(i * 37 % 180);
        o.verde = 60 + static_cast<int>(i * 91 % 160);
        o.blu = 50 + static_cast<int>(i * 53 % 170);
        globoscatti::strumenti::scrivi_foto(cartella / foto[i].nome, o);
    }
    std::printf("%zu foto\n", foto.size());
    return 0;
}
