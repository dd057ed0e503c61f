// Aprire cose con i programmi del sistema: la pagina nel browser predefinito e
// la cartella della pagina nel file manager. Senza shell e senza attendere.
#pragma once

#include <filesystem>
#include <string>

namespace globoscatti::app {

// Apre un URL nel browser predefinito; l'esito non viene esaminato.
void apri_nel_browser(const std::string& url);

}  // namespace globoscatti::app
