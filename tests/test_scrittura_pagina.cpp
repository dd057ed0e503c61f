// Scrittura della pagina e delle anteprime su ciò che una cartella venuta da
// fuori può contenere: link, dispositivi, FIFO, permessi, cartelle di altri,
// nomi lunghi, interruzioni.
#include <gtest/gtest.h>

#include <signal.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "analisi/analisi.hpp"
#include "app/interruzioni.hpp"
#include "foto/deposito_anteprime.hpp"
#include "cartella_prova.hpp"
#include "cartella_anteprime.hpp"
#include "mappa/file.hpp"
#include "mappa/mappa.hpp"
#include "mappa/pulizia.hpp"

using namespace globoscatti;
using namespace globoscatti::mappa;
using globoscatti::prova::cartella_prova;
namespace fs = std::filesystem;

namespace {

std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void scrivi(const fs::path& p, const std::string& testo) { std::ofstream(p, std::ios::binary) << testo; }

// Una pagina e una prima anteprima riconoscibili al posto di quelle scritte
// dal programma: ciò che una corsa non finita deve lasciare com'è.
void segna_le_vecchie(const fs::path& cartella, const fs::path& pagina) {
    scrivi(cartella / "p_foto" / "000000.jpg", "della pagina vecchia");
    scrivi(pagina, "pagina vecchia");
}

// Le anteprime dei record di prova: una sola, "ABC".
foto::deposito_anteprime& anteprime() {
    static foto::deposito_anteprime d;
    return d;
}

foto::punto_foto punto() {
    static const foto::anteprima abc = anteprime().aggiungi("ABC");
    foto::punto_foto p;
    p.lat = 41.9;
    p.lon = 12.5;
    p.nome = "a.jpg";
    p.miniatura = abc;
    return p;
}

const std::vector<foto::punto_foto> UNO = {punto()};
const std::vector<foto::punto_foto> TANTI(SOGLIA_FOTO_MINIATURE_ESTERNE + 1, punto());

const std::string SEGNO(analisi::NOME_SEGNO_ANTEPRIME);

esito_mappa scrivi_mappa(const std::vector<foto::punto_foto>& punti, const fs::path& pagina,
                         percorso_scelto chi) {
    return crea_mappa(punti, anteprime(), pagina, {}, 0.0, {}, 0, chi);
}

// Le voci provvisorie che il programma lascerebbe in una cartella.
std::vector<std::string> provvisori(const fs::path& cartella) {
    std::vector<std::string> trovati;
    for (const auto& voce : fs::directory_iterator(cartella))
        if (voce.path().filename().string().starts_with(".globoscatti-")) trovati.push_back(voce.path().string());
    return trovati;
}

bool e_pagina(const fs::path& p) { return leggi(p).starts_with("<!DOCTYPE html>"); }

}  // namespace

