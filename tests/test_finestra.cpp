// La finestra sulla piattaforma di Qt senza schermo: aspetto e stati iniziali,
// i tre pulsanti, corse vere su cartelle di foto generate, la chiusura a metà
// di un lavoro. Selettore, riquadri, browser e file manager sono controfigure.
#include <gtest/gtest.h>

// Prima di Qt, che definisce "signals" come parola sua: GLib (dietro gli esami) la usa come nome.
#include "esami_prova.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QColor>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "esame/lettura_immagini.hpp"
#include "aperture_prova.hpp"
#include "attesa_prova.hpp"
#include "app/apri.hpp"
#include "app/finestra.hpp"
#include "cache_esami/cache_esami.hpp"
#include "cache_prova.hpp"
#include "cartella_prova.hpp"
#include "foto_sintetiche.hpp"

using namespace globoscatti;
namespace fs = std::filesystem;

// Con il LeakSanitizer: le cache di fontconfig, aperte da Qt per i caratteri,
// restano allocate fino all'uscita e non sono perdite del programma.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using posizione = std::optional<std::pair<double, double>>;

// Sixteen pixels a side keep generation cheap, which matters for the test with 1201 photos.
// Without gps or data the photo carries no position or no date.
void scrivi(const fs::path& percorso, posizione gps, std::optional<std::string> data = {}) {
    strumenti::opzioni_foto o;
    o.larghezza = 16;
    o.altezza = 16;
    o.gps = gps;
    o.data_originale = std::move(data);
    strumenti::scrivi_foto(percorso, o);
}

std::string leggi(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Un riquadro, il browser o il file manager, con lo stato della finestra in quel momento.
struct evento {
    // The status text and the buttons are copied at the moment of the call, so a test can check
    // what the user sees behind a dialog, not just the state at the end.
    std::string tipo, titolo, corpo;
    std::string stato;
    std::array<bool, 3> abilitati{};  // scegli, crea, cartella

    // Equality covers every field, so comparing two vectors checks at once the order, the texts,
    // the window state and that nothing else was opened.
    bool operator==(const evento&) const = default;
};

// GoogleTest finds this operator because it sits in the namespace of evento, and uses it to print
// readable differences.
std::ostream& operator<<(std::ostream& o, const evento& e) {
    return o << e.tipo << " [" << e.titolo << "] " << e.corpo << " | " << e.stato << " | "
             << e.abilitati[0] << e.abilitati[1] << e.abilitati[2];
}

class Finestra : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        globoscatti::esame::prepara_lettura_immagini();
        static int argc = 1;
        static char nome[] = "test_finestra";
        static char* argv[] = {nome, nullptr};
        if (!qApp) new QApplication(argc, argv);
    }

    Finestra() {
        agganci.scegli_cartella = [this](QWidget*, const std::string& titolo, const fs::path& iniziale) {
            titoli_selettore.push_back(titolo);
            iniziali_selettore.push_back(iniziale);
            return risposta_selettore;
        };
        agganci.avviso = [this](QWidget*, const std::string& t, const std::string& c) {
            registra("avviso", t, c);
        };
        agganci.informazione = [this](QWidget*, const std::string& t, const std::string& c) {
            registra("informazione", t, c);
        };
        // Chiamato dal thread di lavoro: lo stato della finestra si legge sul suo thread,
        // che intanto gira gli eventi in crea_e_attendi.
        agganci.apri_browser = [this](const std::string& url) {
            QMetaObject::invokeMethod(
                qApp, [&] { registra("browser", "", url); }, Qt::BlockingQueuedConnection);
        };
        agganci.apri_file_manager = [this](const fs::path& p) {
            registra("file manager", "", p.string());
            return true;
        };
    }

    void TearDown() override {
        chiudi_finestra();
        cartelle.clear();
    }
    void chiudi_finestra() { finestra_.reset(); }

    // Created at first use and not in the constructor, so a test can still replace a hook before
    // crea_finestra receives them. Processing the events lets the layout settle before positions
    // are read.
    QWidget* finestra() {
        if (!finestra_) {
            finestra_ = app::crea_finestra(agganci);
            finestra_->show();
            QCoreApplication::processEvents();
        }
        return finestra_.get();
    }
    // Widgets are looked up by their objectName, which makes those names part of what the window
    // must keep stable.
    QPushButton* pulsante(const char* nome) { return finestra()->findChild<QPushButton*>(nome); }
    QLabel* etichetta(const char* nome) { return finestra()->findChild<QLabel*>(nome); }
    std::string testo(const char* nome) { return etichetta(nome)->text().toStdString(); }
    // The order is choose, create, open folder, the same as in evento and in the constants below.
    std::array<bool, 3> abilitati() {
        return {pulsante("pulsante_scegli")->isEnabled(), pulsante("pulsante_crea")->isEnabled(),
                pulsante("pulsante_cartella")->isEnabled()};
    }
    // Reads the widgets directly, so it must run on the window's thread.
    void registra(const std::string& tipo, const std::string& titolo, const std::string& corpo) {
        eventi.push_back({tipo, titolo, corpo, testo("barra_stato"), abilitati()});
    }

    // Una cartella vuota, tolta alla fine della prova dopo la finestra.
    fs::path nuova_cartella(const std::string& nome) {
        // The vector owns the folders through pointers, so adding another does not move or remove
        // those already in use.
        cartelle.push_back(std::make_unique<prova::cartella_prova>("globoscatti_finestra_" + nome));
        return cartelle.back()->percorso;
    }
    void scegli(const fs::path& cartella) {
        // The answer must be ready before the click: click() runs the handler at once, and the
        // labels are already updated when it returns.
        risposta_selettore = cartella;
        pulsante("pulsante_scegli")->click();
    }
    // Preme "Crea mappa" e fa girare gli eventi finché il lavoro non riabilita la scelta.
    void crea_e_attendi() {
        // The choose button is disabled while a job runs, so its return to enabled marks the end.
        // If the click starts no job, the loop ends at once.
        pulsante("pulsante_crea")->click();
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        while (!pulsante("pulsante_scegli")->isEnabled()) {
            ASSERT_LT(std::chrono::steady_clock::now(), limite) << "il lavoro non finisce";
            // Turning the event loop is necessary, not just a pause: progress texts and the
            // browser hook are delivered here, and the worker would stay blocked without it.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        }
    }

    app::agganci_finestra agganci;
    fs::path risposta_selettore;
    std::vector<std::string> titoli_selettore;
    std::vector<fs::path> iniziali_selettore;
    std::vector<evento> eventi;
    std::vector<std::unique_ptr<prova::cartella_prova>> cartelle;

private:
    std::unique_ptr<QWidget> finestra_;
};

