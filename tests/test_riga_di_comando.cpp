// Riga di comando, dall'esterno: il programma compilato su cartelle generate,
// confrontando byte per byte ciò che stampa e lo stato d'uscita.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analisi/analisi.hpp"
#include "esame/lettura_immagini.hpp"
#include "esame/versione_esame.hpp"
#include "aperture_prova.hpp"
#include "attesa_prova.hpp"
#include "app/apri.hpp"
#include "cache_esami/cache_esami.hpp"
#include "cache_prova.hpp"
#include "cartella_prova.hpp"
#include "foto_sintetiche.hpp"
#include "utente_comune_prova.hpp"

extern char** environ;

using globoscatti::prova::attendi_che;
using globoscatti::prova::cartella_prova;
using globoscatti::strumenti::opzioni_foto;
using globoscatti::strumenti::scrivi_foto;
namespace fs = std::filesystem;

namespace {

struct esito {
    int stato = -1;  // stato d'uscita, oppure -1 se il processo non è uscito da sé
    std::string uscita;
    std::string errori;
};

std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Un'esecuzione avviata e non ancora attesa.
struct avviato {
    pid_t pid = -1;
    std::string uscita;  // il file dell'uscita standard, se va in un file
    std::string errori;
};

// Avvia il comando (programma e argomenti); l'uscita standard va in un file
// (o in `destinazione`, per esempio /dev/full, o nel descrittore dato), gli
// errori in un altro. `nome` distingue i file di più esecuzioni insieme.
avviato avvia_comando(std::vector<std::string> tutti, const cartella_prova& lavoro,
                      const std::string& destinazione = {}, int descrittore_uscita = -1,
                      const std::string& nome = "uscita") {
    const bool nel_file = destinazione.empty() && descrittore_uscita < 0;
    const std::string uscita = destinazione.empty() ? (lavoro / (nome + ".txt")).string() : destinazione;
    avviato a;
    a.errori = (lavoro / (nome + "_errori.txt")).string();
    if (nel_file) a.uscita = uscita;
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    if (descrittore_uscita >= 0)
        posix_spawn_file_actions_adddup2(&azioni, descrittore_uscita, 1);
    else
        posix_spawn_file_actions_addopen(&azioni, 1, uscita.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&azioni, 2, a.errori.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (auto& x : tutti) argv.push_back(x.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&a.pid, argv[0], &azioni, nullptr, argv.data(), environ) != 0) a.pid = -1;
    posix_spawn_file_actions_destroy(&azioni);
    return a;
}

esito attendi(const avviato& a) {
    esito e;
    if (a.pid > 0) {
        int stato = 0;
        ::waitpid(a.pid, &stato, 0);
        if (WIFEXITED(stato)) e.stato = WEXITSTATUS(stato);
    }
    if (!a.uscita.empty()) e.uscita = leggi(a.uscita);
    e.errori = leggi(a.errori);
    return e;
}

esito esegui_comando(std::vector<std::string> tutti, const cartella_prova& lavoro,
                     const std::string& destinazione = {}, int descrittore_uscita = -1) {
    return attendi(avvia_comando(std::move(tutti), lavoro, destinazione, descrittore_uscita));
}

// Il programma con gli argomenti dati.
std::vector<std::string> riga_del_programma(const std::vector<std::string>& argomenti) {
    std::vector<std::string> tutti = {GLOBOSCATTI_ESEGUIBILE};
    tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
    return tutti;
}

esito esegui(const std::vector<std::string>& argomenti, const cartella_prova& lavoro,
             const std::string& destinazione = {}, int descrittore_uscita = -1) {
    return esegui_comando(riga_del_programma(argomenti), lavoro, destinazione, descrittore_uscita);
}

// Avvia il programma senza aspettarlo, l'uscita standard su /dev/null; -1 se non parte.
pid_t avvia(const std::vector<std::string>& argomenti) {
    std::vector<std::string> tutti = {GLOBOSCATTI_ESEGUIBILE};
    tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
    std::vector<char*> argv;
    for (auto& a : tutti) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t azioni;
    posix_spawn_file_actions_init(&azioni);
    posix_spawn_file_actions_addopen(&azioni, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const bool partito = posix_spawn(&pid, argv[0], &azioni, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&azioni);
    return partito ? pid : -1;
}

// Il programma con gli argomenti, da utente senza privilegi: da root si passa a
// nobody, nella sua casa dentro la cartella di lavoro (utente_comune_prova.hpp).
// Il progetto può stare dove nobody non entra (la casa di root è 0700): nobody
// esegue una copia del programma e dei suoi dati dentro la cartella di lavoro.
std::vector<std::string> riga_da_utente_comune(const std::vector<std::string>& argomenti,
                                              const cartella_prova& lavoro) {
    std::vector<std::string> tutti;
    std::string programma = GLOBOSCATTI_ESEGUIBILE;
    if (::geteuid() == 0) {
        tutti = globoscatti::prova::casa_altro_utente(lavoro.percorso).comando();
        const fs::path originale = programma;
        const fs::path copia = lavoro / "programma";
        if (!fs::exists(copia)) {
            fs::create_directory(copia);
            fs::copy_file(originale, copia / originale.filename());
            if (fs::exists(originale.parent_path() / "dati"))
                fs::copy(originale.parent_path() / "dati", copia / "dati", fs::copy_options::recursive);
        }
        programma = (copia / originale.filename()).string();
    }
    tutti.push_back(programma);
    tutti.insert(tutti.end(), argomenti.begin(), argomenti.end());
    return tutti;
}

esito esegui_da_utente_comune(const std::vector<std::string>& argomenti, const cartella_prova& lavoro) {
    return esegui_comando(riga_da_utente_comune(argomenti, lavoro), lavoro);
}

// Le righe attese, un pezzo per riga.
std::string riga_errore(const std::string& cartella) {
    return "Errore: la cartella '" + cartella + "' non esiste.\n";
}
std::string riga_analisi(const std::string& cartella) {
    return "Analisi della cartella: " + cartella + "\n";
}
std::string righe_avanzamento(const std::vector<std::string>& nomi) {
    std::string t;
    for (std::size_t i = 0; i < nomi.size(); ++i)
        t += "[" + std::to_string(i + 1) + "/" + std::to_string(nomi.size()) + "] " + nomi[i] + "\r";
    return t + "\n";
}
std::string righe_conteggi(int trovate, int con_gps, int senza_gps, int non_leggibili) {
    std::string t = "Foto trovate: " + std::to_string(trovate) + "\n" +
                    "Con posizione GPS: " + std::to_string(con_gps) + "\n" +
                    "Senza posizione GPS: " + std::to_string(senza_gps) + "\n";
    if (non_leggibili > 0) t += "File non leggibili: " + std::to_string(non_leggibili) + "\n";
    return t;
}
const std::string riga_nessuna_mappa =
    "\nNessuna foto con dati GPS trovata: la mappa non è stata creata.\n";

// I nomi dei candidati nell'ordine della visita.
std::vector<std::string> nomi_in_ordine(const fs::path& cartella) {
    std::vector<std::string> nomi;
    for (const auto& p : globoscatti::analisi::_file_da_esaminare(cartella))
        nomi.push_back(p.filename().string());
    return nomi;
}

// Un xdg-open finto in testa al PATH: annota l'URL ricevuto invece di aprire un browser.
// Prima chiacchiera su uscita ed errori come xdg-open senza browser. Il programma non
// lo attende, quindi si aspetta qui che il file compaia (lo script lo sposta al
// suo posto solo dopo averlo scritto tutto).
std::string url_aperti(const fs::path& annotazioni) {
    attendi_che([&] { return fs::exists(annotazioni); });
    return leggi(annotazioni);
}

class RigaDiComando : public ::testing::Test {
protected:
    RigaDiComando() : RigaDiComando(fs::temp_directory_path()) {}
    // La cartella di lavoro dentro `base`.
    explicit RigaDiComando(const fs::path& base) : lavoro{"globoscatti_cli", base} {}

    void SetUp() override {
        globoscatti::esame::prepara_lettura_immagini();
        fs::create_directories(foto);
        fs::create_directories(lavoro / "finto");
        std::ofstream(lavoro / "finto" / "xdg-open")
            << "#!/bin/sh\necho 'xdg-open: nessun browser' && echo 'xdg-open: errore' >&2\n"
            << "printf '%s\\n' \"$*\" > " << (lavoro / "aperti.tmp").string() << " && mv "
            << (lavoro / "aperti.tmp").string() << " " << aperti.string() << "\n";
        fs::permissions(lavoro / "finto" / "xdg-open", fs::perms::owner_all);
        ::setenv("PATH", ((lavoro / "finto").string() + ":" + std::getenv("PATH")).c_str(), 1);
        // Ogni test con la sua cache, vuota all'inizio.
        ::setenv("XDG_CACHE_HOME", cache_utente.c_str(), 1);
    }

    static void scrivi_foto_con_posizione(const fs::path& percorso) {
        opzioni_foto o;
        o.gps = {{41.9, 12.5}};
        scrivi_foto(percorso, o);
    }

    cartella_prova lavoro{"globoscatti_cli"};
    fs::path foto = lavoro / "foto";
    fs::path aperti = lavoro / "aperti.txt";
    fs::path cache_utente = lavoro / "cache_utente";
};

TEST_F(RigaDiComando, CartellaNonValida) {
    std::ofstream(lavoro / "file.jpg") << "x";
    for (const std::string& c : {(lavoro / "manca").string(), (lavoro / "file.jpg").string(),
                                 std::string("--aiuto"), std::string("")}) {
        const esito e = esegui({c}, lavoro);
        EXPECT_EQ(e.stato, 1) << c;
        EXPECT_EQ(e.uscita, riga_errore(c));
        EXPECT_EQ(e.errori, "");
    }
}

TEST_F(RigaDiComando, CartellaSenzaCandidati) {
    std::ofstream(foto / "note.txt") << "x";
    const esito e = esegui({foto.string()}, lavoro);
    EXPECT_EQ(e.stato, 1);
    EXPECT_EQ(e.uscita, riga_analisi(foto.string()) + "\n" + righe_conteggi(0, 0, 0, 0) +
                            riga_nessuna_mappa);
    // Un link alla cartella vale come la cartella.
    fs::create_directory_symlink(foto, lavoro / "link");
    EXPECT_EQ(esegui({(lavoro / "link").string()}, lavoro).stato, 1);
}

TEST_F(RigaDiComando, FotoSenzaPosizioneEFileIlleggibili) {
    fs::create_directories(foto / "sotto");
    scrivi_foto(foto / "a.jpg", {});
    scrivi_foto(foto / "sotto/b.jpg", {});
    std::ofstream(foto / "rotto.jpg") << "non sono una foto";
    // Un nome che non è UTF-8 valido, o con caratteri di controllo che il
    // terminale eseguirebbe (ESC, CSI di C1, a capo), si stampa con U+FFFD.
    scrivi_foto(foto / "caf\xE9.jpg", {});
    scrivi_foto(foto / "\x1B]0;titolo\x07\x1B[31mrosso\xC2\x9B" "2J\n.jpg", {});
    const std::string fffd = "\xEF\xBF\xBD";
    std::vector<std::string> nomi = nomi_in_ordine(foto);
    for (auto& n : nomi) {
        if (n == "caf\xE9.jpg") n = "caf" + fffd + ".jpg";
        if (n.starts_with("\x1B")) n = fffd + "]0;titolo" + fffd + fffd + "[31mrosso" + fffd + "2J" + fffd + ".jpg";
    }
    const std::string atteso = riga_analisi(foto.string()) + righe_avanzamento(nomi) +
                               righe_conteggi(5, 0, 4, 1) + riga_nessuna_mappa;
    // Gli argomenti dopo il secondo non cambiano nulla.
    for (const std::vector<std::string>& argomenti :
         {std::vector<std::string>{foto.string()},
          std::vector<std::string>{foto.string(), "", "terzo", "--quarto"}}) {
        const esito e = esegui(argomenti, lavoro);
        EXPECT_EQ(e.stato, 1);
        EXPECT_EQ(e.uscita, atteso);
        EXPECT_EQ(e.errori, "");
    }
}

TEST_F(RigaDiComando, FotoConPosizione) {
    opzioni_foto o;
    o.gps = {{41.9, 12.5}};
    o.data_originale = "2021:01:05 09:07:03";
    scrivi_foto(foto / "roma.jpg", o);
    scrivi_foto(foto / "senza.jpg", {});
    const esito e = esegui({foto.string(), (lavoro / "pagina.html").string()}, lavoro);
    EXPECT_EQ(e.stato, 0);
    // Le righe fino ai conteggi; ciò che segue riguarda paesi, viaggi e pagina.
    const std::string inizio =
        riga_analisi(foto.string()) + righe_avanzamento(nomi_in_ordine(foto)) + righe_conteggi(2, 1, 1, 0);
    EXPECT_EQ(e.uscita.substr(0, inizio.size()), inizio);
    EXPECT_EQ(e.uscita.find("Nessuna foto"), std::string::npos);
    const std::string fine = "\nMappa creata: " + (lavoro / "pagina.html").string() + "\n";
    EXPECT_TRUE(e.uscita.ends_with(fine)) << e.uscita;
    EXPECT_EQ(e.uscita.find("Raccolta molto grande"), std::string::npos);
    EXPECT_TRUE(fs::exists(lavoro / "pagina.html"));
    EXPECT_EQ(url_aperti(aperti), "file://" + (lavoro / "pagina.html").string() + "\n");
}

TEST_F(RigaDiComando, IlBrowserNonScriveSullaConsole) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    const esito e = esegui({foto.string(), (lavoro / "pagina.html").string()}, lavoro);
    EXPECT_EQ(e.stato, 0);
    ASSERT_FALSE(url_aperti(aperti).empty());
    // L'apertura è finita: ciò che ha stampato è già nei file della console.
    for (const char* file : {"uscita.txt", "errori.txt"}) {
        const std::string console = leggi(lavoro / file);
        EXPECT_EQ(console.find("xdg-open"), std::string::npos) << file << ": " << console;
    }
}

TEST_F(RigaDiComando, PaginaPredefinitaEPercorsoRelativo) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    // Senza pagina (o con pagina vuota) si scrive mappa_foto.html nella cartella, anche
    // se la cartella finisce con il separatore.
    for (const std::vector<std::string>& argomenti : {std::vector<std::string>{foto.string() + "/"},
                                                      std::vector<std::string>{foto.string(), ""}}) {
        fs::remove(foto / "mappa_foto.html");
        const esito e = esegui(argomenti, lavoro);
        EXPECT_EQ(e.stato, 0);
        EXPECT_TRUE(e.uscita.ends_with("\nMappa creata: " + foto.string() + "/mappa_foto.html\n")) << e.uscita;
        EXPECT_TRUE(fs::exists(foto / "mappa_foto.html"));
        // L'URL di ogni esecuzione si aspetta e si toglie: uno in ritardo non
        // va scambiato per quello dell'esecuzione dopo.
        EXPECT_EQ(url_aperti(aperti), "file://" + foto.string() + "/mappa_foto.html\n");
        fs::remove(aperti);
    }
    // Un percorso relativo si stampa com'è; il browser riceve la forma assoluta, normalizzata.
    const std::string relativo = fs::relative(lavoro.percorso, fs::current_path()).string() + "/./x/../p q.html";
    fs::create_directories(lavoro / "x");
    const esito e = esegui({foto.string(), relativo}, lavoro);
    EXPECT_EQ(e.stato, 0);
    EXPECT_TRUE(e.uscita.ends_with("\nMappa creata: " + relativo + "\n")) << e.uscita;
    EXPECT_TRUE(fs::exists(lavoro / "p q.html"));
    EXPECT_EQ(url_aperti(aperti), "file://" + lavoro.percorso.string() + "/p%20q.html\n");
}