// Il percorso nominato dall'utente si scrive come una redirezione della shell:
// il link si segue, un dispositivo si scrive sul posto, un file tiene i suoi
// permessi. Nulla fuori dalle cartelle cambia.
TEST(PaginaDellUtente, LinkDispositivoEPermessi) {
    cartella_prova c{"globoscatti_pagina_utente"};
    fs::create_directories(c / "fuori");
    scrivi(c / "fuori" / "vera.html", "vecchia");
    fs::create_symlink(c / "fuori" / "vera.html", c / "link.html");
    scrivi_mappa(UNO, c / "link.html", percorso_scelto::dall_utente);
    EXPECT_TRUE(fs::is_symlink(c / "link.html"));
    EXPECT_TRUE(e_pagina(c / "fuori" / "vera.html"));

    // Un link rotto: la pagina nasce dove punta, come con ">".
    fs::create_symlink("nuova.html", c / "rotto.html");
    scrivi_mappa(UNO, c / "rotto.html", percorso_scelto::dall_utente);
    EXPECT_TRUE(fs::is_symlink(c / "rotto.html"));
    EXPECT_TRUE(e_pagina(c / "nuova.html"));

    scrivi(c / "privata.html", "vecchia");
    fs::permissions(c / "privata.html", fs::perms::owner_read | fs::perms::owner_write);
    scrivi_mappa(UNO, c / "privata.html", percorso_scelto::dall_utente);
    EXPECT_TRUE(e_pagina(c / "privata.html"));
    EXPECT_EQ(fs::status(c / "privata.html").permissions(), fs::perms::owner_read | fs::perms::owner_write);

    // Un dispositivo come /dev/null (serve root per crearlo): resta un dispositivo.
    if (::mknod((c / "nul").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
        scrivi_mappa(UNO, c / "nul", percorso_scelto::dall_utente);
        struct stat info {};
        ASSERT_EQ(::stat((c / "nul").c_str(), &info), 0);
        EXPECT_TRUE(S_ISCHR(info.st_mode));
    }
    EXPECT_TRUE(provvisori(c.percorso).empty());
    EXPECT_TRUE(provvisori(c / "fuori").empty());
}

// Il percorso scelto dal programma: un link si sostituisce senza seguirlo,
// qualunque altro file non regolare ferma la corsa prima di scrivere.
TEST(PaginaDelProgramma, LinkSostituitoAltroRifiutato) {
    cartella_prova c{"globoscatti_pagina_programma"};
    fs::create_directories(c / "foto");
    scrivi(c / "fuori.html", "di un altro");
    fs::create_symlink(c / "fuori.html", c / "foto" / "mappa_foto.html");
    scrivi_mappa(UNO, c / "foto" / "mappa_foto.html", percorso_scelto::dal_programma);
    EXPECT_FALSE(fs::is_symlink(c / "foto" / "mappa_foto.html"));
    EXPECT_TRUE(e_pagina(c / "foto" / "mappa_foto.html"));
    EXPECT_EQ(leggi(c / "fuori.html"), "di un altro");

    ASSERT_EQ(::mkfifo((c / "fifo.html").c_str(), 0644), 0);
    fs::create_directories(c / "cartella.html");
    for (const char* nome : {"fifo.html", "cartella.html"}) {
        for (const auto& punti : {UNO, TANTI}) {
            EXPECT_THROW(scrivi_mappa(punti, c / nome, percorso_scelto::dal_programma), std::runtime_error) << nome;
        }
    }
    EXPECT_EQ(fs::status(c / "fifo.html").type(), fs::file_type::fifo);
    EXPECT_TRUE(fs::is_empty(c / "cartella.html"));
    EXPECT_FALSE(fs::exists(c / "fifo_foto"));
    EXPECT_TRUE(provvisori(c.percorso).empty());
}

// La cartella delle anteprime appartiene al programma: un link o un file al suo
// posto, o una cartella piena di un altro, fermano la corsa prima di ogni
// anteprima; una cartella delle anteprime con dentro un link lo perde senza
// che nulla fuori cambi.
TEST(CartellaAnteprime, LinkECartelleDiAltri) {
    cartella_prova c{"globoscatti_anteprime_ostili"};
    fs::create_directories(c / "fuori");
    scrivi(c / "fuori" / "000000.jpg", "da non toccare");
    scrivi(c / "vecchia.html", "vecchia");

    struct caso {
        const char* nome;
        void (*prepara)(const fs::path& cartella, const fs::path& fuori);
    };
    const caso rifiutati[] = {
        {"link alla cartella", [](const fs::path& d, const fs::path& fuori) { fs::create_directory_symlink(fuori, d); }},
        {"file", [](const fs::path& d, const fs::path&) { scrivi(d, "un file"); }},
        {"cartella di un altro",
         [](const fs::path& d, const fs::path&) {
             fs::create_directories(d);
             scrivi(d / "000000.jpg", "foto dell'utente");
         }},
    };
    for (const auto& k : rifiutati) {
        fs::remove_all(c / "vecchia_foto");
        k.prepara(c / "vecchia_foto", c / "fuori");
        EXPECT_THROW(scrivi_mappa(TANTI, c / "vecchia.html", percorso_scelto::dal_programma), std::runtime_error)
            << k.nome;
        EXPECT_EQ(leggi(c / "vecchia.html"), "vecchia") << k.nome;
        EXPECT_TRUE(provvisori(c.percorso).empty()) << k.nome;
    }
    EXPECT_EQ(leggi(c / "vecchia_foto" / "000000.jpg"), "foto dell'utente");
    EXPECT_EQ(std::distance(fs::directory_iterator(c / "fuori"), fs::directory_iterator()), 1);

    // Una cartella vuota si usa; una delle nostre con un link dentro pure.
    fs::remove_all(c / "vecchia_foto");
    fs::create_directories(c / "vecchia_foto");
    EXPECT_EQ(scrivi_mappa(TANTI, c / "vecchia.html", percorso_scelto::dal_programma),
              esito_mappa(std::string("vecchia_foto")));
    fs::remove(c / "vecchia_foto" / "000000.jpg");
    fs::create_symlink(c / "fuori" / "000000.jpg", c / "vecchia_foto" / "000000.jpg");
    scrivi_mappa(TANTI, c / "vecchia.html", percorso_scelto::dal_programma);
    EXPECT_FALSE(fs::is_symlink(c / "vecchia_foto" / "000000.jpg"));
    EXPECT_EQ(leggi(c / "vecchia_foto" / "000000.jpg"), "ABC");
    EXPECT_EQ(leggi(c / "fuori" / "000000.jpg"), "da non toccare");
    EXPECT_TRUE(fs::is_regular_file(c / "vecchia_foto" / SEGNO));
    EXPECT_TRUE(provvisori(c.percorso).empty());
}

// Una corsa che fallisce, o che si interrompe, lascia la pagina vecchia con le
// sue anteprime e nessun provvisorio.
TEST(CartellaAnteprime, LaVecchiaRestaSeLaCorsaNonFinisce) {
    cartella_prova c{"globoscatti_anteprime_vecchie"};
    const fs::path pagina = c / "p.html";
    scrivi_mappa(TANTI, pagina, percorso_scelto::dal_programma);
    segna_le_vecchie(c.percorso, pagina);

    auto guasti = TANTI;
    guasti.back().miniatura = {1'000'000, 3};  // fuori dal deposito: non si rilegge
    EXPECT_THROW(scrivi_mappa(guasti, pagina, percorso_scelto::dal_programma), std::runtime_error);
    EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "della pagina vecchia");
    EXPECT_EQ(leggi(pagina), "pagina vecchia");
    EXPECT_TRUE(provvisori(c.percorso).empty());

    // L'interruzione arriva in ogni momento fra la prima anteprima e la pagina.
    for (int passi = 0; passi < 3; ++passi) {
        {
            cartella_anteprime nuove(c / "p_foto");
            nuove.scrivi("000000.jpg", "nuova");
            pagina_in_scrittura nuova_pagina(pagina, percorso_scelto::dal_programma, "pagina nuova");
            ASSERT_TRUE(nuova_pagina.provvisorio());
            EXPECT_TRUE(fs::exists(*nuova_pagina.provvisorio()));
            if (passi >= 1) nuove.metti_al_posto();
            if (passi >= 2) {
                EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "nuova");
            }
            _esegui_pulizia();
            EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "della pagina vecchia") << passi;
            EXPECT_EQ(leggi(pagina), "pagina vecchia") << passi;
            EXPECT_TRUE(provvisori(c.percorso).empty()) << passi;
        }
        EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "della pagina vecchia") << passi;
        EXPECT_TRUE(provvisori(c.percorso).empty()) << passi;
    }
}