// solo_cartella is the state when the browser opens: the page exists, but the job has not yet
// given back the other two buttons. senza_cartella is the state at rest before any page exists.
constexpr std::array<bool, 3> tutti{true, true, true}, nessuno{false, false, false},
    solo_cartella{false, false, true}, senza_cartella{true, true, false};

// The whole final message when no country is recognised and there is no trip; the longer messages
// begin with it.
const std::string finale_due_su_tre = "Mappa creata con 2 foto (su 3 analizzate).";

TEST_F(Finestra, AspettoIniziale) {
    QWidget* f = finestra();
    EXPECT_EQ(f->windowTitle(), "Globoscatti");
    // Minimum, maximum and current size are equal, so the user cannot resize the window.
    EXPECT_EQ(f->size(), QSize(480, 360));
    EXPECT_EQ(f->minimumSize(), QSize(480, 360));
    EXPECT_EQ(f->maximumSize(), QSize(480, 360));

    struct riga {
        const char* nome;
        const char* testo;
        const char* colore;  // nullptr: quello predefinito
        // Space above and below each widget, in pixels. The distance between two neighbours is the
        // lower margin of the first plus the upper margin of the second.
        int sopra, sotto;
    };
    // The rows follow the order on screen, because each expected position is built from the row
    // before.
    const riga righe[] = {
        {"titolo", "Globoscatti", nullptr, 18, 4},
        {"sottotitolo",
         "Crea una mappa interattiva con le foto geolocalizzate\n"
         "di una cartella (e delle sue sottocartelle).",
         "#555555", 0, 14},
        {"etichetta_cartella", "Nessuna cartella selezionata", "#333333", 0, 10},
        {"barra_stato", "Scegli una cartella con le tue foto per iniziare.", "#0066cc", 0, 10},
        {"pulsante_scegli", "Scegli cartella\u2026", nullptr, 0, 8},
        {"pulsante_crea", "Crea mappa", nullptr, 0, 0},
        {"pulsante_cartella", "Apri percorso file", nullptr, 8, 0},
    };
    // Where no colour is given, the label must keep the application's own text colour, whatever
    // the current theme makes it.
    const QPalette predefinita = QApplication::palette(etichetta("titolo"));
    // Both start at zero, so the title must sit at y = 0 + 0 + 18. The subtitle then starts 4 + 0
    // pixels below the end of the title.
    int fondo_precedente = 0, sotto_precedente = 0;
    for (const riga& r : righe) {
        SCOPED_TRACE(r.nome);
        QWidget* w = f->findChild<QWidget*>(r.nome);
        ASSERT_NE(w, nullptr);
        // The same table describes labels and buttons; the cast tells which one the widget is.
        // Colour is checked for labels only.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(l->text().toStdString(), r.testo);
            EXPECT_EQ(l->palette().color(QPalette::WindowText),
                      r.colore ? QColor(r.colore) : predefinita.color(QPalette::WindowText));
        } else {
            EXPECT_EQ(qobject_cast<QPushButton*>(w)->text().toStdString(), r.testo);
        }
        // Impilati dall'alto con gli spazi dati, centrati in orizzontale.
        EXPECT_EQ(w->y(), fondo_precedente + sotto_precedente + r.sopra);
        // 240 is half of the 480 pixel width; one pixel of tolerance covers widths that cannot be
        // centred exactly.
        EXPECT_LE(std::abs(w->geometry().center().x() - 240), 1);
        // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the next free
        // row is one further.
        fondo_precedente = w->geometry().bottom() + 1;
        sotto_precedente = r.sotto;
    }
    EXPECT_EQ(abilitati(), senza_cartella);
    for (const char* nome : {"etichetta_cartella", "barra_stato"}) {
        EXPECT_TRUE(etichetta(nome)->wordWrap()) << nome;
        // 440 is the window's 480 less 20 on each side. A fixed width lets long texts wrap instead
        // of widening the label.
        EXPECT_EQ(etichetta(nome)->width(), 440) << nome;
    }

    // The expected family depends on the machine: Segoe UI where it is installed, otherwise the
    // system's general font.
    const QString famiglia = QFontDatabase::hasFamily("Segoe UI")
                                 ? QString("Segoe UI")
                                 : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QFont titolo = etichetta("titolo")->font(), sottotitolo = etichetta("sottotitolo")->font();
    EXPECT_EQ(titolo.family(), famiglia);
    EXPECT_EQ(titolo.pointSize(), 16);
    EXPECT_TRUE(titolo.bold());
    EXPECT_EQ(sottotitolo.family(), famiglia);
    EXPECT_EQ(sottotitolo.pointSize(), 9);
    EXPECT_FALSE(sottotitolo.bold());

    // Venti caratteri, uguali per i tre pulsanti.
    for (const char* nome : {"pulsante_scegli", "pulsante_crea", "pulsante_cartella"}) {
        QPushButton* b = pulsante(nome);
        // All three are compared with the first, so they must share one width, and the next check
        // sets that width at no less than twenty '0' characters in the button's font.
        EXPECT_EQ(b->width(), pulsante("pulsante_scegli")->width()) << nome;
        EXPECT_GE(b->width(), QFontMetrics(b->font()).horizontalAdvance(QString(20, '0'))) << nome;
    }
}