TEST_F(RigaDiComando, UrlDellaPaginaCodificato) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    ASSERT_EQ(lavoro.percorso.string().find_first_not_of(
                  "/_-.ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
              std::string::npos);
    const std::pair<std::string, std::string> pagine[] = {
        {"con spazio.html", "con%20spazio.html"}, {"v#1.html", "v%231.html"},
        {"100%.html", "100%25.html"},             {"chi?x=1&y.html", "chi%3Fx%3D1%26y.html"},
        {"l'altra.html", "l%27altra.html"},       {"città ñ.html", "citt%C3%A0%20%C3%B1.html"},
    };
    for (const auto& [nome, codificato] : pagine) {
        fs::remove(aperti);
        const esito e = esegui({foto.string(), (lavoro / nome).string()}, lavoro);
        EXPECT_EQ(e.stato, 0) << nome;
        EXPECT_TRUE(fs::exists(lavoro / nome)) << nome;
        EXPECT_EQ(url_aperti(aperti), "file://" + lavoro.percorso.string() + "/" + codificato + "\n");
    }
}

TEST(UrlFile, PercorsiDiWindows) {
    const std::pair<std::string, std::string> casi[] = {
        {"C:\\Users\\io\\v#1 è.html", "file:///C:/Users/io/v%231%20%C3%A8.html"},
        {"d:\\a:b\\x.html", "file:///d:/a%3Ab/x.html"},
        {"\\\\server\\foto\\m 1.html", "file://server/foto/m%201.html"},
    };
    for (const auto& [percorso, url] : casi) EXPECT_EQ(globoscatti::app::_url_file_windows(percorso), url) << percorso;
}