// Le anteprime scritte in anticipo, mentre l'analisi aspetta gli esami: pagina e
// cartella sono quelle di sempre, anche se la scrittura comincia solo oltre la
// soglia e finisce dopo, o se un record entra poi fra gli altri. Se la corsa si interrompe o fallisce mentre si
// scrivono, o se nessuno le prende, restano la pagina e le anteprime di prima;
// se la pagina le ha poi dentro di sé, la cartella nuova se ne va. Mai un
// provvisorio lasciato.
TEST(CartellaAnteprime, AnteprimeScritteInAnticipo) {
    cartella_prova c{"globoscatti_anteprime_in_anticipo"};
    const fs::path pagina = c / "p.html";
    std::vector<foto::punto_foto> punti(SOGLIA_FOTO_MINIATURE_ESTERNE + 40, punto());
    for (std::size_t i = 0; i < punti.size(); ++i)
        punti[i].miniatura = anteprime().aggiungi("anteprima " + std::to_string(i));
    const std::shared_ptr<foto::deposito_anteprime> deposito(&anteprime(), [](foto::deposito_anteprime*) {});
    // I primi `quanti` record, come li dà l'analisi.
    const auto dai_record = [&](anteprime_in_anticipo& a, const std::vector<foto::punto_foto>& p, std::size_t quanti) {
        foto::risultato_analisi finora;
        finora.anteprime = deposito;
        for (std::size_t i = 0; i < quanti; ++i) {
            finora.punti.push_back(p[i]);
            a.record(finora, i);
        }
    };
    const auto con_anticipo = [&](const std::vector<foto::punto_foto>& p, anteprime_in_anticipo& a) {
        return crea_mappa(p, anteprime(), pagina, {}, 0.0, {}, 0, percorso_scelto::dal_programma, &a);
    };
    const auto file_di = [](const fs::path& cartella) {
        std::map<std::string, std::string> file;
        for (const auto& voce : fs::directory_iterator(cartella)) file[voce.path().filename().string()] = leggi(voce);
        return file;
    };
    scrivi_mappa(punti, pagina, percorso_scelto::dal_programma);
    const std::string pagina_attesa = leggi(pagina);
    const auto file_attesi = file_di(c / "p_foto");
    ASSERT_EQ(file_attesi.size(), punti.size() + 1);

    auto guasti = punti;
    guasti[SOGLIA_FOTO_MINIATURE_ESTERNE + 20].miniatura = {1'000'000'000, 3};  // non si rilegge
    for (const char* caso : {"interrotta", "fallita", "non presa"}) {
        SCOPED_TRACE(caso);
        segna_le_vecchie(c.percorso, pagina);
        {
            anteprime_in_anticipo a(pagina);
            const std::string_view come(caso);
            dai_record(a, come == "fallita" ? guasti : punti, punti.size());
            if (come == "interrotta") {
                _esegui_pulizia();
                EXPECT_TRUE(provvisori(c.percorso).empty());
            }
            if (come == "fallita") {
                EXPECT_THROW(con_anticipo(guasti, a), std::runtime_error);
            }
        }
        EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "della pagina vecchia");
        EXPECT_EQ(leggi(pagina), "pagina vecchia");
        EXPECT_TRUE(provvisori(c.percorso).empty());
    }

    // Un record che un riesame mette fra gli altri sposta quelli dopo: i file
    // già scritti non valgono, e si riscrivono tutti.
    auto senza_uno = punti;
    senza_uno.erase(senza_uno.begin() + 7);
    for (const std::size_t prima : {SOGLIA_FOTO_MINIATURE_ESTERNE + 1, punti.size(), std::size_t{0}}) {
        SCOPED_TRACE(prima);
        segna_le_vecchie(c.percorso, pagina);
        anteprime_in_anticipo a(pagina);
        if (prima == 0) dai_record(a, senza_uno, senza_uno.size());
        else dai_record(a, punti, prima);
        EXPECT_EQ(std::get<std::string>(con_anticipo(punti, a)), "p_foto");
        EXPECT_EQ(leggi(pagina), pagina_attesa);
        EXPECT_EQ(file_di(c / "p_foto"), file_attesi);
        EXPECT_TRUE(provvisori(c.percorso).empty());
    }

    anteprime_in_anticipo a(pagina);
    dai_record(a, punti, punti.size());
    EXPECT_EQ(std::get<bool>(con_anticipo(UNO, a)), true);
    EXPECT_TRUE(e_pagina(pagina));
    EXPECT_FALSE(fs::exists(c / "p_foto"));
    EXPECT_TRUE(provvisori(c.percorso).empty());
}

