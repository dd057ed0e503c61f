/*
 * Each call throws std::runtime_error without reading the path or the size.
 */
#include "analisi/miniature.hpp"

#include <stdexcept>

namespace globoscatti::analisi {

std::string _crea_miniatura_base64(const std::filesystem::path&, int) {
    throw std::runtime_error("miniature non ancora disponibili");
}

}  // namespace globoscatti::analisi