// La pagina in una cartella che non c'è o su un dispositivo pieno: una riga
// sull'errore standard con la causa in italiano.
TEST_F(RigaDiComando, PaginaNonScrivibile) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    const std::pair<std::string, std::string> casi[] = {
        {(lavoro / "manca" / "p.html").string(), "file o cartella inesistente"},
        {"/dev/full", "spazio esaurito sul disco"},
    };
    for (const auto& [pagina, causa] : casi) {
        const esito e = esegui({foto.string(), pagina}, lavoro);
        EXPECT_NE(e.stato, 0);
        EXPECT_NE(e.stato, -1);
        // Il riepilogo resta stampato; la riga della mappa creata no.
        EXPECT_TRUE(e.uscita.ends_with(righe_conteggi(1, 1, 0, 0) +
                                       "\nPaesi visitati: 1 su 195 (0.5% del mondo)\n  🇮🇹 Italia: 1 foto\n"))
            << e.uscita;
        EXPECT_EQ(e.errori, "globoscatti: errore: impossibile scrivere il file '" + pagina + "': " + causa + "\n");
    }
}

TEST_F(RigaDiComando, RiepilogoConPaesiEViaggi) {
    // Luoghi ben dentro i paesi. La Francia sta nella cartella principale e l'Italia
    // in una sottocartella: a parità di foto la Francia è sempre incontrata prima.
    struct foto_prova {
        const char* percorso;
        std::optional<std::pair<double, double>> gps;
        const char* data;
    };
    const foto_prova tutte[] = {
        {"madrid.jpg", {{40.4168, -3.7038}}, "2024:04:30 12:00:00"},
        {"parigi.jpg", {{48.8566, 2.3522}}, "2024:05:01 10:00:00"},
        {"lione.jpg", {{45.7640, 4.8357}}, "2024:05:02 09:00:00"},
        {"oceano.jpg", {{30.0, -45.0}}, "2022:01:01 12:00:00"},  // nessun paese, nessun viaggio
        {"senza_gps.jpg", std::nullopt, "2024:05:02 10:00:00"},
        {"italia/firenze.jpg", {{43.7696, 11.2558}}, "2024:05:03 18:00:00"},
        {"italia/bologna.jpg", {{44.4949, 11.3426}}, "2024:05:04 08:00:00"},
        // Tre foto a 30 m l'una dall'altra nello stesso giorno: 0 km.
        {"giappone/kyoto_a.jpg", {{35.0116, 135.7681}}, "2023:10:20 08:00:00"},
        {"giappone/kyoto_b.jpg", {{35.01187, 135.7681}}, "2023:10:20 12:00:00"},
        {"giappone/kyoto_c.jpg", {{35.01214, 135.7681}}, "2023:10:20 19:30:00"},
    };
    for (const auto& f : tutte) {
        fs::create_directories((foto / f.percorso).parent_path());
        opzioni_foto o;
        o.gps = f.gps;
        if (f.data) o.data_originale = f.data;
        scrivi_foto(foto / f.percorso, o);
    }
    std::ofstream(foto / "rotto.jpg") << "non sono una foto";

    const esito e = esegui({foto.string(), (lavoro / "pagina.html").string()}, lavoro);
    EXPECT_EQ(e.stato, 0);
    // Madrid-Parigi-Lione-Firenze-Bologna: 1052.9 + 391.5 + 553.0 + 80.9 = 2078.4 km.
    const std::string atteso =
        riga_analisi(foto.string()) + righe_avanzamento(nomi_in_ordine(foto)) + righe_conteggi(11, 9, 1, 1) +
        "\n"
        "Paesi visitati: 4 su 195 (2.1% del mondo)\n"
        "  🇯🇵 Giappone: 3 foto\n"
        "  🇫🇷 Francia: 2 foto\n"
        "  🇮🇹 Italia: 2 foto\n"
        "  🇪🇸 Spagna: 1 foto\n"
        "\n"
        "Viaggi rilevati: 2 (2.078 km percorsi in totale)\n"
        "  30/04/2024 – 04/05/2024 — 🇫🇷 Francia, 🇮🇹 Italia, 🇪🇸 Spagna (5 foto, 2.078 km)\n"
        "  20/10/2023 — 🇯🇵 Giappone (3 foto, 0 km)\n"
        "\n"
        "Mappa creata: " + (lavoro / "pagina.html").string() + "\n";
    EXPECT_EQ(e.uscita, atteso);
    EXPECT_EQ(e.errori, "");
}

