// L'analisi con la cache degli esami: un file ricordato non si apre e dà lo
// stesso risultato; un file cambiato, sostituito, rinominato o cancellato si
// riesamina o si dimentica; un fallimento si riesamina sempre.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <chrono>
#include <vector>

#include <vips/vips.h>

#include "analisi/analisi.hpp"
#include "esame/lettura_immagini.hpp"
#include "foto/deposito_anteprime.hpp"
#include "esame/miniature.hpp"
#include "esame/versione_esame.hpp"
#include "aperture_prova.hpp"
#include "cache_esami/cache_esami.hpp"
#include "cache_prova.hpp"
#include "cartella_prova.hpp"
#include "esami_prova.hpp"
#include "foto_sintetiche.hpp"

using namespace globoscatti::foto;
using namespace globoscatti::esame;
using namespace globoscatti::analisi;
using globoscatti::lavoratori::programma_esami;
using globoscatti::prova::aperture;
using globoscatti::prova::cartella_prova;
using globoscatti::prova::invecchia;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
namespace fs = std::filesystem;

namespace {

// Tutto il risultato in un testo, miniature comprese, bit per bit.
std::string descrivi(const risultato_analisi& r) {
    auto opz = [](const std::optional<std::string>& t) { return t ? "'" + *t + "'" : "-"; };
    auto bit = [](double x) {
        char t[64];
        std::snprintf(t, sizeof t, "%a", x);
        return std::string(t);
    };
    std::string d = std::to_string(r.totale_foto) + " " + std::to_string(r.senza_gps) + "\n";
    for (const punto_foto& p : r.punti) {
        d += p.nome + " " + bit(p.lat) + "," + bit(p.lon) + " " + opz(p.data) + " " + opz(p.paese_cc) +
             " " + opz(p.paese_nome) + " " + fs::path(p.file).string() + " " + r.anteprime->leggi(p.miniatura) + "\n";
        if (p.data_dt)
            for (int x : {p.data_dt->anno, p.data_dt->mese, p.data_dt->giorno, p.data_dt->ora,
                          p.data_dt->minuto, p.data_dt->secondo})
                d += " " + std::to_string(x);
    }
    for (const auto& [nome, messaggio] : r.errori) d += "errore " + nome + ": " + messaggio + "\n";
    for (const auto& [cc, v] : r.paesi) d += cc + "=" + std::to_string(v.conteggio) + " ";
    d += bit(r.percentuale_mondo) + " " + std::to_string(r.viaggi.size()) + " " + std::to_string(r.km_totali);
    return d;
}

std::set<fs::path> ricordati(const fs::path& cartella_cache) {
    return globoscatti::prova::percorsi_in_cache(cartella_cache / globoscatti::cache_esami::NOME_FILE_CACHE);
}

opzioni_foto con_gps(double lat, double lon, const char* data = "2023:07:14 18:05:09") {
    opzioni_foto o;
    o.gps = {{lat, lon}};
    o.data_originale = data;
    return o;
}

class AnalisiConCache : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        globoscatti::esame::prepara_lettura_immagini();
        fs::create_directories(foto / "sotto");
        scrivi_foto(foto / "roma.jpg", con_gps(41.9, 12.5));
        scrivi_foto(foto / "parigi.jpg", con_gps(48.8566, 2.3522, "2023:07:16 10:00:00"));
        opzioni_foto png = con_gps(40.4168, -3.7038);
        png.formato = "png";
        png.data_originale.reset();
        scrivi_foto(foto / "sotto" / "madrid.png", png);
        scrivi_foto(foto / "sotto" / "senza_gps.jpg", {});
        std::ofstream(foto / "rotto.jpg") << "non sono una foto";
        invecchia(foto);
    }

    risultato_analisi analizza() { return analizza_cartella(foto, {}, GetParam(), cache); }
    risultato_analisi senza_cache() { return analizza_cartella(foto, {}, GetParam()); }

    cartella_prova lavoro{"globoscatti_analisi_cache"};
    fs::path foto = lavoro / "foto";
    fs::path cache = lavoro / "cache";
};

