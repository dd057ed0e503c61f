// Dove sta la cache dell'utente: la cartella che ogni sistema riserva ai dati
// che si possono ricreare, con una sottocartella del programma accessibile al
// solo utente (contiene anteprime di foto private).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace globoscatti::cache_esami {

// $XDG_CACHE_HOME/globoscatti (se assoluto; altrimenti ~/.cache/globoscatti)
// su Linux e simili, ~/Library/Caches/globoscatti su macOS,
// %LOCALAPPDATA%\globoscatti su Windows. Assente se l'ambiente non dice dove
// sia la cartella di casa.
std::optional<std::filesystem::path> cartella_cache_utente();

// Crea la cartella (e quelle mancanti sopra) accessibile al solo utente, e
// toglie agli altri l'accesso a una cartella esistente. Falso se non ci riesce.
bool prepara_cartella_privata(const std::filesystem::path& cartella);

// Lo spazio del disco va prima alla pagina e alle anteprime: la cache scrive
// solo se, dopo `da_scrivere` byte, sul disco della cartella restano liberi
// almeno il 5 % o 200 MB, il minore dei due. Vero anche se lo spazio non si
// sa leggere.
inline constexpr std::uint64_t MARGINE_LIBERO_MASSIMO = std::uint64_t(200) << 20;
inline constexpr std::uint64_t MARGINE_LIBERO_PERCENTO = 5;
bool spazio_per_scrivere(const std::filesystem::path& cartella, std::uint64_t da_scrivere);

// Il database e i suoi -wal e -shm sono del solo utente: file regolari suoi,
// con un solo nome e senza permessi per gli altri. Un file che non lo è (un
// link, un file di un altro, uno con un secondo nome altrove, uno che altri
// potevano aprire) si cancella con gli altri due, e il database rinasce vuoto,
// 0600. Falso se non ci riesce. Va chiamata a cartella già privata: dopo,
// nessun altro può mettervi un file.
bool prepara_database_privato(const std::filesystem::path& file);

}  // namespace globoscatti::cache_esami
