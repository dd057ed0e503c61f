// Un controllo severo dei frammenti HTML che il programma scrive: solo gli
// elementi e gli attributi ammessi, attributi tra virgolette doppie, nessun "<"
// che apra altro, testi con & < > " ' solo come riferimenti. Serve ai bersagli
// di fuzzing del popup e del pannello e ai loro test.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace globoscatti::fuzz {

struct elemento_html {
    std::string nome;
    std::vector<std::pair<std::string, std::string>> attributi;  // valori già decodificati
    std::string testo;  // il testo diretto dell'elemento, decodificato
};

struct esito_html {
    std::string difetto;                  // vuoto se il frammento va bene
    std::vector<elemento_html> elementi;  // nell'ordine del documento
};

// `vuoti`: gli elementi che si chiudono da sé con "/>" (e solo così).
// Il contenuto di "style" è testo CSS: può avere virgolette, non "<".
esito_html verifica_html(std::string_view html, const std::set<std::string>& elementi_ammessi,
                         const std::set<std::string>& vuoti, const std::set<std::string>& attributi_ammessi);

}  // namespace globoscatti::fuzz