// Il fondo di "Crea mappa" letto dai pixel, con il puntatore fuori e sopra;
// il testo bianco.
TEST_F(Finestra, ColoriDiCreaMappa) {
    QPushButton* b = pulsante("pulsante_crea");
    // grab draws the button into an image, so this works without a screen. The point (2, 2) is
    // near the corner, away from the text.
    const auto fondo = [b] { return b->grab().toImage().pixelColor(2, 2); };
    EXPECT_EQ(fondo(), QColor("#0066cc"));
    const QImage immagine = b->grab().toImage();
    // One pure white pixel is enough: smoothing mixes the edges of the letters with the
    // background, so the text is not white throughout.
    bool bianco = false;
    for (int y = 0; y < immagine.height(); ++y)
        for (int x = 0; x < immagine.width(); ++x)
            bianco = bianco || immagine.pixelColor(x, y) == QColor("white");
    EXPECT_TRUE(bianco);
    // Moves the pointer over the button to trigger the hover colour; the later move to a corner of
    // the window takes it away again.
    QTest::mouseMove(b, QPoint(5, 5));
    EXPECT_EQ(fondo(), QColor("#0055aa"));
    QTest::mouseMove(finestra(), QPoint(2, 2));
    EXPECT_EQ(fondo(), QColor("#0066cc"));
}

TEST_F(Finestra, CreaMappaPrimaDellaCartellaAvvisaENonCambiaNulla) {
    // The texts are read before the click, so the comparison holds whatever the initial wording
    // is.
    const std::string cartella = testo("etichetta_cartella"), stato = testo("barra_stato");
    pulsante("pulsante_crea")->click();
    // The single event shows that nothing was opened besides the warning, and its state that the
    // buttons stayed as they were behind it.
    EXPECT_EQ(eventi, (std::vector<evento>{{"avviso", "Attenzione", "Scegli prima una cartella.",
                                            stato, senza_cartella}}));
    EXPECT_EQ(testo("etichetta_cartella"), cartella);
    EXPECT_EQ(testo("barra_stato"), stato);
    EXPECT_EQ(abilitati(), senza_cartella);
}

TEST_F(Finestra, SceltaEAnnullamento) {
    const std::string iniziale_cartella = testo("etichetta_cartella"),
                      iniziale_stato = testo("barra_stato");
    // An empty answer means cancelled. The test does it before and after a real choice, since the
    // second time there is a folder to preserve.
    scegli({});  // annullato prima di ogni scelta
    EXPECT_EQ(testo("etichetta_cartella"), iniziale_cartella);
    EXPECT_EQ(testo("barra_stato"), iniziale_stato);

    const fs::path c = nuova_cartella("scelta");
    scegli(c);
    EXPECT_EQ(testo("etichetta_cartella"), c.string());
    EXPECT_EQ(testo("barra_stato"), "Pronto. Premi 'Crea mappa' per iniziare.");
    etichetta("barra_stato")->setText("altro");  // per vedere che l'annullamento non lo tocca
    scegli({});
    EXPECT_EQ(testo("etichetta_cartella"), c.string());
    EXPECT_EQ(testo("barra_stato"), "altro");
    // Three clicks, three calls with the same title: the cancelled ones went through the selector
    // too.
    EXPECT_EQ(titoli_selettore,
              std::vector<std::string>(3, "Scegli la cartella con le foto"));
    // Choosing a folder does not enable the open button, because no page has been created yet.
    EXPECT_EQ(abilitati(), senza_cartella);
    EXPECT_TRUE(eventi.empty());
}

