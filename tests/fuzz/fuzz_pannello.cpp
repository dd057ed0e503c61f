// Il pannello statistico con nomi di paesi e codici qualsiasi. L'ingresso è una
// serie di testi separati dal byte 0: il primo decide se ci sono viaggi (primo
// byte dispari) e i chilometri (la sua lunghezza), poi coppie codice, nome (un
// nome che comincia col byte 1 è assente). Il frammento ha solo style, div e
// span, una riga per paese con la bandiera e il nome riletti uguali.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "foto/punto_foto.hpp"
#include "comune.hpp"
#include "geo_paesi/paesi.hpp"
#include "pannello.hpp"
#include "statistiche/formato.hpp"
#include "testo/utf8.hpp"
#include "verifica_html.hpp"

using namespace globoscatti;
using fuzz::fallisci;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dati, std::size_t dimensione) {
    const auto campi = fuzz::dividi(dati, dimensione, 1);
    foto::conteggio_paesi paesi;
    std::vector<std::string> righe_attese;
    for (std::size_t i = 1; i + 1 < campi.size() && paesi.size() < 32; i += 2) {
        foto::voce_paese voce;
        if (campi[i + 1].empty() || campi[i + 1][0] != '\x01') voce.nome = campi[i + 1];
        voce.conteggio = static_cast<std::int64_t>(i);
        righe_attese.push_back(geo_paesi::bandiera_emoji(campi[i]) + " " +
                               testo::utf8_valido(voce.nome.value_or("")));
        paesi.emplace_back(campi[i], voce);
    }
    std::vector<foto::viaggio> viaggi;
    const bool con_viaggi = !campi[0].empty() && (campi[0][0] & 1);
    if (con_viaggi) {
        viaggi.push_back({{2023, 5, 1, 8, 0, 0}, {2023, 5, 9, 20, 0, 0}, 12,
                          static_cast<std::int64_t>(campi[0].size()) * 997, paesi});
        viaggi.push_back({{2022, 1, 1, 0, 0, 0}, {2022, 1, 1, 0, 0, 0}, 1, 0, {}});
    }

    const std::string html = mappa::_pannello_statistiche_html(
        paesi, 12.3, static_cast<std::int64_t>(dimensione), viaggi,
        static_cast<std::int64_t>(campi[0].size()) * 997);
    const fuzz::esito_html esito =
        fuzz::verifica_html(html, {"style", "div", "span"}, {}, {"id", "class", "style", "onclick"});
    if (!esito.difetto.empty()) fallisci(esito.difetto, html);

    // Le righe dei paesi sono i div con il loro stile flex; il primo span ne è il testo.
    std::vector<std::string> righe;
    std::size_t span = 0, script = 0;
    for (std::size_t k = 0; k < esito.elementi.size(); ++k) {
        const auto& e = esito.elementi[k];
        span += e.nome == "span";
        for (const auto& [n, v] : e.attributi) script += n == "onclick";
        if (e.nome == "span" && e.attributi.empty()) righe.push_back(e.testo);
    }
    if (span != 1 + 2 * paesi.size() + con_viaggi) fallisci("numero di span inatteso", html);
    if (script != 1u + con_viaggi) fallisci("numero di script inatteso", html);
    std::sort(righe.begin(), righe.end());
    std::sort(righe_attese.begin(), righe_attese.end());
    if (righe != righe_attese) fallisci("righe dei paesi alterate", html);
    if (con_viaggi) {
        const std::string etichetta = testo::utf8_valido(statistiche::_paesi_label(paesi));
        const bool trovata = std::any_of(esito.elementi.begin(), esito.elementi.end(),
                                         [&](const auto& e) { return e.nome == "div" && e.testo == etichetta; });
        if (!trovata) fallisci("etichetta dei paesi del viaggio alterata", html);
    }
    return 0;
}
