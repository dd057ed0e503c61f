// Avvio della libreria delle immagini e insieme delle estensioni esaminate.
#include <stdexcept>

#include <vips/vips8>

#include "analisi/analisi.hpp"

namespace globoscatti::analisi {

bool HEIC_SUPPORTED = false;
std::set<std::string> ESTENSIONI_SUPPORTATE;

void prepara_lettura_immagini() {
    if (VIPS_INIT("globoscatti") != 0) throw std::runtime_error("libvips non si avvia");
    ESTENSIONI_SUPPORTATE = {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp"};
}

}  // namespace globoscatti::analisi
