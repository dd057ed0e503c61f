// Statistiche di viaggio: conteggio dei paesi, quota del mondo, viaggi e distanze.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "statistiche/viaggi.hpp"

using namespace globoscatti::statistiche;
using globoscatti::foto::data_ora;

namespace {

// Builds a point from only the fields a case needs. With the default coordinates all photos sit at
// (0, 0), so cases about dates alone give 0 km, and a null date stands for a photo with no usable
// time.
punto_foto foto(std::optional<data_ora> quando, double lat = 0.0, double lon = 0.0,
                std::optional<std::string> cc = std::nullopt, std::optional<std::string> nome = std::nullopt) {
    punto_foto p;
    p.lat = lat;
    p.lon = lon;
    p.data_dt = quando;
    p.paese_cc = std::move(cc);
    p.paese_nome = std::move(nome);
    return p;
}

// Every field is padded with zeros, so an ordinary date takes 19 characters. snprintf cuts
// anything longer than the buffer instead of writing past it.
std::string testo(const data_ora& d) {
    char t[40];
    std::snprintf(t, sizeof t, "%04d-%02d-%02d %02d:%02d:%02d", d.anno, d.mese, d.giorno, d.ora, d.minuto, d.secondo);
    return t;
}

// "codice:nome:conteggio" per ogni voce, nell'ordine del conteggio.
std::string testo(const conteggio_paesi& paesi) {
    // A country without a name prints "-", so a missing name differs from an empty one in the
    // expected strings.
    std::string t;
    for (const auto& [cc, voce] : paesi)
        t += (t.empty() ? "" : " ") + cc + ":" + voce.nome.value_or("-") + ":" + std::to_string(voce.conteggio);
    return t;
}

// Un viaggio per riga: inizio, fine, foto, km e paesi.
std::string testo(const std::vector<viaggio>& viaggi) {
    // Each trip ends with a newline, so an empty list gives "", which is how the tables write "no
    // trips".
    std::string t;
    for (const auto& v : viaggi)
        t += testo(v.inizio) + " / " + testo(v.fine) + " n=" + std::to_string(v.num_foto) +
             " km=" + std::to_string(v.km) + " [" + testo(v.paesi) + "]\n";
    return t;
}

// Un punto (lat, lon) a distanza esattamente km da (0, 0), se lo si trova fra i
// double vicini: serve a provare l'arrotondamento dei casi a metà. Le distanze di
// due longitudini vicine distano più di un ulp, quindi si prova anche con
// latitudini minuscole, che spostano la distanza di frazioni di ulp.
std::optional<std::pair<double, double>> punto_a_distanza(double km) {
    // Each round shifts the latitude by 1e-10 degrees and repeats the whole search, giving up to
    // 200 slightly different sets of distances to hit km with.
    for (int k = 0; k < 200; ++k) {
        const double lat = k * 1e-10;
        double basso = 0.0, alto = 1.0;
        // Bisection on the longitude: basso stays on the side where the distance is below km, alto
        // on the other. The range is one degree, about 111 km, so km must be smaller than that.
        // 200 halvings are more than enough to bring the two ends to neighbouring doubles.
        for (int i = 0; i < 200; ++i) {
            const double medio = basso + (alto - basso) / 2.0;
            (_distanza_km(0, 0, lat, medio) < km ? basso : alto) = medio;
        }
        // Rounding makes the distance uneven at this scale, so the exact value may lie beside the
        // point found: eight consecutive doubles are tried, starting one below basso.
        double lon = std::nextafter(basso, 0.0);
        for (int i = 0; i < 8; ++i, lon = std::nextafter(lon, 1.0))
            if (_distanza_km(0, 0, lat, lon) == km) return std::pair{lat, lon};
    }
    // No approximate point is returned: the caller stops the test, because a value just off the
    // half would not exercise the rounding rule.
    return std::nullopt;
}

}  // namespace

TEST(ContaPaesi, OrdineDellaPrimaComparsaENomeDellaPrimaFoto) {
    const std::vector<punto_foto> punti = {
        foto({}, 0, 0, "B", "Bi"),  foto({}, 0, 0, "A", "A uno"), foto({}, 0, 0, std::nullopt, "senza"),
        foto({}, 0, 0, "A", "A due"), foto({}, 0, 0, "", "vuoto"), foto({}, 0, 0, "A"),
        foto({}, 0, 0, "C"),
    };
    // B comes first because it appears first. A counts three photos, one of them nameless, and
    // keeps "A uno" although "A due" follows. The null code and the empty code are not counted,
    // even with a name beside them.
    EXPECT_EQ(testo(conta_paesi(punti)), "B:Bi:1 A:A uno:3 C:-:1");
    EXPECT_TRUE(conta_paesi({}).empty());
}