TEST_F(RigaDiComando, RaccoltaMoltoGrande) {
    // Oltre 1200 foto con posizione (collegamenti a un solo file): i conteggi senza
    // separatore delle migliaia e la riga della cartella delle miniature.
    scrivi_foto_con_posizione(lavoro / "una.jpg");
    for (int i = 0; i < 1201; ++i)
        fs::create_hard_link(lavoro / "una.jpg", foto / ("f" + std::to_string(i) + ".jpg"));
    const esito e = esegui({foto.string(), (lavoro / "grande.html").string()}, lavoro);
    EXPECT_EQ(e.stato, 0);
    const std::string atteso =
        riga_analisi(foto.string()) + righe_avanzamento(nomi_in_ordine(foto)) +
        righe_conteggi(1201, 1201, 0, 0) +
        "\nPaesi visitati: 1 su 195 (0.5% del mondo)\n  🇮🇹 Italia: 1201 foto\n"
        "\nMappa creata: " + (lavoro / "grande.html").string() + "\n"
        "Raccolta molto grande: le miniature sono state salvate nella cartella 'grande_foto' accanto "
        "al file HTML. Tieni i due insieme quando sposti o condividi la mappa.\n";
    EXPECT_EQ(e.uscita, atteso);
    EXPECT_TRUE(fs::is_directory(lavoro / "grande_foto"));
}

// Le anteprime aspettano la pagina in un file della cartella temporanea: dopo
// un giro riuscito con un file illeggibile, e dopo una pagina che non si
// scrive (eccezione nello scrittore), lì non resta nulla.
TEST_F(RigaDiComando, NessunFileTemporaneoRimasto) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    std::ofstream(foto / "rotto.jpg") << "non sono una foto";
    fs::create_directories(lavoro / "tmp");
    const char* prima = std::getenv("TMPDIR");
    const std::string tmpdir_prima = prima ? prima : "";
    ::setenv("TMPDIR", (lavoro / "tmp").c_str(), 1);
    const esito riuscito = esegui({foto.string(), (lavoro / "p.html").string()}, lavoro);
    const esito fallito = esegui({foto.string(), (lavoro / "manca" / "p.html").string()}, lavoro);
    if (prima)
        ::setenv("TMPDIR", tmpdir_prima.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_EQ(riuscito.stato, 0);
    EXPECT_NE(riuscito.uscita.find("File non leggibili: 1\n"), std::string::npos) << riuscito.uscita;
    EXPECT_TRUE(fs::exists(lavoro / "p.html"));
    EXPECT_NE(fallito.stato, 0);
    EXPECT_NE(fallito.errori.find("p.html"), std::string::npos) << fallito.errori;
    EXPECT_TRUE(fs::is_empty(lavoro / "tmp"));
}

TEST_F(RigaDiComando, ConsoleNonScrivibile) {
    scrivi_foto(foto / "a.jpg", {});
    // Un dispositivo pieno e una pipe il cui lettore se n'è già andato.
    int pipe_chiusa[2];
    ASSERT_EQ(::pipe(pipe_chiusa), 0);
    ::close(pipe_chiusa[0]);
    // Il disco pieno in italiano; la pipe rotta come la dice il sistema.
    const std::pair<esito, std::string> casi[] = {
        {esegui({foto.string()}, lavoro, "/dev/full"), "spazio esaurito sul disco"},
        {esegui({foto.string()}, lavoro, {}, pipe_chiusa[1]), std::strerror(EPIPE)},
    };
    for (const auto& [e, causa] : casi) {
        EXPECT_NE(e.stato, 0);
        EXPECT_NE(e.stato, -1);  // uscito da sé, non per un segnale
        EXPECT_EQ(e.errori, "globoscatti: errore: scrittura sulla console: " + causa + "\n");
    }
    ::close(pipe_chiusa[1]);
}

// Le prove che girano anche da un altro utente: la cartella di lavoro dove lui arriva.
class RigaDiComandoDaAltroUtente : public RigaDiComando {
protected:
    RigaDiComandoDaAltroUtente() : RigaDiComando(globoscatti::prova::base_per_altri_utenti()) {}
};

// Il secondo argomento si scrive come una redirezione della shell: un
// dispositivo resta tale, un link porta la pagina al suo bersaglio, un file
// tiene i suoi permessi e, in una cartella di sola lettura, si riscrive sul posto.
TEST_F(RigaDiComandoDaAltroUtente, PaginaNominataDallUtente) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::mknod((lavoro / "nul").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        const esito e = esegui({foto.string(), (lavoro / "nul").string()}, lavoro);
        EXPECT_EQ(e.stato, 0) << e.errori;
        EXPECT_EQ(fs::status(lavoro / "nul").type(), fs::file_type::character);
    }
    fs::create_directories(lavoro / "altrove");
    std::ofstream(lavoro / "altrove" / "vera.html") << "vecchia";
    fs::create_symlink(lavoro / "altrove" / "vera.html", lavoro / "link.html");
    EXPECT_EQ(esegui({foto.string(), (lavoro / "link.html").string()}, lavoro).stato, 0);
    EXPECT_TRUE(fs::is_symlink(lavoro / "link.html"));
    EXPECT_TRUE(leggi(lavoro / "altrove" / "vera.html").starts_with("<!DOCTYPE html>"));

    std::ofstream(lavoro / "privata.html") << "vecchia";
    fs::permissions(lavoro / "privata.html", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(esegui({foto.string(), (lavoro / "privata.html").string()}, lavoro).stato, 0);
    EXPECT_EQ(fs::status(lavoro / "privata.html").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(leggi(lavoro / "privata.html").starts_with("<!DOCTYPE html>"));

    // Una pagina scrivibile in una cartella che non lo è, da utente comune.
    const fs::path sola_lettura = lavoro / "sola_lettura";
    fs::create_directories(sola_lettura);
    std::ofstream(sola_lettura / "p.html") << "vecchia";
    if (root) {
        ASSERT_EQ(::chown((sola_lettura / "p.html").c_str(), globoscatti::prova::UTENTE_NOBODY,
                          globoscatti::prova::UTENTE_NOBODY),
                  0);
    }
    fs::permissions(sola_lettura, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const esito e = esegui_da_utente_comune({foto.string(), (sola_lettura / "p.html").string()}, lavoro);
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_TRUE(leggi(sola_lettura / "p.html").starts_with("<!DOCTYPE html>"));
    EXPECT_EQ(std::distance(fs::directory_iterator(sola_lettura), fs::directory_iterator()), 1);
}

// Con pochi thread (ulimit -u) o pochi descrittori (ulimit -n) la corsa dà la
// pagina completa, oppure si ferma con un messaggio e uno stato non nullo e
// lascia la pagina di prima: mai un abort, mai foto buone tolte dalla pagina
// come illeggibili. (Da root il limite dei processi non vale: gira da nobody.)
TEST_F(RigaDiComandoDaAltroUtente, PochiThreadOPochiDescrittori) {
    scrivi_foto_con_posizione(lavoro / "una.jpg");
    for (int i = 0; i < 200; ++i)
        fs::create_hard_link(lavoro / "una.jpg", foto / ("f" + std::to_string(i) + ".jpg"));
    const fs::path uscita = lavoro / "uscita";
    fs::create_directories(uscita);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(uscita.c_str(), globoscatti::prova::UTENTE_NOBODY, globoscatti::prova::UTENTE_NOBODY), 0);
    }
    const fs::path pagina = uscita / "p.html";
    std::ofstream(lavoro / "non_cartella") << "x";
    const auto riga = [&](const std::string& limite) {
        std::vector<std::string> r = riga_da_utente_comune({foto.string(), pagina.string()}, lavoro);
        // Senza cache: ogni corsa esamina tutte le foto. Sotto i sanitizer il
        // controllo delle perdite alla fine vuole un thread che il limite non dà.
        const char* asan = std::getenv("ASAN_OPTIONS");
        r.insert(r.end() - 3, {"env", "XDG_CACHE_HOME=" + (lavoro / "non_cartella").string(),
                               "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0"});
        if (!limite.empty()) r.insert(r.begin(), {"prlimit", limite});
        return r;
    };
    const esito prima = esegui_comando(riga(""), lavoro);
    ASSERT_EQ(prima.stato, 0) << prima.errori;
    const std::string pagina_prima = leggi(pagina);
    for (const char* limite : {"--nproc=4", "--nproc=8", "--nproc=16", "--nproc=24", "--nproc=32",
                               "--nofile=12", "--nofile=16"}) {
        SCOPED_TRACE(limite);
        const esito e = esegui_comando(riga(limite), lavoro);
        EXPECT_EQ(e.errori.find("terminate"), std::string::npos) << e.errori;
        if (e.stato == 0) {
            EXPECT_NE(e.uscita.find(righe_conteggi(200, 200, 0, 0) + "\n"), std::string::npos) << e.uscita;
        } else {
            EXPECT_GT(e.stato, 0) << "finita da un segnale";
            EXPECT_NE(e.errori, "");
            EXPECT_EQ(e.uscita.find("Mappa creata"), std::string::npos) << e.errori;
            EXPECT_TRUE(leggi(pagina) == pagina_prima) << "pagina cambiata";
        }
    }
}