// Il selettore parte dalle immagini dell'utente (quelle di user-dirs.dirs, o
// ~/Pictures), o dalla casa se non ci sono; dopo una scelta dall'ultima
// cartella scelta, anche dopo un annullamento.
TEST_F(Finestra, SelettoreParteDalleImmaginiPoiDallUltimaScelta) {
    const fs::path casa = nuova_cartella("casa");
    const std::string casa_prima = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* config_prima = std::getenv("XDG_CONFIG_HOME");
    const std::string config_prima_testo = config_prima ? config_prima : "";
    ::setenv("HOME", casa.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (casa / "config").c_str(), 1);
    fs::create_directories(casa / "config");
    struct caso {
        const char* cosa;
        std::string user_dirs;  // vuoto: nessun file
        const char* crea;       // la cartella che c'è, o nullptr
        fs::path attesa;
    };
    const caso casi[] = {
        {"~/Pictures", "", "Pictures", casa / "Pictures"},
        {"user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Immagini\"\n", "Immagini", casa / "Immagini"},
        {"immagini mancanti", "XDG_PICTURES_DIR=\"$HOME/Immagini\"\n", nullptr, casa},
    };
    for (const caso& c : casi) {
        SCOPED_TRACE(c.cosa);
        fs::remove_all(casa / "Pictures");
        fs::remove_all(casa / "Immagini");
        fs::remove(casa / "config" / "user-dirs.dirs");
        if (!c.user_dirs.empty()) std::ofstream(casa / "config" / "user-dirs.dirs") << c.user_dirs;
        if (c.crea) fs::create_directory(casa / c.crea);
        chiudi_finestra();
        iniziali_selettore.clear();
        scegli({});
        const fs::path scelta = nuova_cartella("scelta");
        scegli(scelta);
        scegli({});
        scegli(casa);
        EXPECT_EQ(iniziali_selettore, (std::vector<fs::path>{c.attesa, c.attesa, scelta, scelta}));
    }
    ::setenv("HOME", casa_prima.c_str(), 1);
    if (config_prima)
        ::setenv("XDG_CONFIG_HOME", config_prima_testo.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(Finestra, CorsaCompletaAvanzamentoPaginaEPulsanti) {
    const fs::path c = nuova_cartella("corsa");
    // Two positions in the open ocean and no dates: no country and no trip, so the final message
    // is its first sentence alone.
    scrivi(c / "a.jpg", std::pair{-35.0, -25.0});
    scrivi(c / "b.jpg", std::pair{-30.0, -25.0});
    scrivi(c / "c.jpg", std::nullopt);
    scegli(c);
    // Attached after the choice, which changes the status as well, and before the run. The four
    // changes expected are then three progress texts and the final one.
    QSignalSpy cambi(finestra()->findChild<QObject*>("stato_var"), SIGNAL(cambiata(QString)));
    crea_e_attendi();

    ASSERT_EQ(cambi.size(), 4);
    std::set<std::string> nomi;
    // The counter must go 1, 2, 3 in order, but the file names are gathered in a set because the
    // order of the photos is not part of what is checked.
    for (int i = 0; i < 3; ++i) {
        const std::string t = cambi[i][0].toString().toStdString();
        const std::string inizio = "Analisi foto " + std::to_string(i + 1) + "/3: ";
        ASSERT_EQ(t.substr(0, inizio.size()), inizio);
        nomi.insert(t.substr(inizio.size()));
    }
    EXPECT_EQ(nomi, (std::set<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    // The final text must be the last change, after all the progress texts.
    EXPECT_EQ(cambi[3][0].toString().toStdString(), finale_due_su_tre);

    const fs::path pagina = c / "mappa_foto.html";
    EXPECT_TRUE(fs::is_regular_file(pagina));
    // At the moment the browser opens, the final message is already shown while choose and create
    // are still disabled; they come back afterwards.
    EXPECT_EQ(eventi, (std::vector<evento>{{"browser", "", "file://" + pagina.string(),
                                            finale_due_su_tre, solo_cartella}}));
    EXPECT_EQ(abilitati(), tutti);

    // La pagina resta quella anche dopo la scelta di un'altra cartella.
    scegli(nuova_cartella("altra"));
    // The page recorded by the window is that of the last map created, not of the folder now
    // selected.
    pulsante("pulsante_cartella")->click();
    EXPECT_EQ(eventi.back().tipo, "file manager");
    EXPECT_EQ(eventi.back().corpo, pagina.string());
}

// Anche la finestra ricorda gli esami: la seconda mappa della stessa cartella
// non riapre le foto ed è la stessa, byte per byte, con lo stesso stato finale.
TEST_F(Finestra, LaSecondaMappaNonRiapreLeFoto) {
    const fs::path c = nuova_cartella("cache");
    scrivi(c / "a.jpg", std::pair{-35.0, -25.0}, "2023:07:14 18:05:09");
    scrivi(c / "b.jpg", std::pair{-30.0, -25.0});
    scrivi(c / "c.jpg", std::nullopt);
    prova::invecchia(c);
    const fs::path cache = nuova_cartella("cache_utente");
    const char* prima = std::getenv("XDG_CACHE_HOME");
    const std::string xdg_prima = prima ? prima : "";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    scegli(c);
    crea_e_attendi();
    const std::string pagina = leggi(c / "mappa_foto.html");
    const std::string stato = testo("barra_stato");
    EXPECT_EQ(prova::percorsi_in_cache(cache / "globoscatti" / cache_esami::NOME_FILE_CACHE),
              (std::set<fs::path>{c / "a.jpg", c / "b.jpg", c / "c.jpg"}));
    prova::aperture aperte(c);
    crea_e_attendi();
    ::setenv("XDG_CACHE_HOME", xdg_prima.c_str(), 1);
    EXPECT_TRUE(leggi(c / "mappa_foto.html") == pagina);
    EXPECT_EQ(testo("barra_stato"), stato);
    // La pagina si riscrive nella stessa cartella: contano solo le foto.
    for (const fs::path& aperto : aperte.aperti()) EXPECT_NE(aperto.extension(), ".jpg") << aperto;
}

// Le tre frasi del messaggio finale: sempre la prima, le altre se ci sono
// paesi riconosciuti (dai confini installati) e viaggi.
TEST_F(Finestra, MessaggioFinaleSecondoPaesiEViaggi) {
    // The cases combine the two optional sentences in the four possible ways: both, countries
    // only, trips only, neither.
    struct caso {
        const char* nome;
        std::pair<double, double> primo, secondo;
        bool datate;
        std::string messaggio;
    };
    // Lazio and Umbria are both in Italy, so they count as one country: 1/195 is 0.51%, shown as
    // 0.5. They are one degree of latitude apart, about 111 km; the two ocean points are ten
    // degrees apart, about 1,112 km.
    const std::pair<double, double> lazio{42.0, 12.5}, umbria{43.0, 12.5}, oceano_1{-40.0, -25.0},
        oceano_2{-30.0, -25.0};
    const caso casi[] = {
        {"paesi_e_viaggi", lazio, umbria, true,
         finale_due_su_tre + " 🌍 1/195 paesi (0.5% del mondo). 🧭 111 km in 1 viaggi."},
        {"solo_paesi", lazio, umbria, false, finale_due_su_tre + " 🌍 1/195 paesi (0.5% del mondo)."},
        {"solo_viaggi", oceano_1, oceano_2, true, finale_due_su_tre + " 🧭 1.112 km in 1 viaggi."},
        {"nessuno", oceano_1, oceano_2, false, finale_due_su_tre},
    };
    for (const caso& k : casi) {
        SCOPED_TRACE(k.nome);
        const fs::path c = nuova_cartella(k.nome);
        // The two dates are a day apart. Without them the photos cannot be put in order, and the
        // same positions give no trip.
        scrivi(c / "1.jpg", k.primo, k.datate ? std::optional("2024:05:01 10:00:00") : std::nullopt);
        scrivi(c / "2.jpg", k.secondo, k.datate ? std::optional("2024:05:02 10:00:00") : std::nullopt);
        // The third photo has no position: it makes the analysed count three while the map holds
        // two.
        scrivi(c / "3.jpg", std::nullopt);
        scegli(c);
        crea_e_attendi();
        // The same window serves all the cases, so a sentence left over from the previous run
        // would show up here.
        EXPECT_EQ(testo("barra_stato"), k.messaggio);
        EXPECT_EQ(abilitati(), tutti);
    }
}

TEST_F(Finestra, CartellaSenzaFotoGeolocalizzate) {
    // A successful run comes first so that the open button is enabled: the test can then see that
    // a run without results takes it away again.
    const fs::path con_gps = nuova_cartella("con_gps");
    scrivi(con_gps / "a.jpg", std::pair{-35.0, -25.0});
    scegli(con_gps);
    crea_e_attendi();
    ASSERT_EQ(abilitati(), tutti);

    const fs::path senza = nuova_cartella("senza_gps");
    scrivi(senza / "a.jpg", std::nullopt);
    // A PNG counts as a photo too, which is how the total in the message reaches 2.
    scrivi(senza / "b.png", std::nullopt);
    scegli(senza);
    // Drops the browser event of the first run, so the comparison below covers the second alone.
    eventi.clear();
    crea_e_attendi();
    const std::string stato = "Nessuna foto con dati GPS trovata in questa cartella.";
    // While the dialog is open all three buttons are disabled; choose and create return only after
    // it closes.
    EXPECT_EQ(eventi, (std::vector<evento>{{"informazione", "Nessun risultato",
                                            "Analizzate 2 foto, ma nessuna contiene dati GPS.",
                                            stato, nessuno}}));
    EXPECT_EQ(testo("barra_stato"), stato);
    EXPECT_EQ(abilitati(), senza_cartella);
    // Without positions no page is written, not even an empty one.
    EXPECT_FALSE(fs::exists(senza / "mappa_foto.html"));
}

TEST_F(Finestra, RaccoltaMoltoGrandePrimaDelBrowser) {
    const fs::path c = nuova_cartella("grande");
    // Enough photos to make the program put the thumbnails in a separate folder. The longitudes go
    // from -20.0 to -21.2 in steps of 0.001, so no two photos share a position.
    for (int i = 0; i < 1201; ++i)
        scrivi(c / ("f" + std::to_string(i) + ".jpg"), std::pair{-40.0, -20.0 - i * 0.001});
    scegli(c);
    crea_e_attendi();

    // Ocean positions without dates again, so no further sentence. The count is written as 1201,
    // without a thousands separator.
    const std::string finale = "Mappa creata con 1201 foto (su 1201 analizzate).";
    const std::string corpo =
        "Con così tante foto, le miniature sono state salvate in una cartella a parte "
        "('mappa_foto_foto') accanto al file della mappa, invece di stare tutte dentro un unico "
        "file — altrimenti sarebbe stato troppo pesante da aprire nel browser.\n\n"
        "Tieni la cartella 'mappa_foto_foto' insieme al file 'mappa_foto.html' quando li sposti o "
        "li carichi da qualche parte, altrimenti le foto nei popup non si vedranno.";
    const std::string url = "file://" + (c / "mappa_foto.html").string();
    // The order matters: the explanation comes before the browser, and both arrive before choose
    // and create are enabled again.
    EXPECT_EQ(eventi, (std::vector<evento>{
                          {"informazione", "Raccolta molto grande", corpo, finale, solo_cartella},
                          {"browser", "", url, finale, solo_cartella}}));
    EXPECT_TRUE(fs::is_directory(c / "mappa_foto_foto"));
}

TEST_F(Finestra, PercorsoFileSenzaXdgOpen) {
    // Puts the real function in place of the fake one. It must happen before the first use of the
    // window, which receives the hooks when it is created.
    agganci.apri_file_manager = app::apri_percorso_file;
    const fs::path c = nuova_cartella("percorso");
    scrivi(c / "a.jpg", std::pair{-35.0, -25.0});
    scegli(c);
    crea_e_attendi();
    eventi.clear();

    // An empty folder as the whole PATH means that xdg-open cannot be found, even where it is
    // installed.
    const fs::path vuota = nuova_cartella("path_vuoto");
    const std::string path_originale = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", vuota.c_str(), 1);
    pulsante("pulsante_cartella")->click();
    // Restored right after the click, which has already run its handler in full, so the rest of
    // the process gets its PATH back.
    setenv("PATH", path_originale.c_str(), 1);
    const std::string pagina = (c / "mappa_foto.html").string();
    // The fallback shows the path to the user, and the buttons stay enabled because no job is
    // running.
    EXPECT_EQ(eventi, (std::vector<evento>{{"informazione", "Percorso file", pagina,
                                            "Mappa creata con 1 foto (su 1 analizzate).", tutti}}));
}

// La pagina non si può scrivere: avviso con la causa, in italiano se è una
// delle comuni, e si può riprovare. Il file troppo grande viene da un limite
// alla dimensione dei file (con SIGXFSZ ignorato) messo solo durante la corsa.
TEST_F(Finestra, ErroreDiScritturaRiabilitaIPulsanti) {
    struct caso {
        const char* cosa;
        std::string causa;
    };
    const caso casi[] = {
        {"cartella al posto della pagina", std::strerror(EISDIR)},  // non fra le comuni
        {"limite alla dimensione dei file", "file troppo grande"},
    };
    for (const caso& k : casi) {
        SCOPED_TRACE(k.cosa);
        eventi.clear();
        const fs::path c = nuova_cartella("errore");
        scrivi(c / "a.jpg", std::pair{-35.0, -25.0});
        scegli(c);
        const bool limite = k.causa == "file troppo grande";
        rlimit prima{};
        void (*segnale_prima)(int) = SIG_DFL;
        if (limite) {
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &prima), 0);
            rlimit piccolo = prima;
            piccolo.rlim_cur = 64 * 1024;
            segnale_prima = std::signal(SIGXFSZ, SIG_IGN);
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &piccolo), 0);
        } else {
            fs::create_directory(c / "mappa_foto.html");
        }
        crea_e_attendi();
        if (limite) {
            ::setrlimit(RLIMIT_FSIZE, &prima);
            std::signal(SIGXFSZ, segnale_prima);
        }
        const std::string stato = "Errore: la mappa non è stata creata.";
        ASSERT_EQ(eventi.size(), 1u);
        EXPECT_EQ(eventi[0].tipo, "avviso");
        EXPECT_EQ(eventi[0].titolo, "Errore");
        EXPECT_EQ(eventi[0].corpo, "La mappa non è stata creata: impossibile scrivere il file '" +
                                       (c / "mappa_foto.html").string() + "': " + k.causa);
        EXPECT_EQ(eventi[0].stato, stato);
        EXPECT_EQ(testo("barra_stato"), stato);
        EXPECT_EQ(abilitati(), senza_cartella);
    }
}

