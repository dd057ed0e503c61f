// Apertura di un file di foto per libvips: in sola lettura e senza bloccare
// (una FIFO chiamata x.jpg non ferma l'analisi), solo se è un file regolare, e
// come sorgente da descrittore, così libvips sceglie il caricatore dal
// contenuto soltanto tra quelli ammessi.
#pragma once

#include <filesystem>

#include <vips/vips8>

namespace globoscatti::analisi {

// Il descrittore si chiude alla distruzione, anche per eccezione. Il costruttore
// lancia std::runtime_error con il percorso e la causa.
struct file_foto {
    int fd;
    explicit file_foto(const std::filesystem::path& percorso);
    file_foto(const file_foto&) = delete;
    file_foto& operator=(const file_foto&) = delete;
    ~file_foto();

    // Con un nome di file libvips proverebbe anche i riconoscitori dei
    // caricatori bloccati (OpenSlide, su un TIFF ostile, chiede gigabyte).
    vips::VSource sorgente() const { return vips::VSource::new_from_descriptor(fd); }
};

}  // namespace globoscatti::analisi
