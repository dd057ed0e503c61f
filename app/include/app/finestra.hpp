// La finestra: sceglie una cartella, crea la mappa su un thread di lavoro e
// mostra la pagina nel file manager. Unico codice del programma che usa Qt.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace globoscatti::app {

// Ciò che la finestra chiede al sistema. I test li sostituiscono con delle
// controfigure; avvia_gui usa quelli veri.
struct agganci_finestra {
    // Il selettore di cartelle con il titolo dato, aperto sulla cartella data;
    // percorso vuoto se annullato.
    std::function<std::filesystem::path(QWidget* finestra, const std::string& titolo,
                                        const std::filesystem::path& cartella_iniziale)>
        scegli_cartella;
    // Riquadri di avviso e di informazione: tornano quando l'utente li chiude.
    std::function<void(QWidget* finestra, const std::string& titolo, const std::string& corpo)> avviso;
    std::function<void(QWidget* finestra, const std::string& titolo, const std::string& corpo)> informazione;
    // Apre un URL nel browser; chiamato dal thread di lavoro.
    std::function<void(const std::string& url)> apri_browser;
    // Mostra la pagina nel file manager; false se non ci è riuscito.
    std::function<bool(const std::filesystem::path& pagina)> apri_file_manager;
};

// Selettore e riquadri di Qt (testo sempre semplice), browser e file manager del sistema.
agganci_finestra agganci_di_sistema();

// Costruisce la finestra, non ancora mostrata, e mette in italiano i testi di
// Qt stesso (selettore, pulsanti dei riquadri). Serve una QApplication già creata.
std::unique_ptr<QWidget> crea_finestra(agganci_finestra agganci);

// Avvia Qt, mostra la finestra ed esegue il ciclo degli eventi fino alla sua
// chiusura; poi il programma finisce con stato 0, anche a lavoro in corso.
int avvia_gui(int argc, char** argv, const agganci_finestra& agganci = agganci_di_sistema());

}  // namespace globoscatti::app