#ifdef ESAMINATORE_DIFETTOSO
// Un guasto del sistema in un esame (qui il disco pieno, detto dal processo
// che esamina) non dà una mappa con una foto in meno: la finestra dice la
// causa, riabilita i pulsanti e la pagina di prima resta.
TEST_F(Finestra, UnGuastoDelSistemaNonCreaUnaMappaSenzaLeFoto) {
    if (lavoratori::esami_insieme(0) < 2) GTEST_SKIP() << "un solo esame alla volta: nessun processo degli esami";
    const fs::path c = nuova_cartella("guasto");
    for (const char* nome : {"a.jpg", "b.jpg", "c.jpg"}) scrivi(c / nome, std::pair{-35.0, -25.0});
    scegli(c);
    crea_e_attendi();
    const std::string pagina_prima = leggi(c / "mappa_foto.html");
    ASSERT_TRUE(pagina_prima.starts_with("<!DOCTYPE html>"));
    scrivi(c / "senza_spazio_d.jpg", std::pair{-35.0, -25.0});
    eventi.clear();
    globoscatti::prova::programma_esami_per_prova difettoso(ESAMINATORE_DIFETTOSO);
    crea_e_attendi();
    const std::string stato = "Errore: la mappa non è stata creata.";
    ASSERT_EQ(eventi.size(), 1u) << eventi.back();
    EXPECT_EQ(eventi[0].tipo, "avviso");
    EXPECT_EQ(eventi[0].corpo,
              "La mappa non è stata creata: esame delle foto fermato da un limite del sistema: spazio esaurito sul disco");
    EXPECT_EQ(testo("barra_stato"), stato);
    EXPECT_EQ(abilitati(), senza_cartella);
    EXPECT_TRUE(leggi(c / "mappa_foto.html") == pagina_prima);
}
#endif

