/*
 * Builds one line of text from the examination's own version, those of the image libraries and two
 * optional capability marks.
 */
#include "esame/versione_esame.hpp"

#include <cstdio>

#include <exiv2/exiv2.hpp>
#include <jpeglib.h>
#include <libheif/heif.h>
#include <vips/vips.h>
// Non inclusa da vips.h.
#include <vips/vector.h>

#include "esame/lettura_immagini.hpp"

namespace globoscatti::esame {

std::string versione_esame() {
    // The libjpeg-turbo number is fixed by its header at build time; the other libraries are asked
    // at run time.
    return "esame " + std::to_string(VERSIONE_ESAME) + "; libvips " + vips_version_string() +
           "; exiv2 " + Exiv2::versionString() + "; libheif " + heif_get_version() +
           "; libjpeg-turbo " + std::to_string(LIBJPEG_TURBO_VERSION_NUMBER) +
           (heic_supportato() ? "; heic" : "") + (vips_vector_isenabled() ? "; vettoriale" : "");
}

}  // namespace globoscatti::esame
