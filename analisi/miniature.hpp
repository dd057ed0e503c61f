// Miniature: l'anteprima di una foto, dritta, entro lato_max × lato_max pixel,
// JPEG a qualità 82 senza metadati, in base64 su una riga.
#pragma once

#include <filesystem>
#include <string>

namespace globoscatti::analisi {

// Lancia un'eccezione con la causa se il file non si apre o non si decodifica.
std::string _crea_miniatura_base64(const std::filesystem::path& percorso, int lato_max = 320);

}  // namespace globoscatti::analisi
