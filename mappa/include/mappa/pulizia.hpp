// Ciò che un'interruzione (SIGINT, SIGTERM, SIGHUP, Ctrl+C) deve rimettere a posto sul
// disco: i file e le cartelle provvisori della pagina e delle anteprime.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>

namespace globoscatti::mappa {

// Registra un'azione di pulizia e ne restituisce il numero (mai 0).
std::size_t aggiungi_pulizia(std::function<void()> azione);
void togli_pulizia(std::size_t numero);

// Va tenuto mentre si cambia sul disco ciò che un'azione registrata rimette a
// posto: l'interruzione aspetta, così non trova nulla a metà.
std::unique_lock<std::recursive_mutex> blocca_pulizia();

// Installa i gestori dei segnali: all'interruzione si eseguono le azioni
// registrate e il processo termina con lo stesso segnale. Va chiamata una volta,
// all'avvio.
void pulisci_alle_interruzioni();

// Esegue e toglie le azioni registrate (la usa il gestore; esposta per le prove).
void _esegui_pulizia();

}  // namespace globoscatti::mappa
