/*
 * Turns photo records into counts per country, a share of the world, and trips with their
 * distances. calcola_statistiche drives it in a fixed order: the share needs the finished counts,
 * and the total needs the finished trips. Grouping sorts pointers to the dated photos, cuts the
 * sequence at long gaps and hands each group to crea_viaggio. Collection and trips count countries
 * through the same conta_foto, so one rule decides which photos have a country. The functions keep
 * no state between calls.
 */
#include "statistiche/viaggi.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <numbers>
#include <string>

#include "geo_paesi/paesi.hpp"
#include "statistiche/formato.hpp"

namespace globoscatti::statistiche {

namespace {

constexpr double raggio_terra = 6371.0088;  // km
constexpr std::int64_t SECONDI_AL_GIORNO = 86400;

// Arrotonda all'intero più vicino; a metà strada va all'intero pari.
double arrotonda_pari(double x) {
    const double sotto = std::floor(x);
    const double resto = x - sotto;  // esatto per ogni double finito
    if (resto > 0.5) return sotto + 1.0;
    if (resto < 0.5) return sotto;
    // Exact half: 2.5 has the even floor 2 and stays there, 3.5 has the odd floor 3 and goes to 4.
    return std::fmod(sotto, 2.0) == 0.0 ? sotto : sotto + 1.0;
}

// Arrotonda al decimo il valore esatto del double, a metà strada verso la cifra
// pari: è la quota scritta con un decimale, riletta come numero.
double arrotonda_al_decimo(double x) {
    // Going through the text avoids multiplying by ten, a product that could itself round onto or
    // off the halfway point. from_chars ignores the locale, so the point is read as the decimal
    // separator everywhere.
    const std::string testo = formatta_percentuale(x);
    double esito = 0.0;
    std::from_chars(testo.data(), testo.data() + testo.size(), esito);
    return esito;
}

// Giorni dal 1970-01-01 del calendario gregoriano (prolettico), senza fusi orari.
std::int64_t giorni_da_data_civile(std::int64_t anno, std::int64_t mese, std::int64_t giorno) {
    // The year is made to start in March, so the leap day falls at its end and cannot shift the
    // other months.
    anno -= mese <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are moved down by 399 first: year -1 gives
    // era -1 and year 399 within it.
    const std::int64_t era = (anno >= 0 ? anno : anno - 399) / 400;
    const std::int64_t anno_era = anno - era * 400;
    // March is month 0 and February month 11. 1 March gives day 0, 1 January gives (153 * 10 + 2)
    // / 5 = 306.
    const std::int64_t giorno_anno = (153 * (mese + (mese > 2 ? -3 : 9)) + 2) / 5 + giorno - 1;
    const std::int64_t giorno_era = anno_era * 365 + anno_era / 4 - anno_era / 100 + giorno_anno;
    // An era of 400 years has 146097 days. 1970-01-01 is era 4, year 369, day 306: 584388 + 135080
    // - 719468 = 0.
    return era * 146097 + giorno_era - 719468;
}

std::int64_t secondi_da_epoca(const foto::data_ora& d) {
    return giorni_da_data_civile(d.anno, d.mese, d.giorno) * SECONDI_AL_GIORNO +
           d.ora * 3600 + d.minuto * 60 + d.secondo;
}

// Giorni interi trascorsi, per difetto.
std::int64_t giorni_interi_tra(const foto::data_ora& prima, const foto::data_ora& dopo) {
    const std::int64_t secondi = secondi_da_epoca(dopo) - secondi_da_epoca(prima);
    const std::int64_t giorni = secondi / SECONDI_AL_GIORNO;
    // A negative remainder means truncation went up: -1 second gives 0 days and must become -1.
    return secondi % SECONDI_AL_GIORNO < 0 ? giorni - 1 : giorni;
}

// Conta una foto nel conteggio: la prima volta che il codice compare aggiunge
// la voce in fondo, con il nome di questa foto.
void conta_foto(conteggio_paesi& paesi, const punto_foto& punto) {
    // A photo without a country code is left out here only; crea_viaggio still counts it in
    // num_foto and in the distance.
    if (!punto.paese_cc || punto.paese_cc->empty()) return;
    auto voce = std::find_if(paesi.begin(), paesi.end(),
                             [&](const auto& p) { return p.first == *punto.paese_cc; });
    if (voce == paesi.end()) {
        paesi.push_back({*punto.paese_cc, foto::voce_paese{punto.paese_nome, 0}});
        voce = std::prev(paesi.end());
    }
    ++voce->second.conteggio;
}

viaggio crea_viaggio(const std::vector<const punto_foto*>& gruppo) {
    double distanza = 0.0;
    for (std::size_t i = 1; i < gruppo.size(); ++i) {
        const double d = _distanza_km(gruppo[i - 1]->lat, gruppo[i - 1]->lon, gruppo[i]->lat, gruppo[i]->lon);
        // The threshold applies to each step, not to the sum: ten steps of 40 m add nothing. The
        // next step still starts from the latest photo.
        if (d >= SOGLIA_KM_MOVIMENTO_MINIMO) distanza += d;
    }
    viaggio v;
    // The group must be non-empty, sorted and made of dated photos only; raggruppa_in_viaggi
    // guarantees all three.
    v.inizio = *gruppo.front()->data_dt;
    v.fine = *gruppo.back()->data_dt;
    v.num_foto = static_cast<std::int64_t>(gruppo.size());
    // Rounded once, after summing: two steps of 0.4 km give 1, not 0.
    v.km = static_cast<std::int64_t>(arrotonda_pari(distanza));
    for (const auto* punto : gruppo) conta_foto(v.paesi, *punto);
    return v;
}

}  // namespace

conteggio_paesi conta_paesi(const std::vector<punto_foto>& punti) {
    conteggio_paesi paesi;
    for (const auto& punto : punti) conta_foto(paesi, punto);
    return paesi;
}

// The result points into the argument, so it must not outlive it or be used after entries are
// added.
std::vector<const conteggio_paesi::value_type*> paesi_per_conteggio(const conteggio_paesi& paesi) {
    std::vector<const conteggio_paesi::value_type*> voci;
    for (const auto& voce : paesi) voci.push_back(&voce);
    std::stable_sort(voci.begin(), voci.end(), [](const auto* a, const auto* b) {
        return a->second.conteggio > b->second.conteggio;
    });
    return voci;
}

double percentuale_mondo(const conteggio_paesi& paesi) {
    if (paesi.empty()) return 0.0;
    const double quota = static_cast<double>(paesi.size()) / geo_paesi::TOTALE_PAESI_MONDO;
    return arrotonda_al_decimo(quota * 100.0);
}

std::vector<viaggio> raggruppa_in_viaggi(const std::vector<punto_foto>& punti) {
    std::vector<const punto_foto*> datati;
    for (const auto& punto : punti)
        if (punto.data_dt) datati.push_back(&punto);
    // Stable, so photos with the same timestamp keep their input order, which also fixes the path
    // measured between them.
    std::stable_sort(datati.begin(), datati.end(),
                     [](const punto_foto* a, const punto_foto* b) { return *a->data_dt < *b->data_dt; });

    std::vector<viaggio> viaggi;
    std::vector<const punto_foto*> gruppo;
    const auto chiudi_gruppo = [&] {
        if (gruppo.size() >= MINIMO_FOTO_VIAGGIO) viaggi.push_back(crea_viaggio(gruppo));
        gruppo.clear();
    };
    for (const auto* punto : datati) {
        // The gap is measured from the group's latest photo, so a trip may last for weeks. From 1
        // May 10:00, a photo on 4 May at 09:59 is two whole days away and stays; at 10:00 it opens
        // a new group.
        if (!gruppo.empty() &&
            giorni_interi_tra(*gruppo.back()->data_dt, *punto->data_dt) >= SOGLIA_GIORNI_NUOVO_VIAGGIO)
            chiudi_gruppo();
        gruppo.push_back(punto);
    }
    // The last group has no later photo to close it. Without dated photos it is empty and gives no
    // trip.
    chiudi_gruppo();

    std::stable_sort(viaggi.begin(), viaggi.end(),
                     [](const viaggio& a, const viaggio& b) { return a.inizio > b.inizio; });
    return viaggi;
}

std::int64_t km_totali(const std::vector<viaggio>& viaggi) {
    std::int64_t totale = 0;
    // Adds the rounded values, so the total matches the trips listed: two trips of 10.4 km give
    // 20, not 21.
    for (const auto& v : viaggi) totale += v.km;
    return totale;
}

statistiche_raccolta calcola_statistiche(const std::vector<punto_foto>& punti) {
    statistiche_raccolta s;
    s.paesi = conta_paesi(punti);
    s.percentuale_mondo = percentuale_mondo(s.paesi);
    s.viaggi = raggruppa_in_viaggi(punti);
    s.km_totali = km_totali(s.viaggi);
    return s;
}

double _distanza_km(double lat1, double lon1, double lat2, double lon2) {
    constexpr double radianti = std::numbers::pi / 180.0;
    const double phi1 = lat1 * radianti;
    const double phi2 = lat2 * radianti;
    const double delta_phi = (lat2 - lat1) * radianti;
    // No wrapping is needed at the 180th meridian: from 179 to -179 the difference is -358
    // degrees, and the squared sine of its half equals that of 1 degree.
    const double delta_lambda = (lon2 - lon1) * radianti;
    const double seno_phi = std::sin(delta_phi / 2.0);
    const double seno_lambda = std::sin(delta_lambda / 2.0);
    // I quadrati dei seni prima dei prodotti: (cos φ1 · cos φ2) · sin²(Δλ/2).
    const double a = seno_phi * seno_phi + std::cos(phi1) * std::cos(phi2) * (seno_lambda * seno_lambda);
    return (2.0 * raggio_terra) * std::asin(std::sqrt(a));
}

}  // namespace globoscatti::statistiche
