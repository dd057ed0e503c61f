// I messaggi fra il programma e i processi degli esami: ogni esito torna uguale
// dall'altra parte anche arrivando a pezzi, e i byte che non sono un messaggio
// si rifiutano invece di diventare un esito. Il lato del processo chiede al
// programma solo la memoria che non sta nella sua quota.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lavoratori/canale_esami.hpp"
#include "lavoratori/messaggi_esame.hpp"

using namespace globoscatti::foto;
using namespace globoscatti::esame;
using namespace globoscatti::lavoratori;

namespace {

std::vector<esito_esame> esiti_di_prova() {
    std::vector<esito_esame> esiti(6);
    esiti[0].errore = "/foto/a.jpg: apertura: No such file or directory";
    esiti[5].errore = "/foto/b.jpg: apertura: troppi file aperti";
    esiti[5].guasto_sistema = EMFILE;
    esiti[1].posizione = {{41.9, 12.5}};
    esiti[1].data = {data_ora{2021, 1, 5, 9, 7, 3}, "05/01/2021 09:07"};
    esiti[1].miniatura = std::string("\xFF\xD8\xFF\0\0\xFF\xD9", 7);
    esiti[2].posizione = {{-0.0, std::numeric_limits<double>::denorm_min()}};
    esiti[2].data = {std::nullopt, "ieri sera"};
    esiti[3].data = {data_ora{-1, 0, 99, 24, 60, 61}, std::nullopt};
    esiti[4].errore = "";
    esiti[4].miniatura = std::string(70'000, 'x');
    return esiti;
}

std::string descrivi(const esito_esame& e) {
    std::string d = e.errore ? "E" + *e.errore : "-";
    if (e.guasto_sistema) d += " G" + std::to_string(e.guasto_sistema);
    if (e.posizione) {
        char numeri[64];
        std::snprintf(numeri, sizeof numeri, " %a %a", e.posizione->first, e.posizione->second);
        d += numeri;
    }
    if (const auto& t = e.data.data_dt)
        for (int x : {t->anno, t->mese, t->giorno, t->ora, t->minuto, t->secondo}) d += " " + std::to_string(x);
    d += e.data.data ? " D" + *e.data.data : " -";
    return d + " M" + e.miniatura;
}

// Tutti i messaggi in fila, consegnati a pezzi di ogni lunghezza.
TEST(MessaggiEsame, GliEsitiTornanoUgualiAncheAPezzi) {
    const std::vector<esito_esame> esiti = esiti_di_prova();
    std::string flusso = cornice(tipo_messaggio::esame, "/foto/ä b.jpg") + cornice(tipo_messaggio::concessione) +
                         cornice(tipo_messaggio::richiesta_memoria, codifica_byte(UINT64_MAX - 1));
    for (const esito_esame& e : esiti) flusso += cornice(tipo_messaggio::esito, codifica_esito(e));
    for (const std::size_t pezzo : {std::size_t(1), std::size_t(3), std::size_t(4096), flusso.size()}) {
        SCOPED_TRACE(pezzo);
        lettore_messaggi lettore;
        std::vector<messaggio> arrivati;
        for (std::size_t da = 0; da < flusso.size(); da += pezzo) {
            lettore.aggiungi(flusso.data() + da, std::min(pezzo, flusso.size() - da));
            while (auto m = lettore.prossimo()) arrivati.push_back(std::move(*m));
        }
        EXPECT_FALSE(lettore.a_meta());
        ASSERT_EQ(arrivati.size(), 3 + esiti.size());
        EXPECT_EQ(arrivati[0].tipo, tipo_messaggio::esame);
        EXPECT_EQ(arrivati[0].corpo, "/foto/ä b.jpg");
        EXPECT_EQ(arrivati[1].tipo, tipo_messaggio::concessione);
        EXPECT_EQ(arrivati[1].corpo, "");
        EXPECT_EQ(decodifica_byte(arrivati[2].corpo), UINT64_MAX - 1);
        for (std::size_t i = 0; i < esiti.size(); ++i) {
            EXPECT_EQ(arrivati[3 + i].tipo, tipo_messaggio::esito);
            EXPECT_EQ(descrivi(decodifica_esito(arrivati[3 + i].corpo)), descrivi(esiti[i])) << i;
        }
    }
}

// Cornici e corpi rotti: ognuno si rifiuta con un'eccezione.
TEST(MessaggiEsame, IByteCheNonSonoUnMessaggioSiRifiutano) {
    const std::string lunghezza_zero("\0\0\0\0", 4);
    const std::string troppo_lunga = std::string("\xFF\xFF\xFF\x7F", 4) + "F";
    const std::string tipo_ignoto = cornice(tipo_messaggio::esito, "x").replace(4, 1, "Z");
    for (const std::string& cattiva : {lunghezza_zero, troppo_lunga, tipo_ignoto}) {
        lettore_messaggi lettore;
        lettore.aggiungi(cattiva.data(), cattiva.size());
        EXPECT_THROW(lettore.prossimo(), std::runtime_error);
    }
    const std::string buono = codifica_esito(esiti_di_prova()[1]);
    const std::string corpi[] = {
        "",                          // nemmeno i campi
        "\x20",                      // un campo che non esiste
        std::string("\x10\x18\0\0\0\0\0\0\0", 9),  // un guasto senza errore
        std::string("\x11\0\0\0\0\0\0\0\0\0\0\0\0", 13),  // un guasto nullo
        buono.substr(0, buono.size() - 1),  // troncato
        buono + "x",                 // byte in più
        std::string("\x01\xFF\xFF\xFF\x7F", 5),  // errore più lungo del corpo
    };
    for (const std::string& corpo : corpi) EXPECT_THROW(decodifica_esito(corpo), std::runtime_error) << corpo.size();
    EXPECT_THROW(decodifica_byte("1234567"), std::runtime_error);
}

}  // namespace

#if !defined(_WIN32)
namespace {

// I byte che il canale ha scritto finora (il descrittore del programma non blocca).
std::string scritti_dal_canale(int programma) {
    std::string byte;
    char blocco[4096];
    ssize_t letti;
    while ((letti = ::recv(programma, blocco, sizeof blocco, MSG_DONTWAIT)) > 0) byte.append(blocco, letti);
    return byte;
}

}  // namespace

// Le stime che stanno nella quota non scrivono nulla; le altre si chiedono e si
// aspetta la concessione, tenendo da parte i file che arrivano intanto; ciò che
// torna va dove era stato preso.
TEST(CanaleEsami, LaQuotaNonChiedeNulla) {
    int coppia[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, coppia), 0);
    const int programma = coppia[0];
    // Un canale che aspettasse una risposta mai mandata esce invece di restare fermo.
    const timeval attesa{5, 0};
    ::setsockopt(coppia[1], SOL_SOCKET, SO_RCVTIMEO, &attesa, sizeof attesa);
    {
        canale_esami canale(coppia[1], coppia[1], 100);
        auto primo = std::optional(canale.chiedi(60));
        EXPECT_EQ(scritti_dal_canale(programma), "");

        // Restano 40: 50 si chiedono. Il programma ha già mandato il prossimo file.
        const std::string risposta = cornice(tipo_messaggio::esame, "/foto/b.jpg") + cornice(tipo_messaggio::concessione);
        ASSERT_EQ(::send(programma, risposta.data(), risposta.size(), 0), ssize_t(risposta.size()));
        auto secondo = std::optional(canale.chiedi(50));
        EXPECT_EQ(scritti_dal_canale(programma), cornice(tipo_messaggio::richiesta_memoria, codifica_byte(50)));
        EXPECT_EQ(canale.richiesta(), std::filesystem::path("/foto/b.jpg"));

        secondo.reset();
        EXPECT_EQ(scritti_dal_canale(programma), cornice(tipo_messaggio::memoria_resa, codifica_byte(50)));
        primo.reset();
        EXPECT_EQ(scritti_dal_canale(programma), "");
        // Tornata la quota, anche l'intera quota sta senza chiedere.
        auto tutta = canale.chiedi(100);
        EXPECT_EQ(scritti_dal_canale(programma), "");
    }
    ::close(coppia[0]);
    ::close(coppia[1]);
}
#endif