TEST_P(AnalisiConCache, UnFileRicordatoNonSiApre) {
    const std::string atteso = descrivi(senza_cache());
    EXPECT_EQ(descrivi(analizza()), atteso);
    // Ricordati tutti tranne il fallito.
    EXPECT_EQ(ricordati(cache), (std::set<fs::path>{foto / "roma.jpg", foto / "parigi.jpg", foto / "sotto/madrid.png",
                                                   foto / "sotto/senza_gps.jpg"}));
    aperture a(foto);
    const risultato_analisi ricordato = analizza();
    EXPECT_EQ(descrivi(ricordato), atteso);
    // Anche dalla cache ogni record sa dov'è il suo file.
    std::set<fs::path> file_dei_punti;
    for (const punto_foto& p : ricordato.punti) file_dei_punti.insert(p.file);
    EXPECT_EQ(file_dei_punti, (std::set<fs::path>{fs::absolute(foto / "roma.jpg"), fs::absolute(foto / "parigi.jpg"),
                                                   fs::absolute(foto / "sotto/madrid.png")}));
    // Solo il fallito si riapre (il fallimento si riesamina ogni volta).
    EXPECT_EQ(a.aperti(), std::set<fs::path>{foto / "rotto.jpg"});
    // Riparato, entra nel risultato.
    scrivi_foto(foto / "rotto.jpg", con_gps(45.4642, 9.19));
    invecchia(foto);
    const risultato_analisi riparato = analizza();
    EXPECT_EQ(descrivi(riparato), descrivi(senza_cache()));
    EXPECT_TRUE(riparato.errori.empty());
}

