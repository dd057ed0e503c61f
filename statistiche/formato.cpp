/*
 * Turns numbers, dates and country counts into the short Italian texts shown to the user, each
 * function working only from its arguments.
 */
#include "statistiche/formato.hpp"

#include <charconv>
#include <stdexcept>

#include "geo_paesi/paesi.hpp"
#include "statistiche/viaggi.hpp"

namespace globoscatti::statistiche {

std::string _formatta_numero_it(std::int64_t n) {
    const std::string cifre = std::to_string(n);
    const std::size_t inizio = cifre[0] == '-' ? 1 : 0;
    std::string esito = cifre.substr(0, inizio);
    for (std::size_t i = inizio; i < cifre.size(); ++i) {
        // A dot goes in wherever a multiple of three digits remains: 1234567 becomes 1.234.567.
        // The test on inizio prevents a leading dot, so -123 stays as it is.
        if (i > inizio && (cifre.size() - i) % 3 == 0) esito += '.';
        esito += cifre[i];
    }
    return esito;
}

std::string _formatta_periodo(const foto::data_ora& inizio, const foto::data_ora& fine) {
    // Only the calendar day counts, so a trip within one day shows a single date whatever the
    // hours.
    const bool stessa_data =
        inizio.anno == fine.anno && inizio.mese == fine.mese && inizio.giorno == fine.giorno;
    if (stessa_data) return foto::data_gg_mm_aaaa(inizio);
    return foto::data_gg_mm_aaaa(inizio) + " \u2013 " + foto::data_gg_mm_aaaa(fine);
}

std::string _paesi_label(const foto::conteggio_paesi& paesi_viaggio) {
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
    // One decimal, with a point whatever the locale: 12.34 gives 12.3. A value too long for the
    // buffer ends in the exception below.
    const auto scritto = std::to_chars(testo, testo + sizeof testo, percentuale, std::chars_format::fixed, 1);
    if (scritto.ec != std::errc{})
        throw std::runtime_error("quota del mondo non scrivibile: " + std::to_string(percentuale));
    return std::string(testo, scritto.ptr);
}

}  // namespace globoscatti::statistiche