// Con pochi descrittori (ulimit -n) le foto non si aprono: è un limite del
// sistema, non foto illeggibili. A ogni limite, con la cache e senza, la corsa
// dà la pagina completa oppure si ferma dicendo il limite e lascia la pagina
// di prima; mai "File non leggibili".
TEST_F(RigaDiComando, PochiDescrittoriNonFannoFotoIlleggibili) {
#if defined(GLOBOSCATTI_PROVA_CON_SANITIZER)
    GTEST_SKIP() << "al limite dei descrittori UBSan stesso fallisce (tests/CMakeLists.txt)";
#endif
    scrivi_foto_con_posizione(lavoro / "una.jpg");
    for (int i = 0; i < 100; ++i)
        fs::create_hard_link(lavoro / "una.jpg", foto / ("f" + std::to_string(i) + ".jpg"));
    const fs::path pagina = lavoro / "p.html";
    ASSERT_EQ(esegui({foto.string(), pagina.string()}, lavoro).stato, 0);
    std::ofstream(lavoro / "non_cartella") << "x";
    const char* asan = std::getenv("ASAN_OPTIONS");
    int fermate = 0;
    for (const bool con_cache : {true, false}) {
        for (int limite = 5; limite <= 16; ++limite) {
            SCOPED_TRACE((con_cache ? "con cache, " : "senza cache, ") + std::to_string(limite));
            const std::string prima = leggi(pagina);
            fs::remove_all(cache_utente);
            const esito e = esegui_comando(
                {"prlimit", "--nofile=" + std::to_string(limite), "env",
                 "XDG_CACHE_HOME=" + (con_cache ? cache_utente : lavoro / "non_cartella").string(),
                 "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0", GLOBOSCATTI_ESEGUIBILE,
                 foto.string(), pagina.string()},
                lavoro);
            EXPECT_EQ(e.uscita.find("File non leggibili"), std::string::npos) << e.uscita;
            if (e.stato == 0) {
                EXPECT_NE(e.uscita.find(righe_conteggi(100, 100, 0, 0) + "\n"), std::string::npos) << e.uscita;
                continue;
            }
            EXPECT_EQ(e.stato, 2) << e.uscita;
            EXPECT_NE(e.errori, "");
            EXPECT_EQ(e.uscita.find("Mappa creata"), std::string::npos) << e.errori;
            EXPECT_TRUE(leggi(pagina) == prima) << "pagina cambiata";
            if (e.errori.find("esame delle foto fermato da un limite del sistema: troppi file aperti") !=
                std::string::npos)
                ++fermate;
        }
    }
    EXPECT_GT(fermate, 0);
}

