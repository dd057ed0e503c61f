// Dove sta l'eseguibile in esecuzione: da lì il programma trova ciò che
// l'installazione gli mette accanto (i dati, il programma degli esami).
#pragma once

#include <filesystem>

namespace globoscatti::testo {

// Percorso assoluto dell'eseguibile in esecuzione, o vuoto se il sistema non lo dice.
std::filesystem::path percorso_eseguibile();

}  // namespace globoscatti::testo
