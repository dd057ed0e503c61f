// La libreria delle immagini pronta per gli esami: libvips avviata con i soli
// decodificatori dei formati delle foto, e quali formati questa macchina legge.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace globoscatti::esame {

// Avvia la libreria delle immagini (solo i formati ammessi, decodificatore HEIF
// se presente). Si può chiamare più volte e da più thread: avvia una volta sola.
// Lancia std::runtime_error con la causa se libvips non si avvia.
void prepara_lettura_immagini();
// Vero dopo che prepara_lettura_immagini ha avviato libvips (prima, nessuna
// funzione di libvips va chiamata).
bool lettura_immagini_avviata();

// I formati delle foto che si esaminano (HEIF: anche HEIC).
enum class formato_foto { jpeg, png, tiff, webp, heif };

// Il formato di un'estensione con il punto (".JPG", ".tiff"), maiuscole o
// minuscole; vuoto se non è di una foto. Non dice se questa macchina lo legge.
std::optional<formato_foto> formato_da_estensione(std::string_view estensione);

// Se si leggono le foto HEIC/HEIF; prepara la lettura se serve.
bool heic_supportato();

// Le estensioni dei file esaminati, in minuscolo e con il punto (".jpg");
// prepara la lettura se serve.
const std::set<std::string>& estensioni_supportate();

}  // namespace globoscatti::esame