// Le due etichette a capo: un testo di una, due o tre righe (anche appena più
// largo di una riga), o con una parola più larga dell'etichetta, si vede intero
// e il widget sotto comincia dopo l'ultima riga.
TEST_F(Finestra, EtichetteACapoMostranoOgniRiga) {
    finestra();
    // All expectations are derived from the label's own font, so they hold with whatever font the
    // machine provides.
    const QFontMetrics m(etichetta("barra_stato")->font());
    const int riga = m.lineSpacing();
    // Parole aggiunte finché il testo va su n righe a 440 pixel.
    const auto testo_di_righe = [&](int n) {
        // Stops at the first word that brings the text to n lines, so the last line holds that
        // word alone. This is the tightest case: a label measured slightly too wide would lose it.
        // For n = 1 the result is just "Mappa".
        QString t = "Mappa";
        // 440 is the real width of the labels; the height of 100,000 is there so that it sets no
        // limit.
        while (m.boundingRect(QRect(0, 0, 440, 100000), Qt::TextWordWrap, t).height() < n * riga)
            t += " creata";
        return t;
    };
    struct caso {
        const char* nome;
        QString testo;
        int righe;
    };
    const caso casi[] = {
        {"una riga", testo_di_righe(1), 1},
        {"appena oltre una riga", testo_di_righe(2), 2},
        {"tre righe", testo_di_righe(3), 3},
        {"messaggio finale", "Mappa creata con 1 foto (su 1 analizzate). 🌍 1/195 paesi (0.5% del mondo).",
         m.boundingRect(QRect(0, 0, 440, 100000), Qt::TextWordWrap,
                        "Mappa creata con 1 foto (su 1 analizzate). 🌍 1/195 paesi (0.5% del mondo).")
                 .height() /
             riga},
        {"parola più larga dell'etichetta", "/home/io/" + QString(120, 'x'),
         m.boundingRect(QRect(0, 0, 440, 100000), Qt::TextWrapAnywhere, "/home/io/" + QString(120, 'x'))
                 .height() /
             riga},
    };
    const std::pair<const char*, const char*> etichette[] = {{"cartella_var", "etichetta_cartella"},
                                                             {"stato_var", "barra_stato"}};
    // The two labels follow different variables, and both must handle every text.
    for (const auto& [variabile, nome] : etichette) {
        QLabel* l = etichetta(nome);
        for (const caso& c : casi) {
            SCOPED_TRACE(std::string(nome) + ": " + c.nome);
            // Emits the variable's change signal directly, so the label receives the text by its
            // usual path without running a job. The result is false if no such method exists.
            ASSERT_TRUE(QMetaObject::invokeMethod(finestra()->findChild<QObject*>(variabile), "cambiata",
                                                  Q_ARG(QString, c.testo)));
            // Lets the layout recompute the heights before they are read.
            QCoreApplication::processEvents();
            EXPECT_EQ(l->text(), c.testo);
            EXPECT_EQ(l->width(), 440);
            // Together these two bounds fix the number of lines: a text of two lines needs a
            // height from 2 up to, but not including, 3 line heights.
            EXPECT_GE(l->height(), c.righe * riga);
            EXPECT_LT(l->height(), (c.righe + 1) * riga);
            // L'inchiostro occupa tutte le righe: nessuna resta fuori, e la
            // parola lunga continua sotto invece di uscire dai lati.
            const QImage immagine = l->grab().toImage();
            // The corner pixel is taken as background; any other colour counts as ink.
            const QColor fondo = immagine.pixelColor(0, 0);
            // Values chosen so that a blank label fails: with no ink the difference is -1 minus
            // the height, well below the limit.
            int prima = immagine.height(), ultima = -1;
            for (int y = 0; y < immagine.height(); ++y)
                for (int x = 0; x < immagine.width(); ++x)
                    if (immagine.pixelColor(x, y) != fondo) {
                        prima = std::min(prima, y);
                        ultima = std::max(ultima, y);
                    }
            // Ink on n lines spans more than n - 1 line heights: for three lines, from the first
            // to the last inked row there must be more than two.
            EXPECT_GT(ultima - prima, (c.righe - 1) * riga) << "righe di testo mancanti";
        }
    }
    // Checked after the last and longest text, when the labels are most likely to push into the
    // widget below.
    EXPECT_GT(etichetta("barra_stato")->y(), etichetta("etichetta_cartella")->geometry().bottom());
    EXPECT_GT(pulsante("pulsante_scegli")->y(), etichetta("barra_stato")->geometry().bottom());
}

