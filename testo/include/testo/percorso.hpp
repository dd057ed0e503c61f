// Percorsi come testo UTF-8: per i messaggi, la pagina e le librerie che
// vogliono UTF-8. Su Windows path::string() userebbe la code page ANSI e
// lancerebbe un'eccezione sulle lettere che questa non ha.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace globoscatti::testo {

// Il percorso in UTF-8. Fuori da Windows sono i byte del nome, invariati; su
// Windows un surrogato spaiato nel nome diventa U+FFFD.
std::string testo_utf8(const std::filesystem::path& percorso);

// L'inverso: un percorso dal suo testo UTF-8.
std::filesystem::path percorso_da_utf8(const std::string& testo);

#if defined(_WIN32)
// Il testo UTF-8 in UTF-16, per le funzioni del sistema che vogliono nomi larghi.
std::wstring utf16_da_utf8(std::string_view testo);
#endif

// Il testo di un percorso (con "/" come separatore) pronto per un URL: lettere e
// cifre ASCII, "-", ".", "_", "~" e "/" restano; ogni altro byte diventa %XX.
// Così "#", "?" e "%" nel nome non tagliano l'URL e le lettere non ASCII vanno
// byte per byte come il loro UTF-8.
std::string percorso_per_url(std::string_view testo);

}  // namespace globoscatti::testo
