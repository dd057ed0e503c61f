// Formati di visualizzazione.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <optional>
#include <stdexcept>
#include <string>

#include "geo_paesi/paesi.hpp"
#include "statistiche/formato.hpp"
#include "statistiche/viaggi.hpp"

using namespace globoscatti::statistiche;

namespace {

using globoscatti::foto::conteggio_paesi;
using globoscatti::foto::data_ora;
using globoscatti::geo_paesi::bandiera_emoji;

// Porta il processo in un locale italiano (virgola decimale, punto delle
// migliaia) e lo riporta al locale "C" alla fine.
struct locale_italiano {
    // Stays false if the locale cannot be set, which lets the test skip instead of fail.
    bool attivo = false;
    locale_italiano() {
        try {
            // The std::locale constructor throws std::runtime_error when the system lacks this
            // name; the empty handler swallows it and leaves attivo false.
            std::locale::global(std::locale("it_IT.UTF-8"));
            attivo = std::setlocale(LC_ALL, "it_IT.UTF-8") != nullptr;
        } catch (const std::runtime_error&) {
        }
    }
    // Runs on early exits too, since GTEST_SKIP and a failed ASSERT return from the test body, so
    // later tests in the same process start from "C" again.
    ~locale_italiano() {
        std::locale::global(std::locale::classic());
        std::setlocale(LC_ALL, "C");
    }
};

}  // namespace

TEST(FormattaNumeroIt, PuntoFraLeMigliaia) {
    struct caso { std::int64_t n; const char* testo; };
    const caso casi[] = {{0, "0"},         {7, "7"},           {999, "999"},          {1000, "1.000"},
                         {1200, "1.200"},  {43250, "43.250"},  {100000, "100.000"},   {1000000, "1.000.000"},
                         {1234567, "1.234.567"}};
    for (const auto& c : casi) EXPECT_EQ(_formatta_numero_it(c.n), c.testo) << c.n;
}

TEST(FormattaPeriodo, UnaDataOppureDueConIlTrattino) {
    struct caso { data_ora inizio, fine; const char* testo; };
    // The calendar day decides, not the elapsed time: 00:05 to 23:55 on one day gives a single
    // date, while 23:30 to 00:10 spans forty minutes and gives two. The escaped bytes are the
    // UTF-8 en dash.
    const caso casi[] = {
        {{2024, 3, 5, 0, 5, 0}, {2024, 3, 5, 23, 55, 0}, "05/03/2024"},
        {{2024, 3, 5, 10, 0, 0}, {2024, 3, 5, 10, 0, 0}, "05/03/2024"},
        {{2024, 3, 5, 23, 30, 0}, {2024, 3, 6, 0, 10, 0}, "05/03/2024 \xE2\x80\x93 06/03/2024"},
        {{2023, 12, 31, 18, 0, 0}, {2024, 1, 1, 9, 0, 0}, "31/12/2023 \xE2\x80\x93 01/01/2024"},
        {{2024, 3, 5, 12, 0, 0}, {2025, 3, 5, 12, 0, 0}, "05/03/2024 \xE2\x80\x93 05/03/2025"},
    };
    for (const auto& c : casi) EXPECT_EQ(_formatta_periodo(c.inizio, c.fine), c.testo) << c.testo;
}

TEST(PaesiLabel, PiuFotoPrimaSpazioAncheSenzaBandiera) {
    const auto voce = [](std::string cc, std::optional<std::string> nome, std::int64_t n) {
        return conteggio_paesi::value_type{std::move(cc), {std::move(nome), n}};
    };
    const std::string it = bandiera_emoji("IT"), fr = bandiera_emoji("FR"), de = bandiera_emoji("DE");
    struct caso { conteggio_paesi paesi; std::string testo; };
    // Higher counts come first and ties keep their input order: Italy with 3 moves ahead, then
    // France and Germany with 1 each stay as given. A code without a flag still leaves the leading
    // space, and a missing name leaves the trailing one.
    const caso casi[] = {
        {{}, "Paese non riconosciuto"},
        {{voce("IT", "Italia", 2)}, it + " Italia"},
        {{voce("FR", "Francia", 1), voce("IT", "Italia", 3), voce("DE", "Germania", 1)},
         it + " Italia, " + fr + " Francia, " + de + " Germania"},
        {{voce("--", "Senza bandiera", 1), voce("IT", std::nullopt, 1)}, " Senza bandiera, " + it + " "},
    };
    for (const auto& c : casi) EXPECT_EQ(_paesi_label(c.paesi), c.testo) << c.testo;
}

TEST(FormattaPercentuale, UnDecimaleColPuntoAncheInLocaleItaliano) {
    // Kept in a lambda so that identical checks run before and after the locale change.
    const auto verifica = [] {
        struct caso { double quota; const char* testo; };
        // Shares above 100 are printed as they are, not clamped: 102.6 stays "102.6".
        const caso casi[] = {{0.5, "0.5"},     {5.1, "5.1"},     {0.0, "0.0"},
                             {100.0, "100.0"}, {102.6, "102.6"}, {51.3, "51.3"}};
        for (const auto& c : casi) EXPECT_EQ(formatta_percentuale(c.quota), c.testo) << c.testo;
        conteggio_paesi dieci;
        for (int i = 0; i < 10; ++i) dieci.push_back({std::to_string(i), {std::nullopt, 1}});
        // Exact comparison of doubles, so the share must come back already rounded to one decimal.
        EXPECT_EQ(globoscatti::statistiche::percentuale_mondo(dieci), 5.1);
        EXPECT_EQ(_formatta_numero_it(43250), "43.250");
        EXPECT_EQ(_formatta_periodo({2024, 3, 5, 0, 0, 0}, {2024, 3, 5, 0, 0, 0}), "05/03/2024");
    };
    verifica();

    // Must live until the end of the test: its destructor would undo the locale before the second
    // run.
    const locale_italiano locale;
    if (!locale.attivo) GTEST_SKIP() << "locale it_IT.UTF-8 assente: lo genera tools/installa_dipendenze.sh --prove";
    // Il locale è davvero attivo: printf scrive la virgola.
    char virgola[16];
    std::snprintf(virgola, sizeof virgola, "%.1f", 5.1);
    // Fatal on purpose, because without the decimal comma the second run would prove nothing new.
    ASSERT_STREQ(virgola, "5,1");
    verifica();
}
