// La riga di comando: un'analisi completa da una cartella alla pagina scritta,
// con una riga di avanzamento per file e il riepilogo in italiano.
#pragma once

#include <optional>
#include <string>

namespace globoscatti::app {

inline constexpr const char* NOME_MAPPA_DEFAULT = "mappa_foto.html";

// Restituisce lo stato d'uscita: 0 pagina scritta, 1 cartella assente o nessuna
// foto con posizione. Gli altri errori escono come eccezioni. Cartella e percorso
// d'uscita sono testo UTF-8.
int esegui_cli(const std::string& cartella, const std::optional<std::string>& percorso_output);

}  // namespace globoscatti::app
