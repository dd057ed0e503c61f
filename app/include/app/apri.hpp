// Aprire cose con i programmi del sistema: la pagina nel browser predefinito e
// la cartella della pagina nel file manager. Senza shell e senza attendere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace globoscatti::app {

// Apre un URL nel browser predefinito; l'esito non viene esaminato.
void apri_nel_browser(const std::string& url);

// L'URL file:// di un percorso reso assoluto (unito alla cartella corrente e
// normalizzato, senza risolvere i collegamenti), con i caratteri codificati come
// in percorso_per_url.
std::string url_file(const std::filesystem::path& percorso);

// Mostra la pagina nel file manager: "explorer /select," su Windows, "open -R"
// su macOS, altrove "xdg-open" sulla cartella che contiene la pagina. Se il
// programma non parte, chiede al sistema di aprire la cartella con il gestore
// predefinito (solo Windows lo offre). false quando nessuno dei due è riuscito.
bool apri_percorso_file(const std::filesystem::path& pagina);

// L'URL file:// di un percorso assoluto di Windows in UTF-8 (C:\x o \\server\x);
// interna di url_file, compilata ovunque per i test.
std::string _url_file_windows(std::string utf8);

#if !defined(_WIN32)
// Avvia il programma (cercato nel PATH) con gli argomenti, senza shell, senza
// console (ingresso, uscita ed errore su /dev/null) e senza attenderlo; il
// processo figlio viene raccolto alla sua fine. Restituisce false se non si è
// potuto avviare.
bool _avvia_senza_attendere(const std::vector<std::string>& argomenti);
#endif

}  // namespace globoscatti::app
