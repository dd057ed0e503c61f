// Dove sta l'eseguibile in esecuzione: da lì il programma trova ciò che
// l'installazione gli mette accanto (i dati) o sotto lo stesso prefisso (il
// programma degli esami).
#pragma once

#include <filesystem>
#include <string_view>

namespace globoscatti::testo {

// Percorso assoluto dell'eseguibile in esecuzione, o vuoto se il sistema non lo dice.
std::filesystem::path percorso_eseguibile();

// Un programma ausiliario di nome `nome`: accanto all'eseguibile (così sta
// nella compilazione) se c'è, altrimenti nella cartella dove l'installazione
// mette gli ausiliari (libexec/globoscatti sotto lo stesso prefisso); se non
// c'è nessuno dei due, quello accanto. Vuoto se l'eseguibile non si sa.
std::filesystem::path programma_ausiliario(std::string_view nome);

}  // namespace globoscatti::testo
