// Il bilancio di memoria degli esami in parallelo e le stime dall'intestazione.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include <vips/vips8>

#include "esame/lettura_immagini.hpp"
#include "esame/bilancio_memoria.hpp"
#include "esame/costo_decodifica.hpp"
#include "esame/file_foto.hpp"
#include "cartella_prova.hpp"
#include "foto_sintetiche.hpp"

using namespace globoscatti::esame;
using globoscatti::prova::cartella_prova;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
namespace fs = std::filesystem;

namespace {

// Molti thread chiedono insieme stime a caso, alcune più grandi dell'intero
// bilancio: la memoria concessa insieme non lo supera mai, tranne per chi gira
// da solo, e ogni richiesta viene servita.
TEST(BilancioMemoria, MaiOltreIlBilancioTranneDaSolo) {
    constexpr std::uint64_t totale = 100;
    bilancio_memoria bilancio(totale);
    std::atomic<std::uint64_t> in_uso{0};
    std::atomic<int> violazioni{0}, serviti{0}, grandi_da_soli{0};
    std::vector<std::thread> thread;
    for (int t = 0; t < 8; ++t)
        thread.emplace_back([&, t] {
            std::mt19937 caso(static_cast<unsigned>(t));
            for (int i = 0; i < 200; ++i) {
                const std::uint64_t stima = i % 37 == 0 ? 150 : 1 + caso() % 60;
                const auto permesso = bilancio.chiedi(stima);
                const std::uint64_t adesso = in_uso += stima;
                if (adesso > totale && adesso != stima) ++violazioni;
                if (stima > totale && adesso == stima) ++grandi_da_soli;
                std::this_thread::yield();
                in_uso -= stima;
                ++serviti;
            }
        });
    for (auto& t : thread) t.join();
    EXPECT_EQ(violazioni, 0);
    EXPECT_EQ(serviti, 8 * 200);
    EXPECT_EQ(grandi_da_soli, 8 * 6);
}

// Le regole senza attese, come le usa chi concede la memoria ai processi degli
// esami: la fila si serve nell'ordine di arrivo (chi ci starebbe non passa
// davanti a chi aspetta), e chi chiede più dell'intero bilancio entra solo a
// bilancio libero. Ogni passo: una richiesta (byte > 0) o una restituzione
// (byte < 0), poi i biglietti che entrano subito dopo.
TEST(BilancioMemoria, CodaNellOrdineDiArrivo) {
    struct passo {
        long long byte;
        std::vector<std::uint64_t> entrano;
    };
    const std::vector<passo> passi = {
        {60, {0}},     // c'è posto
        {50, {}},      // 110 > 100: aspetta
        {10, {}},      // ci starebbe, ma dietro a chi aspetta
        {-60, {1, 2}}, // 50 + 10
        {150, {}},     // più dell'intero bilancio: aspetta il bilancio libero
        {5, {}},       // dietro alla grande
        {-50, {}},     // restano 10 in uso
        {-10, {3}},    // bilancio libero: la grande entra, da sola
        {-150, {4}},
    };
    coda_memoria coda(100);
    for (std::size_t i = 0; i < passi.size(); ++i) {
        if (passi[i].byte > 0)
            coda.accoda(static_cast<std::uint64_t>(passi[i].byte));
        else
            coda.restituisci(static_cast<std::uint64_t>(-passi[i].byte));
        std::vector<std::uint64_t> entrati;
        while (coda.entra_la_prima()) entrati.push_back(coda.fai_entrare());
        EXPECT_EQ(entrati, passi[i].entrano) << "passo " << i;
    }
}

TEST(BilancioMemoria, QuotaDellaMacchinaFinoADueGiB) {
    EXPECT_GT(bilancio_predefinito(), std::uint64_t(64) << 20);
    EXPECT_LE(bilancio_predefinito(), std::uint64_t(2) << 30);
}

// Le stime contano ciò che il decodificatore tiene davvero: le stesse
// dimensioni costano molto di più in JPEG progressivo che sequenziale, in WebP
// senza perdita che con perdita, in PNG interlacciato che normale.
TEST(CostoDecodifica, DallIntestazione) {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_prova c{"globoscatti_costo"};
    constexpr int lato = 2000;
    constexpr std::uint64_t pixel = std::uint64_t(lato) * lato;
    struct caso {
        const char* nome;
        const char* formato;
        int bande;
        bool progressivo;
        bool senza_perdita;
        std::uint64_t almeno;
        std::uint64_t al_piu;  // oltre il costo fisso
    };
    const caso casi[] = {
        {"sequenziale.jpg", "jpg", 3, false, false, 0, pixel * 3 / 32},
        {"progressivo.jpg", "jpg", 3, true, false, pixel * 3, pixel * 6},
        {"con_perdita.webp", "webp", 3, false, false, 0, pixel / 8},
        {"con_perdita_alfa.webp", "webp", 4, false, false, pixel * 4, pixel * 5},
        {"senza_perdita_alfa.webp", "webp", 4, false, true, pixel * 8, pixel * 9},
        {"righe.png", "png", 3, false, false, 0, pixel / 8},
        {"interlacciato.png", "png", 3, true, false, pixel * 3, pixel * 4},
        {"strisce.tif", "tif", 3, false, false, pixel * 3, pixel * 4},
    };
    // Ciò che ogni esame costa comunque: un PNG di un pixel, che si decodifica riga per riga.
    const std::uint64_t fisso = [&] {
        opzioni_foto o;
        o.larghezza = o.altezza = 1;
        o.formato = "png";
        scrivi_foto(c / "piccola.png", o);
        const file_foto file(c / "piccola.png");
        return _costo_decodifica(vips::VImage::new_from_source(file.sorgente(), ""), file);
    }();
    for (const auto& k : casi) {
        opzioni_foto o;
        o.larghezza = o.altezza = lato;
        o.formato = k.formato;
        o.bande = k.bande;
        o.progressivo = k.progressivo;
        o.senza_perdita = k.senza_perdita;
        scrivi_foto(c / k.nome, o);
        const file_foto file(c / k.nome);
        const std::uint64_t costo =
            _costo_decodifica(vips::VImage::new_from_source(file.sorgente(), ""), file) - fisso;
        EXPECT_GE(costo, k.almeno) << k.nome;
        EXPECT_LE(costo, k.al_piu) << k.nome;
    }
}

}  // namespace