// Quando la raccolta torna sotto la soglia, le anteprime stanno nella pagina e
// la cartella di prima, con il segno del programma, se ne va; una cartella
// dello stesso nome senza il segno (dell'utente) resta.
TEST(CartellaAnteprime, QuellaNonPiuUsataSiToglie) {
    cartella_prova c{"globoscatti_anteprime_non_usate"};
    const fs::path pagina = c / "p.html";
    scrivi_mappa(TANTI, pagina, percorso_scelto::dal_programma);
    ASSERT_TRUE(fs::exists(c / "p_foto" / SEGNO));
    scrivi_mappa(UNO, pagina, percorso_scelto::dall_utente);
    EXPECT_TRUE(e_pagina(pagina));
    EXPECT_FALSE(fs::exists(c / "p_foto"));
    EXPECT_TRUE(provvisori(c.percorso).empty());
    fs::create_directories(c / "p_foto");
    scrivi(c / "p_foto" / "mia.jpg", "dell'utente");
    scrivi_mappa(UNO, pagina, percorso_scelto::dal_programma);
    EXPECT_EQ(leggi(c / "p_foto" / "mia.jpg"), "dell'utente");
}

// I provvisori di una corsa uccisa (il suo processo non c'è più) si tolgono alla
// corsa dopo; quelli di un processo vivo, quelli con un nome solo simile e le
// cartelle senza il segno del programma restano.
TEST(CartellaAnteprime, IProvvisoriDiCorseUccisteSiTolgono) {
    cartella_prova c{"globoscatti_provvisori_abbandonati"};
    const pid_t morto = ::fork();
    ASSERT_GE(morto, 0);
    if (morto == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(morto, nullptr, 0), morto);
    const std::string di_morto = ".globoscatti-" + std::to_string(morto) + "-";
    const std::string di_vivo = ".globoscatti-" + std::to_string(::getppid()) + "-";
    scrivi(c / (di_morto + "0.html"), "mezza pagina");
    fs::create_directories(c / (di_morto + "1.anteprime"));
    scrivi(c / (di_morto + "1.anteprime") / SEGNO, "segno");
    scrivi(c / (di_morto + "1.anteprime") / "000000.jpg", "x");
    fs::create_directories(c / (di_morto + "2.vecchie"));
    const std::vector<fs::path> restano = {c / (di_vivo + "3.html"), c / (di_morto + "4.html.bak"),
                                           c / (di_morto + "05.html"), c / (di_morto + "6.vecchie") / "mia.jpg"};
    for (const fs::path& p : restano) {
        fs::create_directories(p.parent_path());
        scrivi(p, "non del programma");
    }
    scrivi_mappa(UNO, c / "p.html", percorso_scelto::dal_programma);
    for (const char* via : {"0.html", "1.anteprime", "2.vecchie"})
        EXPECT_FALSE(fs::exists(c / (di_morto + via))) << via;
    for (const fs::path& p : restano) EXPECT_TRUE(fs::exists(p)) << p;
}