// La cache si chiude mentre il risultato si usa, qui lentamente: un'analisi
// che comincia con il primo risultato ancora in mano aspetta la chiusura, e
// trova ricordato tutto ciò che il primo ha esaminato.
TEST_P(AnalisiConCache, LaCacheSiChiudeMentreIlRisultatoSiUsa) {
    globoscatti::analisi::_prima_della_chiusura_della_cache = [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const risultato_analisi primo = analizza();
    globoscatti::analisi::_prima_della_chiusura_della_cache = {};
    EXPECT_TRUE(primo.chiusura_cache);
    aperture a(foto);
    const risultato_analisi secondo = analizza();
    EXPECT_EQ(a.aperti(), std::set<fs::path>{foto / "rotto.jpg"});
    EXPECT_EQ(descrivi(secondo), descrivi(primo));
}

TEST_P(AnalisiConCache, UnFileCambiatoSiRiesaminaOSiDimentica) {
    struct caso {
        const char* cosa;
        std::function<void()> cambia;
        std::set<fs::path> da_riaprire;
    };
    const fs::path roma = foto / "roma.jpg";
    const fs::path altrove = lavoro / "altrove.jpg";
    const std::vector<caso> casi = {
        {"toccato", [&] { fs::last_write_time(roma, fs::last_write_time(roma) + std::chrono::seconds(1)); },
         {roma}},
        // Stessa dimensione e stessa ora di modifica, contenuto diverso: cambia
        // solo l'ultimo cambio di stato.
        {"riscritto con la stessa dimensione e la stessa ora",
         [&] {
             const auto ora = fs::last_write_time(roma);
             const auto dimensione = fs::file_size(roma);
             scrivi_foto(roma, con_gps(41.8, 12.4));
             ASSERT_EQ(fs::file_size(roma), dimensione);
             fs::last_write_time(roma, ora);
         },
         {roma}},
        {"sostituito da un altro file",
         [&] {
             scrivi_foto(altrove, con_gps(41.8, 12.4));
             fs::last_write_time(altrove, fs::last_write_time(roma));
             fs::rename(altrove, roma);
         },
         {roma}},
        {"rinominato", [&] { fs::rename(roma, foto / "roma2.jpg"); }, {foto / "roma2.jpg"}},
        {"cancellato", [&] { fs::remove(roma); }, {}},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        fs::remove_all(cache);
        fs::remove(foto / "roma2.jpg");
        scrivi_foto(roma, con_gps(41.9, 12.5));
        invecchia(foto);
        analizza();
        c.cambia();
        aperture a(foto);
        const risultato_analisi dopo = analizza();
        std::set<fs::path> attesi = c.da_riaprire;
        attesi.insert(foto / "rotto.jpg");
        EXPECT_EQ(a.aperti(), attesi);
        EXPECT_EQ(descrivi(dopo), descrivi(senza_cache()));
        // Un file che non c'è più non resta nella cache.
        if (!fs::exists(roma)) {
            EXPECT_EQ(ricordati(cache).count(roma), 0u);
        }
    }
}

// Modi diversi di scrivere la stessa cartella danno le stesse chiavi: una riga
// per foto, e la foto cancellata sparisce anche se la cartella si scrive in un
// altro modo.
TEST_P(AnalisiConCache, UnaCartellaScrittaInModiDiversiHaLeStesseChiavi) {
    const fs::path vera = fs::canonical(foto);
    fs::create_symlink(vera, lavoro / "collegamento");
    const std::vector<fs::path> modi = {foto, foto / "." / "", fs::path(foto.string() + "//"),
                                        foto / ".." / "foto", lavoro / "collegamento"};
    const std::set<fs::path> attesi = {vera / "roma.jpg", vera / "parigi.jpg", vera / "sotto/madrid.png",
                                       vera / "sotto/senza_gps.jpg"};
    for (const fs::path& modo : modi) {
        SCOPED_TRACE(modo.string());
        analizza_cartella(modo, {}, GetParam(), cache);
        EXPECT_EQ(ricordati(cache), attesi);
    }
    fs::remove(foto / "roma.jpg");
    analizza_cartella(modi[1], {}, GetParam(), cache);
    EXPECT_EQ(ricordati(cache).count(vera / "roma.jpg"), 0u);
}

TEST_P(AnalisiConCache, UnaVersioneDiversaRiesaminaTutto) {
    const std::string atteso = descrivi(analizza());
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open((cache / globoscatti::cache_esami::NOME_FILE_CACHE).c_str(), &c), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(c, "UPDATE versione SET testo = 'esame 0'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(c);
    aperture a(foto);
    EXPECT_EQ(descrivi(analizza()), atteso);
    EXPECT_EQ(a.aperti().size(), 5u);
    EXPECT_EQ(ricordati(cache).size(), 4u);
}

// I processi degli esami partono solo se c'è qualcosa da esaminare: non per una
// cartella che non c'è o senza foto, né quando la cache ricorda ogni foto; sì
// alla prima analisi e per una foto nuova. Il programma degli esami qui lascia
// un segno a ogni avvio, poi fa il programma vero.
TEST_P(AnalisiConCache, IProcessiPartonoSoloSeCeDaEsaminare) {
    // Uno alla volta nessun processo parte mai.
    const bool in_parallelo = GetParam() > 1;
    const fs::path segni = lavoro / "avvii";
    const fs::path programma = lavoro / "esame.sh";
    std::ofstream(programma) << "#!/bin/sh\necho >> '" << segni.string() << "'\nexec '"
                             << programma_esami().string() << "' \"$@\"\n";
    fs::permissions(programma, fs::perms::owner_all);
    globoscatti::prova::programma_esami_per_prova scelto(programma);
    auto avvii = [&] {
        std::ifstream in(segni);
        return static_cast<std::size_t>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    };
    // Il fallito si riesamina ogni volta: qui ogni foto si ricorda.
    fs::remove(foto / "rotto.jpg");
    fs::create_directories(lavoro / "vuota");
    const struct {
        const char* nome;
        std::function<void()> prima;
        fs::path cartella;
        bool partono;
    } casi[] = {
        {"cartella che non c'è", [] {}, lavoro / "non_c_e", false},
        {"cartella senza foto", [] {}, lavoro / "vuota", false},
        {"prima analisi", [] {}, foto, true},
        {"tutto ricordato", [] {}, foto, false},
        {"una foto nuova dopo le ricordate",
         [&] {
             fs::create_directories(foto / "sotto" / "nuove");
             scrivi_foto(foto / "sotto" / "nuove" / "lisbona.jpg", con_gps(38.72, -9.14));
             invecchia(foto);
         },
         foto, true},
    };
    for (const auto& c : casi) {
        c.prima();
        const std::size_t prima = avvii();
        const risultato_analisi r = analizza_cartella(c.cartella, {}, GetParam(), cache);
        EXPECT_EQ(avvii() > prima, c.partono && in_parallelo) << c.nome;
        EXPECT_TRUE(r.errori.empty()) << c.nome;
    }
}

// Gli esiti ricordati valgono solo per l'esame che li ha prodotti. Chi cambia
// una di queste impostazioni cambia gli esiti: alza VERSIONE_ESAME e aggiorna
// la riga qui, così le cache degli utenti si svuotano.
TEST(VersioneEsame, LegataAlleImpostazioniDellEsame) {
    // (versione, lato della miniatura, qualità JPEG)
    EXPECT_EQ(std::tuple(VERSIONE_ESAME, LATO_MINIATURA, QUALITA_MINIATURA), std::tuple(5, 320, 82));
    // Anche un aggiornamento delle librerie delle immagini svuota la cache.
    globoscatti::esame::prepara_lettura_immagini();
    const std::string v = versione_esame();
    for (const std::string& parte : {std::string("esame 5;"), "libvips " + std::string(vips_version_string()),
                                     std::string("; exiv2 0."), std::string("; libheif 1."),
                                     std::string("; libjpeg-turbo ")})
        EXPECT_NE(v.find(parte), std::string::npos) << v << " senza " << parte;
}

INSTANTIATE_TEST_SUITE_P(Thread, AnalisiConCache, ::testing::Values(1, 4),
                         [](const auto& info) { return "thread_" + std::to_string(info.param); });

}  // namespace