// Con la cartella temporanea piena le anteprime non hanno dove aspettare la
// pagina: la corsa si ferma con un messaggio, e la pagina di prima resta.
TEST_F(RigaDiComando, CartellaTemporaneaPiena) {
    const fs::path tmp = lavoro / "tmp_piccola";
    fs::create_directories(tmp);
    if (::mount("tmpfs", tmp.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "montare un tmpfs non è permesso";
    struct smonta {
        fs::path dove;
        ~smonta() { ::umount2(dove.c_str(), MNT_DETACH); }
    } alla_fine{tmp};
    for (int i = 0; i < 40; ++i) {
        opzioni_foto o;
        o.gps = {{41.9 + i * 0.01, 12.5}};
        o.larghezza = 640;
        o.altezza = 480;
        scrivi_foto(foto / ("f" + std::to_string(i) + ".jpg"), o);
    }
    const fs::path pagina = lavoro / "p.html";
    ASSERT_EQ(esegui({foto.string(), pagina.string()}, lavoro).stato, 0);
    const std::string prima = leggi(pagina);
    const esito e = esegui_comando({"env", "TMPDIR=" + tmp.string(), GLOBOSCATTI_ESEGUIBILE, foto.string(),
                                    pagina.string()},
                                   lavoro);
    EXPECT_GT(e.stato, 0);
    EXPECT_NE(e.errori, "");
    EXPECT_EQ(e.uscita.find("Mappa creata"), std::string::npos) << e.uscita;
    EXPECT_TRUE(leggi(pagina) == prima) << "pagina cambiata";
}

// La pagina predefinita sta in una cartella venuta da chissà dove: un link al
// suo posto si sostituisce senza toccare il bersaglio; una FIFO ferma la corsa
// con un messaggio, senza scrivere nulla né bloccarsi.
TEST_F(RigaDiComando, PaginaPredefinitaLinkOFifo) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    std::ofstream(lavoro / "fuori.html") << "di un altro";
    fs::create_symlink(lavoro / "fuori.html", foto / "mappa_foto.html");
    EXPECT_EQ(esegui({foto.string()}, lavoro).stato, 0);
    EXPECT_FALSE(fs::is_symlink(foto / "mappa_foto.html"));
    EXPECT_EQ(leggi(lavoro / "fuori.html"), "di un altro");

    fs::remove(foto / "mappa_foto.html");
    ASSERT_EQ(::mkfifo((foto / "mappa_foto.html").c_str(), 0644), 0);
    const esito e = esegui({foto.string()}, lavoro);
    EXPECT_EQ(e.stato, 2);
    EXPECT_NE(e.errori.find("mappa_foto.html"), std::string::npos) << e.errori;
    EXPECT_NE(e.errori.find("non è un file regolare"), std::string::npos) << e.errori;
    EXPECT_EQ(fs::status(foto / "mappa_foto.html").type(), fs::file_type::fifo);
}

// Il nome provvisorio non si allunga con quello della pagina.
TEST_F(RigaDiComando, PaginaDalNomeLungo) {
    scrivi_foto_con_posizione(foto / "roma.jpg");
    const long massimo = ::pathconf(lavoro.percorso.c_str(), _PC_NAME_MAX);
    const std::string nome = std::string(static_cast<std::size_t>(massimo) - 20, 'x') + ".html";
    const esito e = esegui({foto.string(), (lavoro / nome).string()}, lavoro);
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_TRUE(fs::is_regular_file(lavoro / nome));
}

// Le anteprime di una corsa stanno nella cartella analizzata: la corsa dopo le
// salta e stampa lo stesso riepilogo. Una cartella dell'utente con lo stesso
// nome, senza il segno, si analizza come ogni altra.
TEST_F(RigaDiComando, LeAnteprimeNonContanoComeFoto) {
    scrivi_foto_con_posizione(lavoro / "una.jpg");
    for (int i = 0; i < 1201; ++i)
        fs::create_hard_link(lavoro / "una.jpg", foto / ("f" + std::to_string(i) + ".jpg"));
    const esito prima = esegui({foto.string()}, lavoro);
    ASSERT_EQ(prima.stato, 0) << prima.errori;
    ASSERT_TRUE(fs::is_directory(foto / "mappa_foto_foto"));
    const esito dopo = esegui({foto.string()}, lavoro);
    EXPECT_EQ(dopo.stato, 0) << dopo.errori;
    EXPECT_NE(dopo.uscita.find(righe_conteggi(1201, 1201, 0, 0)), std::string::npos);
    EXPECT_EQ(dopo.uscita, prima.uscita);

    const fs::path altre = lavoro / "altre";
    fs::create_directories(altre / "mappa_foto_foto");
    scrivi_foto_con_posizione(altre / "a.jpg");
    scrivi_foto_con_posizione(altre / "mappa_foto_foto" / "000000.jpg");
    const esito utente = esegui({altre.string()}, lavoro);
    EXPECT_EQ(utente.stato, 0);
    EXPECT_NE(utente.uscita.find(righe_conteggi(2, 2, 0, 0)), std::string::npos) << utente.uscita;
}

// Un'interruzione mentre la pagina si scrive (qui una FIFO senza lettore, che
// ferma la scrittura dopo lo scambio delle cartelle) rimette la cartella delle
// anteprime vecchia e toglie quella nuova.
TEST_F(RigaDiComando, InterruzioneRimetteLeAnteprimeVecchie) {
    scrivi_foto_con_posizione(lavoro / "una.jpg");
    for (int i = 0; i < 1201; ++i)
        fs::create_hard_link(lavoro / "una.jpg", foto / ("f" + std::to_string(i) + ".jpg"));
    const fs::path pagina = lavoro / "p.html";
    ASSERT_EQ(esegui({foto.string(), pagina.string()}, lavoro).stato, 0);
    std::ofstream(lavoro / "p_foto" / "000000.jpg") << "della pagina vecchia";
    fs::remove(pagina);
    ASSERT_EQ(::mkfifo(pagina.c_str(), 0644), 0);
    for (const int segnale : {SIGINT, SIGTERM}) {
        const pid_t pid = avvia({foto.string(), pagina.string()});
        ASSERT_GT(pid, 0);
        // Le anteprime nuove al loro posto: il programma aspetta un lettore della FIFO.
        EXPECT_TRUE(attendi_che([&] { return leggi(lavoro / "p_foto" / "000000.jpg") != "della pagina vecchia"; }))
            << segnale;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(pid, segnale);
        int stato = 0;
        ASSERT_EQ(::waitpid(pid, &stato, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(stato) && WTERMSIG(stato) == segnale) << segnale;
        EXPECT_EQ(leggi(lavoro / "p_foto" / "000000.jpg"), "della pagina vecchia") << segnale;
        for (const auto& voce : fs::directory_iterator(lavoro.percorso))
            EXPECT_FALSE(voce.path().filename().string().starts_with(".globoscatti-")) << voce.path();
    }
}

// Posizioni impossibili, anche finite (un DOUBLE di 1e308 farebbe traboccare la
// media del centro): quelle foto contano come senza posizione e la foto buona
// ha la sua pagina.
TEST_F(RigaDiComando, PosizioniImpossibiliNonCostanoLaPagina) {
    struct caso {
        const char* nome;
        const char* tipo;
        const char* latitudine;
        const char* longitudine;
    };
    const caso casi[] = {
        {"a.jpg", "Double", "1e308 0 0", "10 0 0"},   {"b.jpg", "Double", "1e308 0 0", "10 0 0"},
        {"c.jpg", "Double", "-1e308 0 0", "1e308 0 0"}, {"d.jpg", "Rational", "91/1 0/1 0/1", "10/1 0/1 0/1"},
        {"e.jpg", "Rational", "10/1 0/1 0/1", "181/1 0/1 0/1"},
    };
    for (const auto& k : casi) {
        opzioni_foto o;
        o.gps = {{1.0, 1.0}};
        o.altri_tag = {{"Exif.GPSInfo.GPSLatitude", k.tipo, k.latitudine},
                       {"Exif.GPSInfo.GPSLongitude", k.tipo, k.longitudine}};
        scrivi_foto(foto / k.nome, o);
    }
    scrivi_foto_con_posizione(foto / "roma.jpg");
    const esito e = esegui({foto.string(), (lavoro / "p.html").string()}, lavoro);
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_NE(e.uscita.find(righe_conteggi(6, 1, 5, 0)), std::string::npos) << e.uscita;
    EXPECT_TRUE(leggi(lavoro / "p.html").starts_with("<!DOCTYPE html>"));
}

// Con pochi descrittori a disposizione (ulimit -n 24) nessuna foto buona conta
// come illeggibile: i thread si adattano al limite e vale il riesame.
TEST_F(RigaDiComando, PochiDescrittori) {
    scrivi_foto_con_posizione(lavoro / "una.jpg");
    for (int i = 0; i < 300; ++i)
        fs::create_hard_link(lavoro / "una.jpg", foto / ("f" + std::to_string(i) + ".jpg"));
    const esito e = esegui_comando({"sh", "-c", "ulimit -n 24 && exec \"$0\" \"$@\"", GLOBOSCATTI_ESEGUIBILE,
                                    foto.string(), (lavoro / "p.html").string()},
                                   lavoro);
    EXPECT_EQ(e.stato, 0) << e.errori;
    EXPECT_NE(e.uscita.find(righe_conteggi(300, 300, 0, 0) + "\n"), std::string::npos) << e.uscita;
    EXPECT_EQ(e.uscita.find("File non leggibili"), std::string::npos);
}

// Senza argomenti e senza schermo: una riga in italiano sull'errore standard e
// stato 2, non l'abort di Qt.
TEST_F(RigaDiComando, SenzaSchermo) {
    for (const char* variabile : {"DISPLAY", "WAYLAND_DISPLAY"}) ::unsetenv(variabile);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    const esito e = esegui({}, lavoro);
    ::unsetenv("QT_QPA_PLATFORM");
    EXPECT_EQ(e.stato, 2);
    EXPECT_EQ(e.uscita, "");
    EXPECT_EQ(e.errori,
              "globoscatti: errore: nessuno schermo disponibile per la finestra; per la riga di comando indica "
              "una cartella: globoscatti CARTELLA [PAGINA]\n");
}

// La riga di comando non carica le librerie di Qt: la finestra è un programma
// a parte. Senza argomenti il programma diventa quello (l'errore qui sopra).
TEST_F(RigaDiComando, SenzaLibrerieDiQt) {
    const esito e = esegui_comando({"env", "LD_DEBUG=libs", GLOBOSCATTI_ESEGUIBILE, (lavoro / "manca").string()}, lavoro);
    EXPECT_EQ(e.stato, 1);
    EXPECT_NE(e.errori.find("libvips"), std::string::npos) << "LD_DEBUG non elenca le librerie";
    EXPECT_EQ(e.errori.find("libQt6"), std::string::npos);
}

// Una cartella che si sincronizza mentre la corsa va avanti: per qualche
// secondo PNG e TIFF vengono scambiati con FIFO e poi rimessi. Nulla riapre una
// foto per nome dopo averla controllata, quindi ogni corsa finisce da sé (qui
// entro LIMITE_ATTESA, molto più di quanto serva: oltre, il processo è fermo).
TEST_F(RigaDiComando, FotoScambiateConFifoNonBloccano) {
    const fs::path originali = lavoro / "originali";
    fs::create_directories(originali);
    std::vector<std::string> nomi;
    for (int i = 0; i < 80; ++i) {
        opzioni_foto o;
        o.gps = {{41.9, 12.5}};
        o.formato = i % 2 ? "png" : "tif";
        nomi.push_back("f" + std::to_string(i) + "." + o.formato);
        scrivi_foto(originali / nomi.back(), o);
        fs::copy_file(originali / nomi.back(), foto / nomi.back());
    }
    std::atomic<bool> basta{false};
    std::thread scambi([&] {
        for (std::size_t giro = 0; !basta; ++giro) {
            const std::string& nome = nomi[giro % nomi.size()];
            const fs::path fifo = lavoro / "fifo", provvisorio = lavoro / "provvisorio";
            if (::mkfifo(fifo.c_str(), 0644) != 0) continue;
            fs::rename(fifo, foto / nome);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            fs::copy_file(originali / nome, provvisorio, fs::copy_options::overwrite_existing);
            fs::rename(provvisorio, foto / nome);
        }
    });
    const auto fine = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int corse = 0;
    bool ferma = false;
    while (!ferma && (corse < 3 || std::chrono::steady_clock::now() < fine)) {
        const pid_t pid = avvia({foto.string(), (lavoro / "p.html").string()});
        ASSERT_GT(pid, 0);
        int stato = 0;
        pid_t finito = 0;
        attendi_che([&] { return (finito = ::waitpid(pid, &stato, WNOHANG)) != 0; });
        if (finito == 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &stato, 0);
            ferma = true;
        }
        EXPECT_NE(finito, 0) << "corsa " << corse << " ferma";
        EXPECT_TRUE(WIFEXITED(stato)) << "corsa " << corse;
        ++corse;
    }
    basta = true;
    scambi.join();
}

// Con la cache: tutto ciò che il programma scrive, byte per byte, resta quello
// di un'esecuzione senza cache, fredda o calda, qualunque cosa succeda alla cache.
class RigaDiComandoConCache : public RigaDiComando {
protected:
    using RigaDiComando::RigaDiComando;

    // L'uscita standard, la pagina e i file delle miniature accanto.
    struct tutto {
        esito e;
        std::string pagina;
        std::map<std::string, std::string> miniature;
    };

    tutto esegui_tutto(bool da_utente_comune = false) {
        fs::remove_all(uscite / "pagina_foto");
        tutto t;
        const std::vector<std::string> argomenti = {foto.string(), pagina.string()};
        t.e = esegui_comando(da_utente_comune ? riga_da_utente_comune(argomenti, lavoro) : riga_del_programma(argomenti),
                             lavoro);
        t.pagina = leggi(pagina);
        if (fs::is_directory(uscite / "pagina_foto"))
            for (const auto& f : fs::directory_iterator(uscite / "pagina_foto"))
                t.miniature[f.path().filename().string()] = leggi(f.path());
        return t;
    }

    static void uguali(const tutto& atteso, const tutto& avuto) {
        EXPECT_EQ(avuto.e.stato, atteso.e.stato);
        EXPECT_EQ(avuto.e.uscita, atteso.e.uscita);
        EXPECT_EQ(avuto.e.errori, atteso.e.errori);
        EXPECT_TRUE(avuto.pagina == atteso.pagina) << "pagine diverse";
        EXPECT_EQ(avuto.miniature.size(), atteso.miniature.size());
        EXPECT_TRUE(avuto.miniature == atteso.miniature) << "miniature diverse";
    }

    // Senza cache: la cartella della cache sotto un file normale non si crea.
    tutto senza_cache() {
        std::ofstream(lavoro / "non_cartella") << "x";
        ::setenv("XDG_CACHE_HOME", (lavoro / "non_cartella").c_str(), 1);
        tutto t = esegui_tutto();
        ::setenv("XDG_CACHE_HOME", cache_utente.c_str(), 1);
        return t;
    }

    std::size_t voci_in_cache() { return globoscatti::prova::percorsi_in_cache(db).size(); }

    // Poche foto diverse, una senza posizione, una rotta; con `molte`, oltre
    // 1200 foto con posizione (collegamenti a un solo file) per le miniature a parte.
    void prepara_foto(bool molte) {
        fs::create_directories(foto / "sotto");
        fs::create_directories(uscite);
        fs::permissions(uscite, fs::perms::all);
        opzioni_foto o;
        o.gps = {{41.9, 12.5}};
        o.data_originale = "2021:01:05 09:07:03";
        scrivi_foto(foto / "roma.jpg", o);
        o.gps = {{48.8566, 2.3522}};
        o.data_originale = "2021:01:07 19:00:00";
        o.formato = "png";
        scrivi_foto(foto / "sotto" / "parigi.png", o);
        o.gps = {{35.0116, 135.7681}};
        o.data_originale.reset();
        o.formato = "webp";
        scrivi_foto(foto / "sotto" / "kyoto.webp", o);
        scrivi_foto(foto / "senza.jpg", {});
        std::ofstream(foto / "rotto.jpg") << "non sono una foto";
        if (molte) {
            scrivi_foto_con_posizione(lavoro / "una.jpg");
            for (int i = 0; i < 1201; ++i)
                fs::create_hard_link(lavoro / "una.jpg", foto / ("f" + std::to_string(i) + ".jpg"));
        }
        globoscatti::prova::invecchia(foto);
    }

    fs::path uscite = lavoro / "uscite";
    fs::path pagina = uscite / "pagina.html";
    fs::path db = cache_utente / "globoscatti" / globoscatti::cache_esami::NOME_FILE_CACHE;
};

TEST_F(RigaDiComandoConCache, FreddaECaldaDannoGliStessiByte) {
    for (const bool molte : {false, true}) {
        SCOPED_TRACE(molte ? "miniature a parte" : "miniature nella pagina");
        fs::remove_all(foto);
        fs::remove_all(cache_utente);
        prepara_foto(molte);
        const tutto atteso = senza_cache();
        EXPECT_EQ(atteso.e.stato, 0);
        EXPECT_EQ(atteso.miniature.empty(), !molte);
        EXPECT_FALSE(fs::exists(cache_utente));
        uguali(atteso, esegui_tutto());
        EXPECT_EQ(voci_in_cache(), molte ? 1205u : 4u);
        // Calda: delle foto si riapre solo quella rotta.
        globoscatti::prova::aperture a(foto);
        uguali(atteso, esegui_tutto());
        EXPECT_EQ(a.aperti(), std::set<fs::path>{foto / "rotto.jpg"});
    }
}

TEST_F(RigaDiComandoConCache, UnaCacheInServibileNonCambiaNulla) {
    prepara_foto(false);
    const tutto atteso = senza_cache();
    struct caso {
        const char* cosa;
        std::function<void()> guasta;
    };
    sqlite3* altra = nullptr;
    const std::vector<caso> casi = {
        {"file che non è un database", [&] { std::ofstream(db) << std::string(10000, 'x'); }},
        {"database troncato", [&] { fs::resize_file(db, fs::file_size(db) / 2); }},
        {"pagine rovinate",
         [&] {
             std::fstream f(db, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096);
             f << std::string(8192, '\x5A');
         }},
        // Un'altra esecuzione tiene il database tutto per sé più a lungo dell'attesa.
        {"database bloccato",
         [&] {
             ASSERT_EQ(sqlite3_open(db.c_str(), &altra), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(altra, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; DELETE FROM esami;",
                                    nullptr, nullptr, nullptr),
                       SQLITE_OK);
         }},
        {"database in scrittura",
         [&] {
             ASSERT_EQ(sqlite3_open(db.c_str(), &altra), SQLITE_OK);
             ASSERT_EQ(sqlite3_exec(altra, "BEGIN IMMEDIATE; DELETE FROM esami;", nullptr, nullptr, nullptr),
                       SQLITE_OK);
         }},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        fs::remove_all(cache_utente);
        uguali(atteso, esegui_tutto());
        ASSERT_EQ(voci_in_cache(), 4u);
        c.guasta();
        uguali(atteso, esegui_tutto());
        sqlite3_close(altra);
        altra = nullptr;
        // E quella dopo pure, con la cache rifatta o liberata.
        uguali(atteso, esegui_tutto());
    }
}

class RigaDiComandoConCacheDaAltroUtente : public RigaDiComandoConCache {
protected:
    RigaDiComandoConCacheDaAltroUtente() : RigaDiComandoConCache(globoscatti::prova::base_per_altri_utenti()) {}
};

TEST_F(RigaDiComandoConCacheDaAltroUtente, UnaCartellaInSolaLettura) {
    prepara_foto(false);
    // Da amministratore nessuna cartella è in sola lettura: il programma gira
    // allora come nobody, con la cache di nobody.
    if (::geteuid() == 0) {
        fs::permissions(lavoro / "finto", fs::perms::all);
        fs::permissions(lavoro / "finto" / "xdg-open", fs::perms::all);
        cache_utente = globoscatti::prova::casa_altro_utente(lavoro.percorso).cache;
        db = cache_utente / "globoscatti" / globoscatti::cache_esami::NOME_FILE_CACHE;
    }
    const tutto atteso = esegui_tutto(true);
    EXPECT_EQ(atteso.e.stato, 0);
    ASSERT_EQ(voci_in_cache(), 4u);
    fs::permissions(cache_utente / "globoscatti", fs::perms::owner_read | fs::perms::owner_exec);
    uguali(atteso, esegui_tutto(true));
    fs::permissions(cache_utente / "globoscatti", fs::perms::owner_all);
    uguali(atteso, esegui_tutto(true));
}

// Con un limite alla dimensione dei file (ulimit -f) sotto quella della cache,
// la cache si spegne e la pagina si scrive come senza cache.
TEST_F(RigaDiComandoConCache, UnLimiteAiFileSpegneSoloLaCache) {
    prepara_foto(false);
    const tutto atteso = senza_cache();
    {
        globoscatti::cache_esami::regole_cache r;
        r.versione = globoscatti::esame::versione_esame();
        globoscatti::cache_esami::cache_esami grande(cache_utente / "globoscatti", r);
        const globoscatti::cache_esami::identita_file id{1, 1'600'000'000'000'000'000, 1, 1, 1};
        for (int i = 0; i < 400; ++i)
            grande.ricorda("/altrove/" + std::to_string(i) + ".jpg", id,
                           {{{1.0, 2.0}}, {}, {}, "\xFF\xD8\xFF" + std::string(20000, char(i))});
    }
    ASSERT_GT(fs::file_size(db), 6u << 20);
    const std::string limite = "--fsize=" + std::to_string(4 << 20);
    const std::vector<std::string> riga = {"prlimit", limite, GLOBOSCATTI_ESEGUIBILE, foto.string(),
                                           pagina.string()};
    const esito e = esegui_comando(riga, lavoro);
    EXPECT_EQ(e.stato, atteso.e.stato) << e.errori;
    EXPECT_EQ(e.uscita, atteso.e.uscita);
    EXPECT_TRUE(leggi(pagina) == atteso.pagina) << "pagine diverse";
}

TEST_F(RigaDiComandoConCache, DueEsecuzioniInsieme) {
    prepara_foto(true);
    const tutto atteso = senza_cache();
    for (const char* quando : {"fredda", "calda"}) {
        SCOPED_TRACE(quando);
        // Due esecuzioni sulla stessa cartella e la stessa cache; la pagina
        // della seconda va altrove, con la stessa uscita a parte il nome.
        const fs::path altra = lavoro / "altra.html";
        const avviato b = avvia_comando(riga_del_programma({foto.string(), altra.string()}), lavoro, {}, -1, "seconda");
        const tutto a = esegui_tutto();
        const esito eb = attendi(b);
        uguali(atteso, a);
        std::string uscita_b = atteso.e.uscita;
        uscita_b.replace(uscita_b.find(pagina.string()), pagina.string().size(), altra.string());
        const std::string vecchio = "'pagina_foto'";
        if (const auto i = uscita_b.find(vecchio); i != std::string::npos) uscita_b.replace(i, vecchio.size(), "'altra_foto'");
        EXPECT_EQ(eb.uscita, uscita_b);
        EXPECT_EQ(eb.stato, 0);
    }
    EXPECT_EQ(voci_in_cache(), 1205u);
}

}  // namespace
