#include "analisi/analisi.hpp"

#include <stdexcept>

#include <vips/vips8>

namespace globoscatti::analisi {

bool HEIC_SUPPORTED = false;
std::set<std::string> ESTENSIONI_SUPPORTATE;

void prepara_lettura_immagini() {
    if (VIPS_INIT("globoscatti") != 0) throw std::runtime_error("libvips non si avvia");
    ESTENSIONI_SUPPORTATE = {".jpg", ".jpeg", ".png", ".tif", ".tiff", ".webp"};
}

risultato_analisi analizza_cartella(const std::filesystem::path&, const callback_progresso&) {
    return {};
}

}  // namespace globoscatti::analisi
