// Varianti di un JPEG ricavate dai suoi byte: scarti innocui nell'intestazione
// (zeri prima di un marcatore, parametri di scansione fuori norma, versione
// JFIF 2.01) e dati mancanti (file tagliato, senza il marcatore finale).
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace globoscatti::prova {

enum class ritocco_jpeg {
    ZERI_PRIMA_DI_SOS,
    ZERI_PRIMA_DI_APP1,
    SOS_FUORI_NORMA,
    JFIF_2,
    TAGLIATO_40,
    TAGLIATO_90,
    SENZA_EOI,
};

inline std::string leggi_byte(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Posizione del primo marcatore 0xFF m dell'intestazione, seguendo i segmenti da SOI.
inline std::size_t posizione_marcatore(const std::string& jpeg, unsigned char m) {
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && static_cast<unsigned char>(jpeg[i]) == 0xFF) {
        if (static_cast<unsigned char>(jpeg[i + 1]) == m) return i;
        if (static_cast<unsigned char>(jpeg[i + 1]) == 0xDA) break;
        i += 2 + (std::size_t(static_cast<unsigned char>(jpeg[i + 2])) << 8 | static_cast<unsigned char>(jpeg[i + 3]));
    }
    throw std::runtime_error("marcatore " + std::to_string(m) + " non trovato");
}

inline std::string ritocca_jpeg(std::string jpeg, ritocco_jpeg r) {
    switch (r) {
        case ritocco_jpeg::ZERI_PRIMA_DI_SOS:
            jpeg.insert(posizione_marcatore(jpeg, 0xDA), std::string(3, '\0'));
            break;
        case ritocco_jpeg::ZERI_PRIMA_DI_APP1:
            jpeg.insert(posizione_marcatore(jpeg, 0xE1), std::string(3, '\0'));
            break;
        case ritocco_jpeg::SOS_FUORI_NORMA: {
            // Fine della selezione spettrale a 0 invece di 63, come scrive qualche programma.
            const std::size_t sos = posizione_marcatore(jpeg, 0xDA);
            jpeg[sos + 5 + 2 * std::size_t(static_cast<unsigned char>(jpeg[sos + 4])) + 1] = 0;
            break;
        }
        case ritocco_jpeg::JFIF_2:
            // Un APP0 JFIF 2.01 subito dopo SOI.
            jpeg.insert(2, std::string("\xFF\xE0\x00\x10JFIF\x00\x02\x01\x00\x00\x01\x00\x01\x00\x00", 18));
            break;
        case ritocco_jpeg::TAGLIATO_40:
            jpeg.resize(jpeg.size() * 4 / 10);
            break;
        case ritocco_jpeg::TAGLIATO_90:
            jpeg.resize(jpeg.size() * 9 / 10);
            break;
        case ritocco_jpeg::SENZA_EOI:
            if (jpeg.substr(jpeg.size() - 2) != "\xFF\xD9") throw std::runtime_error("manca EOI");
            jpeg.resize(jpeg.size() - 2);
            break;
    }
    return jpeg;
}

inline void scrivi_byte(const std::filesystem::path& p, const std::string& byte) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << byte;
}

}  // namespace globoscatti::prova