TEST(ContaPaesi, PerConteggioStabile) {
    struct caso { std::vector<int> conteggi; std::string ordine; };
    // Abbastanza voci perché un ordinamento non stabile le rimescoli.
    std::vector<int> molti;
    std::string molti_ordine;
    // Builds the expected order by hand: count 3 first (2, 5, 8 ... 29), then count 2 (1, 4, 7
    // ...), then count 1 (0, 3, 6 ...), with ties in insertion order.
    for (int n = 3; n >= 1; --n)
        for (int i = 0; i < 30; ++i)
            if (i % 3 + 1 == n) molti_ordine += std::to_string(i) + " ";
    for (int i = 0; i < 30; ++i) molti.push_back(i % 3 + 1);
    // In {1, 3, 1, 3, 2} indices 1 and 3 have count 3, index 4 has 2, and 0 and 2 have 1, hence "1
    // 3 4 0 2 ".
    const caso casi[] = {{{}, ""}, {{1, 3, 1, 3, 2}, "1 3 4 0 2 "}, {molti, molti_ordine}};
    for (const auto& c : casi) {
        conteggio_paesi paesi;
        for (std::size_t i = 0; i < c.conteggi.size(); ++i)
            paesi.push_back({std::to_string(i), {std::nullopt, c.conteggi[i]}});
        std::string ordine;
        for (const auto* voce : paesi_per_conteggio(paesi)) ordine += voce->first + " ";
        EXPECT_EQ(ordine, c.ordine);
    }
}

TEST(PercentualeMondo, UnDecimaleSuCentonovantacinque) {
    struct caso { int paesi; double quota; };
    // The quota is countries / 195 * 100 rounded to one decimal: 10 gives 5.128, so 5.1. It is not
    // capped, so 196 gives 100.5.
    const caso casi[] = {{0, 0.0},     {1, 0.5},     {2, 1.0},     {10, 5.1},
                         {100, 51.3},  {195, 100.0}, {196, 100.5}, {200, 102.6}};
    for (const auto& c : casi) {
        conteggio_paesi paesi;
        for (int i = 0; i < c.paesi; ++i) paesi.push_back({std::to_string(i), {std::nullopt, 1}});
        EXPECT_EQ(percentuale_mondo(paesi), c.quota) << c.paesi << " paesi";
    }
}

TEST(DistanzaKm, Haversine) {
    struct caso { double lat1, lon1, lat2, lon2, km, tolleranza; };
    // One degree on the equator is about 111.195 km. At latitude 60 a degree of longitude is about
    // half that, as cos 60° is 0.5, and 180 degrees is half the circumference.
    const caso casi[] = {
        {0, 0, 0, 1, 111.195, 0.0005},
        {0, 0, 1, 0, 111.195, 0.0005},
        {0, 0, 0, 0.0004, 0.044, 0.0005},
        {0, 0, 0, 0.0005, 0.056, 0.0005},
        {60, 10, 60, 11, 55.597, 0.0005},
        {0, 0, 0, 180, 20015.114, 0.0005},
    };
    for (const auto& c : casi) {
        EXPECT_NEAR(_distanza_km(c.lat1, c.lon1, c.lat2, c.lon2), c.km, c.tolleranza)
            << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2;
    }
    // These two lines pin the threshold between about 0.044 and 0.056 km; changing the constant
    // beyond that breaks them.
    EXPECT_LT(_distanza_km(0, 0, 0, 0.0004), SOGLIA_KM_MOVIMENTO_MINIMO);
    EXPECT_GE(_distanza_km(0, 0, 0, 0.0005), SOGLIA_KM_MOVIMENTO_MINIMO);
}

