// La libreria delle immagini pronta per gli esami: libvips avviata con i soli
// decodificatori dei formati delle foto, e quali formati questa macchina legge.
#pragma once

#include <set>
#include <string>

namespace globoscatti::esame {

// Avvia la libreria delle immagini (solo i formati ammessi, decodificatore HEIF
// se presente). Si può chiamare più volte e da più thread: avvia una volta sola.
// Lancia std::runtime_error con la causa se libvips non si avvia.
void prepara_lettura_immagini();

// Se si leggono le foto HEIC/HEIF; prepara la lettura se serve.
bool heic_supportato();

// Le estensioni dei file esaminati, in minuscolo e con il punto (".jpg");
// prepara la lettura se serve.
const std::set<std::string>& estensioni_supportate();

}  // namespace globoscatti::esame
