// Una foto aperta una volta sola per tutto il suo esame: il file, la sorgente
// di libvips che lo legge e l'immagine della sua intestazione. I metadati si
// leggono da questa immagine e la miniatura si fa dalla stessa sorgente, senza
// riaprire il file né rileggere l'intestazione.
#pragma once

#include <filesystem>
#include <optional>

#include <vips/vips8>

#include "esame/bilancio_memoria.hpp"
#include "esame/file_foto.hpp"

namespace globoscatti::esame {

struct foto_aperta {
    // La memoria concessa alla decodifica: dichiarata per prima, torna al
    // bilancio solo dopo che intestazione, sorgente e file sono chiusi.
    std::optional<sportello_memoria::permesso> memoria;
    file_foto file;
    // Con l'intestazione JPEG ripulita (intestazione_jpeg.hpp): i segmenti
    // APP, e quindi l'EXIF, restano i byte del file.
    vips::VSource sorgente;
    // Solo l'intestazione, in lettura sequenziale: nessun pixel decodificato.
    vips::VImage testata;
    // Falso se la strada diretta dei JPEG ha già rinunciato a questo file.
    bool strada_diretta = true;

    // Lancia std::runtime_error con il percorso se il file non si apre, e
    // vips::VError con la causa se libvips non ne legge l'intestazione.
    explicit foto_aperta(const std::filesystem::path& percorso);
    // La stessa foto da un file già aperto, senza riaprirla per nome.
    explicit foto_aperta(file_foto aperto);
    foto_aperta(const foto_aperta&) = delete;
    foto_aperta& operator=(const foto_aperta&) = delete;
};

}  // namespace globoscatti::esame