TEST(RaggruppaInViaggi, TabellaDeiCasi) {
    // Con un fuso che ha l'ora legale, un calcolo che passasse dall'ora di sistema
    // darebbe 71 ore fra il 29/03/2024 e l'01/04/2024 alle 12:00.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // The C library must read TZ again, or the new zone might not take effect.
    tzset();

    const double passo_30_m = 0.030 / 111.19508;  // gradi sull'equatore
    std::vector<punto_foto> stessa_ora;
    // Forty photos with the same time, 0.001 degrees (about 111 m) apart: 39 steps make 4.34 km,
    // so 4. A sort that shuffled equal times would change both the kilometres and the order of the
    // countries.
    for (int i = 0; i < 40; ++i)
        stessa_ora.push_back(foto(data_ora{2024, 5, 1, 9, 0, 0}, 0, i * 0.001, "P" + std::to_string(i)));
    std::string stessa_ora_paesi;
    for (int i = 0; i < 40; ++i) stessa_ora_paesi += (i ? " P" : "P") + std::to_string(i) + ":-:1";

    struct caso { const char* nome; std::vector<punto_foto> punti; std::string viaggi; };
    // Consecutive photos less than 72 hours apart belong together, and a group of one photo is no
    // trip. The limit applies to each gap, not to the whole span: days 0, 2 and 4 cover 96 hours
    // but make one trip.
    const caso casi[] = {
        {"nessuna foto", {}, ""},
        {"una sola foto datata", {foto(data_ora{2024, 1, 1, 0, 0, 0})}, ""},
        {"71:59:59 nell'anno bisestile",
         {foto(data_ora{2024, 2, 27, 12, 0, 0}), foto(data_ora{2024, 3, 1, 11, 59, 59})},
         "2024-02-27 12:00:00 / 2024-03-01 11:59:59 n=2 km=0 []\n"},
        {"72:00:00 a capodanno",
         {foto(data_ora{2023, 12, 30, 0, 0, 0}), foto(data_ora{2024, 1, 2, 0, 0, 0})}, ""},
        {"72:00:00 sul calendario attraverso l'ora legale",
         {foto(data_ora{2024, 3, 29, 12, 0, 0}), foto(data_ora{2024, 4, 1, 12, 0, 0})}, ""},
        {"giorni 0, 2 e 4",
         {foto(data_ora{2024, 7, 1, 8, 0, 0}, 0, 0, "IT", "Italia"), foto(data_ora{2024, 7, 3, 8, 0, 0}),
          foto(data_ora{2024, 7, 5, 8, 0, 0}, 0, 0, "IT", "Italia")},
         "2024-07-01 08:00:00 / 2024-07-05 08:00:00 n=3 km=0 [IT:Italia:2]\n"},
        {"foto senza data escluse, ordine per data",
         {foto(data_ora{2024, 7, 2, 10, 0, 0}, 0, 2, "BB"), foto(std::nullopt, 50, 50, "XX"),
          foto(data_ora{2024, 7, 1, 10, 0, 0}, 0, 0, "AA"), foto(data_ora{2024, 7, 2, 9, 0, 0}, 0, 1, "AA")},
         "2024-07-01 10:00:00 / 2024-07-02 10:00:00 n=3 km=222 [AA:-:2 BB:-:1]\n"},
        {"il passo fra due viaggi non conta, più recente prima",
         {foto(data_ora{2023, 1, 1, 0, 0, 0}, 0, 0, "AA"), foto(data_ora{2023, 1, 1, 1, 0, 0}, 0, 1, "AA"),
          foto(data_ora{2024, 1, 1, 0, 0, 0}, 10, 10, "BB"), foto(data_ora{2024, 1, 1, 1, 0, 0}, 10, 10, "BB")},
         "2024-01-01 00:00:00 / 2024-01-01 01:00:00 n=2 km=0 [BB:-:2]\n"
         "2023-01-01 00:00:00 / 2023-01-01 01:00:00 n=2 km=111 [AA:-:2]\n"},
        // Qui la distanza è 2.5 km esatti solo con sin² calcolato prima di moltiplicarlo
        // per i coseni; nell'altro ordine viene 2.5000000000000004, cioè 3 km.
        {"2,5 km esatti su un parallelo: 2",
         {foto(data_ora{2024, 9, 1, 10, 0, 0}, 0.002, 0),
          foto(data_ora{2024, 9, 1, 11, 0, 0}, 0.002, 0x1.705c93351543fp-6)},
         "2024-09-01 10:00:00 / 2024-09-01 11:00:00 n=2 km=2 []\n"},
        {"tre foto a 30 m l'una dall'altra",
         {foto(data_ora{2024, 8, 1, 10, 0, 0}, 0, 0), foto(data_ora{2024, 8, 1, 10, 1, 0}, 0, passo_30_m),
          foto(data_ora{2024, 8, 1, 10, 2, 0}, 0, 2 * passo_30_m)},
         "2024-08-01 10:00:00 / 2024-08-01 10:02:00 n=3 km=0 []\n"},
        {"stessa data-ora: resta l'ordine della lista", stessa_ora,
         "2024-05-01 09:00:00 / 2024-05-01 09:00:00 n=40 km=4 [" + stessa_ora_paesi + "]\n"},
    };
    for (const auto& c : casi) EXPECT_EQ(testo(raggruppa_in_viaggi(c.punti)), c.viaggi) << c.nome;
}

