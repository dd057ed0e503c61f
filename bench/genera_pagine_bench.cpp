// Scrive le pagine del benchmark del browser: 1200 foto con le anteprime dentro
// la pagina, 20000 e 100000 foto con le anteprime in file, ognuna anche senza i
// contorni dei paesi, con un'anteprima realistica
// (rumore simile a una foto, 320 × 240, JPEG 82) per ogni record.

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "esame/lettura_immagini.hpp"
#include "foto/deposito_anteprime.hpp"
#include "esame/miniature.hpp"
#include "foto_sintetiche.hpp"
#include "mappa/mappa.hpp"
#include "risorse.hpp"

using namespace globoscatti;
namespace fs = std::filesystem;

namespace {

struct paese {
    const char* cc;
    const char* nome;
    double lat, lon;
};

const paese PAESI[] = {
    {"IT", "Italia", 42.5, 12.5},    {"FR", "Francia", 46.5, 2.5},   {"ES", "Spagna", 40.2, -3.7},
    {"DE", "Germania", 51.0, 10.0},  {"PT", "Portogallo", 39.6, -8.0}, {"GR", "Grecia", 39.0, 22.0},
    {"AT", "Austria", 47.5, 14.5},   {"CH", "Svizzera", 46.8, 8.2},  {"NL", "Paesi Bassi", 52.2, 5.5},
    {"HR", "Croazia", 45.1, 15.2},
};

// L'anteprima del record `indice`: la stessa immagine con un commento JPEG
// (segmento COM subito dopo l'inizio) che porta l'indice, così che ogni record
// abbia la sua, come nelle raccolte vere.
std::string anteprima_del_record(const std::string& jpeg, std::size_t indice) {
    std::string commento = "\xFF\xFE";
    const std::string testo = std::to_string(indice);
    const std::size_t lunghezza = testo.size() + 2;
    commento += static_cast<char>(lunghezza >> 8);
    commento += static_cast<char>(lunghezza & 0xFF);
    commento += testo;
    return jpeg.substr(0, 2) + commento + jpeg.substr(2);
}

std::vector<foto::punto_foto> punti(std::size_t quanti, foto::anteprima miniatura,
                                       foto::deposito_anteprime& anteprime, const std::string& jpeg,
                                       foto::conteggio_paesi& conteggio) {
    // Dentro la pagina ogni anteprima è diversa; nella cartella basta una per
    // tutti, perché lì ogni record ha comunque il suo file.
    const bool incorporate = quanti <= mappa::SOGLIA_FOTO_MINIATURE_ESTERNE;
    std::vector<foto::punto_foto> v;
    for (std::size_t k = 0; k < std::size(PAESI) && k < quanti; ++k)
        conteggio.push_back({PAESI[k].cc, {PAESI[k].nome, 0}});
    for (std::size_t i = 0; i < quanti; ++i) {
        const paese& p = PAESI[i % std::size(PAESI)];
        foto::punto_foto f;
        // Una spirale attorno al centro del paese: posizioni distinte, cluster realistici.
        const double a = static_cast<double>(i) * 0.618;
        f.lat = p.lat + std::cos(a) * static_cast<double>(i % 97) / 40.0;
        f.lon = p.lon + std::sin(a) * static_cast<double>(i % 89) / 40.0;
        f.nome = "IMG_" + std::to_string(10000 + i) + ".jpg";
        f.data = "01/05/2023 10:" + std::to_string(10 + i % 50);
        // Cinque anni, per il filtro degli anni della pagina.
        f.data_dt = foto::data_ora{2019 + static_cast<int>(i % 5), 5, 1, 10, 10 + static_cast<int>(i % 50), 0};
        f.miniatura = incorporate ? anteprime.aggiungi(anteprima_del_record(jpeg, i)) : miniatura;
        f.paese_cc = p.cc;
        f.paese_nome = p.nome;
        v.push_back(std::move(f));
        ++conteggio[i % std::size(PAESI)].second.conteggio;
    }
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: %s CARTELLA\n", argv[0]);
        return 2;
    }
    globoscatti::esame::prepara_lettura_immagini();
    const fs::path cartella = argv[1];
    fs::create_directories(cartella);
    const fs::path jpeg = cartella / "anteprima.jpg";
    strumenti::opzioni_foto o;
    o.larghezza = esame::LATO_MINIATURA;
    o.altezza = 240;
    o.simile_a_foto = true;
    o.qualita_jpeg = esame::QUALITA_MINIATURA;
    strumenti::scrivi_foto(jpeg, o);
    std::ifstream f(jpeg, std::ios::binary);
    const std::string byte((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    foto::deposito_anteprime anteprime;
    const foto::anteprima miniatura = anteprime.aggiungi(byte);

    for (const std::size_t quanti : {std::size_t{1200}, std::size_t{20000}, std::size_t{100000}}) {
        foto::conteggio_paesi conteggio;
        const auto v = punti(quanti, miniatura, anteprime, byte, conteggio);
        const fs::path pagina = cartella / ("pagina_" + std::to_string(quanti) + ".html");
        mappa::crea_mappa(v, anteprime, pagina, conteggio, 5.1, {}, 0);
        std::printf("%s\n", pagina.c_str());
        // La stessa pagina senza i contorni dei paesi, per misurare quanto costano;
        // le anteprime esterne restano quelle della cartella della pagina intera.
        std::string html;
        {
            std::ifstream letta(pagina, std::ios::binary);
            html.assign(std::istreambuf_iterator<char>(letta), std::istreambuf_iterator<char>());
        }
        const auto dove = html.find(mappa::CONTORNI_PAESI_JS);
        if (mappa::CONTORNI_PAESI_JS.empty() || dove == std::string::npos) {
            std::fprintf(stderr, "%s: contorni dei paesi non trovati\n", pagina.c_str());
            return 1;
        }
        html.erase(dove, mappa::CONTORNI_PAESI_JS.size());
        const fs::path senza = cartella / ("pagina_" + std::to_string(quanti) + "_senza_contorni.html");
        std::ofstream(senza, std::ios::binary) << html;
        std::printf("%s\n", senza.c_str());
    }
    return 0;
}