// Quando la finestra modale di tipo T è aperta, la passa a `usa`, che deve chiuderla.
template <typename T, typename F>
void quando_si_apre(F usa) {
    // A modal dialog blocks its caller but runs its own event loop, where this timer fires. It
    // must therefore be started before the dialog is opened. If the expected window is not there
    // yet, it tries again every 10 ms.
    QTimer::singleShot(10, [usa] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()))
            usa(w);
        else
            quando_si_apre<T>(usa);
    });
}

// I riquadri veri di Qt, aperti e chiusi da un temporizzatore: il testo è sempre
// testo semplice, anche quando sembra markup.
TEST_F(Finestra, RiquadriInTestoSemplice) {
    const app::agganci_finestra sistema = app::agganci_di_sistema();
    // Read as markup this would show a bold word and a plain &, so the tags and the entity both
    // reveal a wrong format.
    const std::string corpo = "/foto/<b>grassetto</b>&amp;";
    for (const auto& riquadro : {sistema.avviso, sistema.informazione}) {
        // Stays empty if no dialog was examined, and the comparison with PlainText then fails.
        std::optional<Qt::TextFormat> formato;
        QString mostrato;
        quando_si_apre<QMessageBox>([&](QMessageBox* box) {
            formato = box->textFormat();
            // qt_msgbox_label is the name Qt gives to the label holding the main text of a
            // QMessageBox.
            if (auto* l = box->findChild<QLabel*>("qt_msgbox_label")) mostrato = l->text();
            // Closing the dialog is what makes the hook return; without it the test would stay
            // blocked in the call below.
            box->done(0);
        });
        // Returns after the timer has closed the dialog, so the local variables the lambda refers
        // to are still alive when it runs.
        riquadro(finestra(), "Percorso file", corpo);
        EXPECT_EQ(formato, Qt::PlainText);
        // text() gives the source string even for rich text, so this check alone would not notice
        // markup being interpreted; the format check above covers that.
        EXPECT_EQ(mostrato.toStdString(), corpo);
    }
}

// Il selettore di cartelle vero di Qt parla italiano come il resto della finestra.
TEST_F(Finestra, SelettoreDiCartelleInItaliano) {
    const app::agganci_finestra sistema = app::agganci_di_sistema();
    const fs::path iniziale = nuova_cartella("iniziale");
    QStringList pulsanti;
    fs::path aperta;
    quando_si_apre<QFileDialog>([&](QFileDialog* selettore) {
        for (const QPushButton* b : selettore->findChildren<QPushButton*>())
            if (b->isVisible()) pulsanti << b->text().remove('&');
        aperta = selettore->directory().absolutePath().toStdString();
        selettore->reject();
    });
    EXPECT_EQ(sistema.scegli_cartella(finestra(), "Scegli la cartella con le foto", iniziale), fs::path());
    pulsanti.sort();
    EXPECT_EQ(pulsanti.join('|').toStdString(), "Annulla|Scegli");
    EXPECT_EQ(aperta, iniziale);
}

// La vera avvia_gui: chiusa la finestra mentre il lavoro attende il primo
// testo di avanzamento, il programma finisce subito con stato 0.
fs::path cartella_chiusura;

// Runs while the application object is being built, before the window exists. The zero timer puts
// the work off until the event loop starts, when the window can be found.
void guida_la_finestra() {
    QTimer::singleShot(0, [] {
        QWidget* f = nullptr;
        // avvia_gui does not hand its window over, so it is searched among the top-level ones by
        // name.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "finestra") f = w;
        f->findChild<QPushButton*>("pulsante_scegli")->click();
        // Connected after the choice, which changes the status too and would close the window
        // early. The next change is the first progress text, so the window closes with the job
        // under way.
        QObject::connect(f->findChild<QObject*>("stato_var"), SIGNAL(cambiata(QString)), f,
                         SLOT(close()));
        f->findChild<QPushButton*>("pulsante_crea")->click();
    });
}

// Il processo figlio del test di morte non può pulire (esce con _Exit): la
// cartella porta il numero del processo padre, che la toglie.
fs::path cartella_chiusura_di(pid_t padre) {
    // Parent and child must arrive at the same name: the child passes getppid() and the parent
    // getpid().
    return fs::temp_directory_path() / ("globoscatti_finestra_chiusura_" + std::to_string(padre));
}

void chiudi_durante_il_lavoro() {
    globoscatti::esame::prepara_lettura_immagini();
    cartella_chiusura = cartella_chiusura_di(getppid());
    fs::remove_all(cartella_chiusura);
    fs::create_directories(cartella_chiusura);
    for (const char* nome : {"a.jpg", "b.jpg", "c.jpg"}) scrivi(cartella_chiusura / nome, std::pair{-35.0, -25.0});
    app::agganci_finestra a;
    a.scegli_cartella = [](QWidget*, const std::string&, const fs::path&) { return cartella_chiusura; };
    a.avviso = a.informazione = [](QWidget*, const std::string&, const std::string&) {};
    a.apri_browser = [](const std::string&) {};
    a.apri_file_manager = [](const fs::path&) { return true; };
    qAddPreRoutine(guida_la_finestra);
    int argc = 1;
    char nome[] = "globoscatti";
    char* argv[] = {nome, nullptr};
    std::exit(app::avvia_gui(argc, argv, a));
}

TEST(FinestraDeathTest, ChiusuraDuranteIlLavoroFinisceConStatoZero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(chiudi_durante_il_lavoro(), ::testing::ExitedWithCode(0), "");
    fs::remove_all(cartella_chiusura_di(getpid()));
}

