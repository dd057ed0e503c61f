// La finestra vera (avvia_gui) su una cartella di esami lunghi, chiusa appena
// il primo esame è cominciato (il processo che esamina ha scritto il suo numero
// in registro_lunghi, accanto alle foto). Un byte sullo standard output segna l'istante in
// cui la chiusura arriva alla finestra: chi avvia il programma misura da lì
// alla sua fine. Argomenti: la cartella e il programma degli esami; con un
// terzo, "anteprime", la chiusura aspetta invece che accanto alla pagina ci sia
// la cartella provvisoria delle anteprime scritte in anticipo.
//
// Prima di Qt, che definisce "signals" come parola sua: GLib la usa come nome.
#include "lavoratori/esami.hpp"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "app/finestra.hpp"

namespace fs = std::filesystem;

namespace {

fs::path cartella;
bool aspetta_anteprime = false;

bool anteprime_in_scrittura() {
    std::error_code ec;
    for (const auto& voce : fs::directory_iterator(cartella, ec)) {
        const std::string nome = voce.path().filename().string();
        if (nome.starts_with(".globoscatti-") && nome.ends_with(".anteprime")) return true;
    }
    return false;
}

// All'evento di chiusura della finestra scrive il byte, una volta.
struct segna_la_chiusura : QObject {
    using QObject::QObject;
    bool eventFilter(QObject*, QEvent* evento) override {
        if (evento->type() == QEvent::Close && !segnata) {
            segnata = true;
            [[maybe_unused]] const ssize_t scritti = ::write(STDOUT_FILENO, "c", 1);
        }
        return false;
    }
    bool segnata = false;
};

void guida_la_finestra() {
    QTimer::singleShot(0, [] {
        QWidget* f = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "finestra") f = w;
        f->installEventFilter(new segna_la_chiusura(f));
        f->findChild<QPushButton*>("pulsante_scegli")->click();
        f->findChild<QPushButton*>("pulsante_crea")->click();
        auto* guarda = new QTimer(f);
        QObject::connect(guarda, &QTimer::timeout, f, [f, guarda] {
            if (aspetta_anteprime) {
                if (!anteprime_in_scrittura()) return;
            } else {
                std::error_code ec;
                // Il numero del processo si scrive tutto insieme, alla chiusura del file.
                const auto byte = fs::file_size(cartella / "registro_lunghi", ec);
                if (ec || byte == 0) return;
            }
            guarda->stop();
            f->close();
        });
        guarda->start(5);
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "anteprime")) return 64;
    cartella = argv[1];
    aspetta_anteprime = argc == 4;
    globoscatti::lavoratori::scegli_programma_esami(argv[2]);
    globoscatti::app::agganci_finestra a;
    a.scegli_cartella = [](QWidget*, const std::string&, const fs::path&) { return cartella; };
    a.avviso = a.informazione = [](QWidget*, const std::string&, const std::string&) {};
    a.apri_browser = [](const std::string&) {};
    a.apri_file_manager = [](const fs::path&) { return true; };
    qAddPreRoutine(guida_la_finestra);
    char nome[] = "globoscatti";
    char* argomenti[] = {nome, nullptr};
    int n = 1;
    return globoscatti::app::avvia_gui(n, argomenti, a);
}
