#include "statistiche/formato.hpp"

#include <charconv>
#include <cstdio>
#include <stdexcept>

#include "geo_paesi/paesi.hpp"
#include "statistiche/viaggi.hpp"

namespace globoscatti::statistiche {

namespace {

std::string data_gg_mm_aaaa(const analisi::data_ora& d) {
    char testo[40];
    std::snprintf(testo, sizeof testo, "%02d/%02d/%04d", d.giorno, d.mese, d.anno);
    return testo;
}

}  // namespace

std::string _formatta_numero_it(std::int64_t n) {
    const std::string cifre = std::to_string(n);
    const std::size_t inizio = cifre[0] == '-' ? 1 : 0;
    std::string esito = cifre.substr(0, inizio);
    for (std::size_t i = inizio; i < cifre.size(); ++i) {
        if (i > inizio && (cifre.size() - i) % 3 == 0) esito += '.';
        esito += cifre[i];
    }
    return esito;
}

std::string _formatta_periodo(const analisi::data_ora& inizio, const analisi::data_ora& fine) {
    const bool stessa_data =
        inizio.anno == fine.anno && inizio.mese == fine.mese && inizio.giorno == fine.giorno;
    if (stessa_data) return data_gg_mm_aaaa(inizio);
    return data_gg_mm_aaaa(inizio) + " \u2013 " + data_gg_mm_aaaa(fine);
}

std::string _paesi_label(const analisi::conteggio_paesi& paesi_viaggio) {
    if (paesi_viaggio.empty()) return "Paese non riconosciuto";
    std::string esito;
    for (const auto* voce : paesi_per_conteggio(paesi_viaggio)) {
        if (!esito.empty()) esito += ", ";
        esito += geo_paesi::bandiera_emoji(voce->first) + " " + voce->second.nome.value_or("");
    }
    return esito;
}

std::string formatta_percentuale(double percentuale) {
    char testo[64];
    const auto scritto = std::to_chars(testo, testo + sizeof testo, percentuale, std::chars_format::fixed, 1);
    if (scritto.ec != std::errc{})
        throw std::runtime_error("quota del mondo non scrivibile: " + std::to_string(percentuale));
    return std::string(testo, scritto.ptr);
}
std::string utf8_valido(std::string_view testo) {
    static constexpr std::string_view sostituto = "\xEF\xBF\xBD";
    std::string esito;
    esito.reserve(testo.size());
    std::size_t i = 0;
    while (i < testo.size()) {
        const auto c = static_cast<unsigned char>(testo[i]);
        std::size_t lunghezza = 0;
        unsigned char min2 = 0x80, max2 = 0xBF;  // limiti del secondo byte
        if (c < 0x80) lunghezza = 1;
        else if (c >= 0xC2 && c <= 0xDF) lunghezza = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            lunghezza = 3;
            if (c == 0xE0) min2 = 0xA0;   // niente forme troppo lunghe
            if (c == 0xED) max2 = 0x9F;   // niente surrogati
        } else if (c >= 0xF0 && c <= 0xF4) {
            lunghezza = 4;
            if (c == 0xF0) min2 = 0x90;
            if (c == 0xF4) max2 = 0x8F;   // non oltre U+10FFFF
        }
        // Prefisso più lungo che può ancora essere valido: se si interrompe,
        // diventa un solo U+FFFD e si riparte dal primo byte non accettato.
        std::size_t validi = lunghezza ? 1 : 0;
        while (validi > 0 && validi < lunghezza && i + validi < testo.size()) {
            const auto b = static_cast<unsigned char>(testo[i + validi]);
            const unsigned char lo = validi == 1 ? min2 : 0x80, hi = validi == 1 ? max2 : 0xBF;
            if (b < lo || b > hi) break;
            ++validi;
        }
        if (lunghezza && validi == lunghezza) {
            esito.append(testo.substr(i, lunghezza));
        } else {
            esito.append(sostituto);
            if (validi == 0) validi = 1;
        }
        i += validi;
    }
    return esito;
}

}  // namespace globoscatti::statistiche