TEST(RaggruppaInViaggi, ChilometriArrotondatiAlPari) {
    // Ogni tappa va da (0, 0) a un punto a distanza esatta, o torna a (0, 0): non
    // ogni metà è raggiungibile con una tappa sola, 3.5 lo è come 1.25 + 1.25 + 1.
    struct caso { std::vector<double> tappe; std::int64_t km; };
    // Halves go to the even number: 0.5 to 0, 2.5 to 2, 3.5 to 4. Truncation would fail on the
    // last, rounding halves up on the first two.
    const caso casi[] = {{{0.5}, 0}, {{2.5}, 2}, {{1.25, 1.25, 1.0}, 4}};
    for (const auto& c : casi) {
        std::vector<punto_foto> punti = {foto(data_ora{2024, 1, 1, 0, 0, 0})};
        double somma = 0.0;
        // Even legs leave (0, 0) and odd legs return to it, so an odd leg must be as long as the
        // one before, as with 1.25 and 1.25.
        for (std::size_t i = 0; i < c.tappe.size(); ++i) {
            auto punto = std::pair{0.0, 0.0};
            if (i % 2 == 0) {
                const auto trovato = punto_a_distanza(c.tappe[i]);
                ASSERT_TRUE(trovato.has_value()) << "nessun punto a " << c.tappe[i] << " km esatti";
                punto = *trovato;
            }
            // A reference into punti: it must be used before the push_back below, which may move
            // the elements.
            const auto& prima = punti.back();
            somma += _distanza_km(prima.lat, prima.lon, punto.first, punto.second);
            punti.push_back(foto(data_ora{2024, 1, 1, 1, static_cast<int>(i), 0}, punto.first, punto.second));
        }
        double attesa = 0.0;
        for (double t : c.tappe) attesa += t;
        // These lengths and their sums are exact in binary, so the comparison can be exact; it
        // confirms that the total really falls on the half.
        ASSERT_EQ(somma, attesa);
        const auto viaggi = raggruppa_in_viaggi(punti);
        ASSERT_EQ(viaggi.size(), 1u);
        EXPECT_EQ(viaggi[0].km, c.km) << attesa << " km";
    }
}

TEST(CalcolaStatistiche, RiempieIQuattroRisultati) {
    const statistiche_raccolta vuoto = calcola_statistiche({});
    EXPECT_TRUE(vuoto.paesi.empty());
    EXPECT_EQ(vuoto.percentuale_mondo, 0.0);
    EXPECT_TRUE(vuoto.viaggi.empty());
    EXPECT_EQ(vuoto.km_totali, 0);

    // Due viaggi di circa 0,6 km: 1 km ciascuno, 2 in tutto.
    const double passo_600_m = 0.6 / 111.19508;
    // January and June are far more than 72 hours apart, so there are two trips. The total adds
    // the rounded trips, 1 + 1 = 2; rounding the 1.2 km sum would give 1.
    const statistiche_raccolta r = calcola_statistiche({foto(data_ora{2024, 1, 1, 0, 0, 0}, 0, 0, "FR", "Francia"),
               foto(data_ora{2024, 1, 1, 1, 0, 0}, 0, passo_600_m, "IT", "Italia"),
               foto(data_ora{2024, 6, 1, 0, 0, 0}, 0, 0, "IT", "Italia"),
               foto(data_ora{2024, 6, 1, 1, 0, 0}, 0, passo_600_m)});
    EXPECT_EQ(testo(r.paesi), "FR:Francia:1 IT:Italia:2");
    // The share uses distinct countries, not photos: 2 / 195 gives 1.0, while the three photos
    // with a country would give 1.5.
    EXPECT_EQ(r.percentuale_mondo, 1.0);
    EXPECT_EQ(testo(r.viaggi),
              "2024-06-01 00:00:00 / 2024-06-01 01:00:00 n=2 km=1 [IT:Italia:1]\n"
              "2024-01-01 00:00:00 / 2024-01-01 01:00:00 n=2 km=1 [FR:Francia:1 IT:Italia:1]\n");
    EXPECT_EQ(r.km_totali, 2);
}
