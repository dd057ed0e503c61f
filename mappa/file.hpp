// Scrittura di file della pagina: le anteprime una alla volta, la pagina
// attraverso un file provvisorio rinominato alla fine.
#pragma once

#include <filesystem>
#include <string_view>

namespace globoscatti::mappa {

// Crea o sostituisce il file; lancia std::runtime_error con percorso e causa.
void _scrivi_file(const std::filesystem::path& percorso, std::string_view contenuto);
// Come _scrivi_file, ma il file compare solo completo (provvisorio e rinomina).
void _scrivi_file_atomico(const std::filesystem::path& percorso, std::string_view contenuto);

}  // namespace globoscatti::mappa
