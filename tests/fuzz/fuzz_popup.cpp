// Il popup di una foto con testi qualsiasi (nome, sorgente dell'immagine, data,
// codice e nome del paese, separati dal byte 0; i campi che mancano in fondo
// sono assenti): il frammento ha solo i suoi div e l'img, e ogni testo si
// rilegge uguale a quello dato.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "foto/punto_foto.hpp"
#include "comune.hpp"
#include "geo_paesi/paesi.hpp"
#include "mappa/mappa.hpp"
#include "testo/utf8.hpp"
#include "verifica_html.hpp"

using namespace globoscatti;
using fuzz::fallisci;

namespace {

std::optional<std::string> campo(const std::vector<std::string>& campi, std::size_t i) {
    if (i < campi.size()) return campi[i];
    return std::nullopt;
}

// Vuota, oppure due indicatori regionali (U+1F1E6..U+1F1FF, in UTF-8 F0 9F 87 A6..BF).
bool bandiera_ben_fatta(const std::string& b) {
    if (b.empty()) return true;
    if (b.size() != 8) return false;
    for (std::size_t i = 0; i < 8; i += 4) {
        const auto u = [&](std::size_t k) { return static_cast<unsigned char>(b[i + k]); };
        if (u(0) != 0xF0 || u(1) != 0x9F || u(2) != 0x87 || u(3) < 0xA6 || u(3) > 0xBF) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const auto campi = fuzz::dividi(dati, dimensione, 1);
    foto::punto_foto p;
    p.nome = campi[0];
    const std::string sorgente = campo(campi, 1).value_or("data:image/jpeg;base64,AAAA");
    p.data = campo(campi, 2);
    p.paese_cc = campo(campi, 3);
    p.paese_nome = campo(campi, 4);

    const std::string html = mappa::_html_popup(p, sorgente);
    const fuzz::esito_html esito = fuzz::verifica_html(html, {"div", "img"}, {"img"}, {"style", "src"});
    if (!esito.difetto.empty()) fallisci(esito.difetto, html);

    const bool con_paese = p.paese_nome && !p.paese_nome->empty();
    const bool con_data = p.data && !p.data->empty();
    const auto& e = esito.elementi;
    if (e.size() != 3u + con_paese + con_data) fallisci("numero di elementi inatteso", html);
    if (e[0].nome != "div" || e[1].nome != "img" || e[2].nome != "div") fallisci("struttura inattesa", html);
    if (e[1].attributi.size() != 2 || e[1].attributi[0].first != "src" ||
        e[1].attributi[0].second != testo::utf8_valido(sorgente))
        fallisci("sorgente dell'immagine alterata", html);
    if (e[2].testo != testo::utf8_valido(p.nome)) fallisci("nome del file alterato", html);
    const std::string bandiera = geo_paesi::bandiera_emoji(p.paese_cc);
    if (!bandiera_ben_fatta(bandiera)) fallisci("bandiera che non è fatta di indicatori regionali", bandiera);
    if (con_paese && e[3].testo != bandiera + " " + testo::utf8_valido(*p.paese_nome))
        fallisci("riga del paese alterata", html);
    if (con_data && e.back().testo != testo::utf8_valido(*p.data)) fallisci("data alterata", html);
    if (e[0].testo.find_first_not_of(" \n") != std::string::npos) fallisci("testo estraneo nel popup", html);
    return 0;
}