// Un segnale mentre pagina e anteprime cambiano di posto aspetta che siano
// nuove entrambe: mai la pagina nuova sopra le anteprime vecchie, e nessun
// provvisorio resta. (In un figlio, che il segnale chiude.)
TEST(CartellaAnteprime, UnSegnaleNelCambioAspettaLaFine) {
    cartella_prova c{"globoscatti_segnale_nel_cambio"};
    const fs::path pagina = c / "p.html";
    scrivi_mappa(TANTI, pagina, percorso_scelto::dal_programma);
    segna_le_vecchie(c.percorso, pagina);
    for (const int segnale : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(segnale);
        const pid_t figlio = ::fork();
        ASSERT_GE(figlio, 0);
        if (figlio == 0) {
            globoscatti::app::pulisci_alle_interruzioni();
            _scegli_pausa_nel_cambio([segnale] {
                ::kill(::getpid(), segnale);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            });
            scrivi_mappa(TANTI, pagina, percorso_scelto::dal_programma);
            std::this_thread::sleep_for(std::chrono::seconds(5));
            ::_exit(0);
        }
        int stato = 0;
        ASSERT_EQ(::waitpid(figlio, &stato, 0), figlio);
        EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == segnale);
        EXPECT_TRUE(e_pagina(pagina));
        EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "ABC");
        EXPECT_TRUE(provvisori(c.percorso).empty());
        segna_le_vecchie(c.percorso, pagina);
    }
}

