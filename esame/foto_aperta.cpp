#include "esame/foto_aperta.hpp"

#include "intestazione_jpeg.hpp"

namespace globoscatti::esame {

foto_aperta::foto_aperta(const std::filesystem::path& percorso)
    : file(percorso),
      sorgente(sorgente_ripulita(file)),
      testata(vips::VImage::new_from_source(sorgente, "",
                                            vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL))) {}

}  // namespace globoscatti::esame