#ifdef FINESTRA_CHIUSA_A_META
// Il processo ha finito di esistere: non c'è più, o è uno zombie che nessuno
// ha ancora atteso.
bool finito(pid_t pid) {
    std::ifstream stato("/proc/" + std::to_string(pid) + "/stat");
    std::string riga;
    if (!std::getline(stato, riga)) return true;
    const auto fine_nome = riga.rfind(')');
    return fine_nome != std::string::npos && riga.compare(fine_nome, 3, ") Z") == 0;
}

struct finestra_finita {
    bool chiusa = false;
    bool uscito = false;
    int stato = 0;
    std::chrono::steady_clock::duration dalla_chiusura{};
};

// La finestra vera, in un programma a parte per avere un processo proprio da
// veder finire, sulla cartella data: si chiude appena un esame lungo comincia
// (e, con `quando` "anteprime", appena si scrivono le anteprime in anticipo).
finestra_finita chiudi_a_meta(const fs::path& cartella, const char* quando) {
    int uscita[2];
    if (::pipe(uscita) != 0) return {};
    const pid_t figlio = ::fork();
    if (figlio < 0) return {};
    if (figlio == 0) {
        ::dup2(uscita[1], STDOUT_FILENO);
        ::close(uscita[0]);
        ::close(uscita[1]);
        ::execl(FINESTRA_CHIUSA_A_META, FINESTRA_CHIUSA_A_META, cartella.c_str(), ESAMINATORE_DIFETTOSO, quando,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(uscita[1]);
    finestra_finita fine;
    char segno = 0;
    fine.chiusa = ::read(uscita[0], &segno, 1) == 1;
    const auto chiusura = std::chrono::steady_clock::now();
    ::close(uscita[0]);
    fine.uscito = prova::attendi_che([&] { return ::waitpid(figlio, &fine.stato, WNOHANG) == figlio; },
                                     std::chrono::seconds(30));
    fine.dalla_chiusura = std::chrono::steady_clock::now() - chiusura;
    if (!fine.uscito) {
        ::kill(figlio, SIGKILL);
        ::waitpid(figlio, &fine.stato, 0);
    }
    return fine;
}

// Chiusa mentre un processo esamina un file per un minuto: il programma
// finisce subito, con stato 0, e non resta nessun processo degli esami.
TEST(FinestraChiusa, AMetaEsameIlProgrammaFinisceSubitoConISuoiProcessi) {
    prova::cartella_prova cartella("globoscatti_finestra_chiusa_a_meta");
    for (const char* nome : {"lungo_1.jpg", "lungo_2.jpg", "lungo_3.jpg"})
        scrivi(cartella.percorso / nome, std::pair{45.0, 9.0});
    const finestra_finita fine = chiudi_a_meta(cartella.percorso, nullptr);
    ASSERT_TRUE(fine.chiusa) << "la finestra non si è chiusa";
    ASSERT_TRUE(fine.uscito) << "il programma non è finito";
    EXPECT_TRUE(WIFEXITED(fine.stato) && WEXITSTATUS(fine.stato) == 0) << fine.stato;
    EXPECT_LT(fine.dalla_chiusura, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(fine.dalla_chiusura).count() << " ms";
    std::ifstream registro(cartella.percorso / "registro_lunghi");
    std::vector<pid_t> processi;
    for (pid_t pid = 0; registro >> pid;) processi.push_back(pid);
    ASSERT_FALSE(processi.empty());
    for (const pid_t pid : processi)
        EXPECT_TRUE(prova::attendi_che([&] { return finito(pid); }, std::chrono::seconds(2)))
            << "processo degli esami " << pid << " ancora vivo";
}

// Chiusa quando le anteprime di una raccolta grande si scrivono già accanto
// alla pagina, mentre l'ultimo file (in una sottocartella, quindi ultimo dei
// candidati) si esamina ancora: la loro cartella provvisoria non resta nella
// cartella delle foto.
TEST(FinestraChiusa, ConLeAnteprimeGiaInScritturaNonLasciaProvvisori) {
    prova::cartella_prova cartella("globoscatti_finestra_chiusa_anteprime");
    const fs::path prima = cartella.percorso / "a_0000.jpg";
    scrivi(prima, std::pair{45.0, 9.0});
    for (int i = 1; i <= 1200; ++i) {
        char nome[32];
        std::snprintf(nome, sizeof nome, "a_%04d.jpg", i);
        fs::copy_file(prima, cartella.percorso / nome);
    }
    fs::create_directory(cartella.percorso / "z");
    scrivi(cartella.percorso / "z" / "lungo_1.jpg", std::pair{45.0, 9.0});
    const finestra_finita fine = chiudi_a_meta(cartella.percorso, "anteprime");
    ASSERT_TRUE(fine.chiusa) << "la finestra non si è chiusa";
    ASSERT_TRUE(fine.uscito) << "il programma non è finito";
    EXPECT_TRUE(WIFEXITED(fine.stato) && WEXITSTATUS(fine.stato) == 0) << fine.stato;
    EXPECT_LT(fine.dalla_chiusura, std::chrono::milliseconds(500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(fine.dalla_chiusura).count() << " ms";
    for (const auto& voce : fs::directory_iterator(cartella.percorso))
        EXPECT_FALSE(voce.path().filename().string().starts_with(".globoscatti-")) << voce.path();
}
#endif

// Una corsa dalla riga di comando senza alcuno schermo: se il programma
// aprisse Qt, la piattaforma xcb senza DISPLAY lo farebbe abortire.
TEST(SenzaSchermo, LaRigaDiComandoNonApreQt) {
    // The quotes keep a path with spaces in one piece for the shell. Removing both display
    // variables leaves xcb nothing to connect to.
    const std::string comando = std::string("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb '") +
                                GLOBOSCATTI_ESEGUIBILE + "' /cartella/che/non/esiste >/dev/null 2>&1";
    // std::system returns a wait status, not the exit code, so it has to be unpacked with the
    // macros below.
    const int stato = std::system(comando.c_str());
    ASSERT_TRUE(WIFEXITED(stato));
    // The folder does not exist, so 1 is the program's ordinary error. An abort would give a
    // different status, which is how the two are told apart.
    EXPECT_EQ(WEXITSTATUS(stato), 1);
}

}  // namespace