// Un'anteprima che non si scrive (qui un nome già scritto) ferma la cartella al
// più tardi quando va al suo posto, con il percorso e la causa; la vecchia resta.
TEST(CartellaAnteprime, UnaScritturaFallitaNonVaAlPosto) {
    cartella_prova c{"globoscatti_anteprime_scrittura_fallita"};
    fs::create_directories(c / "p_foto");
    scrivi(c / "p_foto" / SEGNO, "");
    scrivi(c / "p_foto" / "000000.jpg", "della pagina vecchia");
    {
        cartella_anteprime nuove(c / "p_foto");
        std::string errore;
        try {
            for (std::size_t i = 0; i < 300; ++i) nuove.scrivi(_nome_file_miniatura(i == 150 ? 7 : i), "nuova");
            nuove.metti_al_posto();
        } catch (const std::runtime_error& e) {
            errore = e.what();
        }
        EXPECT_NE(errore.find("000007.jpg"), std::string::npos) << errore;
    }
    EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "della pagina vecchia");
    EXPECT_TRUE(provvisori(c.percorso).empty());
}

// La pagina va su disco a pezzi: se il disco si riempie a metà pagina (qui il
// limite alla dimensione dei file, in un processo figlio) o se chi la compone
// lancia dopo i primi pezzi, restano la pagina e le anteprime di prima, e nessun
// provvisorio.
TEST(PaginaDelProgramma, UnErroreAMetaPaginaLasciaQuellaDiPrima) {
    cartella_prova c{"globoscatti_pagina_a_meta"};
    for (const auto& punti : {UNO, TANTI}) {
        const fs::path pagina = c / "p.html";
        scrivi_mappa(TANTI, pagina, percorso_scelto::dal_programma);
        segna_le_vecchie(c.percorso, pagina);

        const pid_t figlio = ::fork();
        ASSERT_GE(figlio, 0);
        if (figlio == 0) {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limite{64 * 1024, 64 * 1024};  // meno della pagina, più di un'anteprima
            ::setrlimit(RLIMIT_FSIZE, &limite);
            try {
                scrivi_mappa(punti, pagina, percorso_scelto::dal_programma);
            } catch (const std::runtime_error& e) {
                ::_exit(std::string(e.what()).find("p.html") != std::string::npos ? 0 : 2);
            }
            ::_exit(1);
        }
        int stato = 0;
        ::waitpid(figlio, &stato, 0);
        ASSERT_TRUE(WIFEXITED(stato)) << "caduto";
        EXPECT_EQ(WEXITSTATUS(stato), 0) << punti.size();
        EXPECT_EQ(leggi(pagina), "pagina vecchia") << punti.size();
        EXPECT_EQ(leggi(c / "p_foto" / "000000.jpg"), "della pagina vecchia") << punti.size();
        EXPECT_TRUE(provvisori(c.percorso).empty()) << punti.size();
    }

    const fs::path pagina = c / "q.html";
    scrivi(pagina, "pagina vecchia");
    struct guasto {};
    EXPECT_THROW(pagina_in_scrittura(pagina, percorso_scelto::dal_programma,
                                     [](const auto& scrivi) {
                                         scrivi("<!DOCTYPE html>");
                                         throw guasto{};
                                     }),
                 guasto);
    EXPECT_EQ(leggi(pagina), "pagina vecchia");
    EXPECT_TRUE(provvisori(c.percorso).empty());
}

// Il nome provvisorio non cresce con quello della pagina: una pagina dal nome
// lungo quasi quanto il limite si scrive, anche con le anteprime.
TEST(PaginaDelProgramma, NomeLungo) {
    cartella_prova c{"globoscatti_nome_lungo"};
    const long massimo = ::pathconf(c.percorso.c_str(), _PC_NAME_MAX);
    ASSERT_GT(massimo, 20);
    const std::string nome = std::string(static_cast<std::size_t>(massimo) - 5, 'n') + ".html";
    for (const auto& punti : {UNO, TANTI}) scrivi_mappa(punti, c / nome, percorso_scelto::dal_programma);
    EXPECT_TRUE(e_pagina(c / nome));
    EXPECT_TRUE(fs::is_directory(c / (nome.substr(0, nome.size() - 5) + "_foto")));
}
