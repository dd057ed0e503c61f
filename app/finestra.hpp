// La finestra: sceglie una cartella, crea la mappa su un thread di lavoro e
// mostra la pagina nel file manager. Unico codice del programma che usa Qt.
#pragma once

namespace globoscatti::app {

// Costruisce la finestra ed esegue il ciclo degli eventi fino alla chiusura.
int avvia_gui(int argc, char** argv);

}  // namespace globoscatti::app
