// L'esame di un file: apertura, metadati, posizione, data e, per una foto con
// posizione, miniatura. Dipende solo dal file: gira su qualunque thread, e
// anche in un processo a parte (esaminatori.hpp).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "esame/bilancio_memoria.hpp"
#include "esame/metadati.hpp"

namespace globoscatti::esame {

struct esito_esame {
    std::optional<std::string> errore;  // il messaggio, se l'esame è fallito
    std::optional<std::pair<double, double>> posizione;
    data_foto data;
    std::string miniatura;  // il JPEG
};

// Non lancia: un fallimento è nell'esito, con la sua causa. Con uno sportello
// la lettura dei metadati e la decodifica aspettano che la loro stima ci stia.
esito_esame esamina(const std::filesystem::path& percorso, sportello_memoria* sportello = nullptr);

}  // namespace globoscatti::esame
