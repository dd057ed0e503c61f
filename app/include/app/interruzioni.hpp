// Le interruzioni del processo (SIGINT, SIGTERM, SIGHUP, Ctrl+C): prima di terminare si
// rimette a posto ciò che la pagina e le anteprime hanno lasciato a metà.
#pragma once

namespace globoscatti::app {

// Installa i gestori dei segnali: all'interruzione si eseguono le azioni di
// pulizia registrate (mappa/pulizia.hpp) e il processo termina con lo stesso
// segnale. Va chiamata una volta, all'avvio.
void pulisci_alle_interruzioni();

}  // namespace globoscatti::app
