// L'esame di un file: apertura, metadati, posizione, data e, per una foto con
// posizione, miniatura. Dipende solo dal file: gira su qualunque thread, e
// anche in un processo a parte (esaminatori.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "esame/bilancio_memoria.hpp"
#include "esame/metadati.hpp"

namespace globoscatti::esame {

struct esito_esame {
    std::optional<std::string> errore;  // il messaggio, se l'esame è fallito
    // Se l'esame è fallito per il sistema e non per il file (spazio, thread,
    // descrittori o memoria esauriti): il valore di errno della causa; se no 0.
    int guasto_sistema = 0;
    std::optional<std::pair<double, double>> posizione;
    data_foto data;
    std::string miniatura;  // il JPEG
};

// Non lancia: un fallimento è nell'esito, con la sua causa, e si dice se è
// un guasto del sistema. Con uno sportello
// la lettura dei metadati e la decodifica aspettano che la loro stima ci stia.
esito_esame esamina(const std::filesystem::path& percorso, sportello_memoria* sportello = nullptr);

// Il guasto del sistema nel messaggio d'errore di un esame (di libvips, che
// mette il testo di strerror dopo ciò che non è riuscito, o nostro): il valore
// di errno fra quelli di spazio, thread, descrittori e memoria esauriti; se no 0.
int _guasto_nel_messaggio(std::string_view messaggio);

}  // namespace globoscatti::esame
