/*
 * Opens a photo and has libvips read its header from a source built on the open file.
 */
#include "esame/foto_aperta.hpp"

#include <utility>

#include "intestazione_jpeg.hpp"

namespace globoscatti::esame {

foto_aperta::foto_aperta(const std::filesystem::path& percorso) : foto_aperta(file_foto(percorso)) {}

// Sequential access means pixels must be read from top to bottom.
foto_aperta::foto_aperta(file_foto aperto)
    : file(std::move(aperto)),
      sorgente(sorgente_ripulita(file)),
      testata(vips::VImage::new_from_source(sorgente, "",
                                            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))) {}

}  // namespace globoscatti::esame
