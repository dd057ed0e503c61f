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

// Esegue e toglie le azioni registrate: la chiama chi gestisce le interruzioni
// del processo (app/), e le prove.
void _esegui_pulizia();

}  // namespace globoscatti::mappa
