// Apertura di un file di foto per libvips: in sola lettura e senza bloccare
// (una FIFO chiamata x.jpg non ferma l'analisi), solo se è un file regolare, e
// come sorgente da descrittore, così libvips sceglie il caricatore dal
// contenuto soltanto tra quelli ammessi.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <vips/vips8>

namespace globoscatti::esame {

// Il descrittore si chiude alla distruzione, anche per eccezione. Il costruttore
// lancia std::runtime_error con il percorso e la causa (std::system_error, con
// il codice, se è il sistema a dirla).
struct file_foto {
    int fd;
    std::filesystem::path percorso;
    explicit file_foto(const std::filesystem::path& percorso);
    // Il descrittore passa al nuovo; il vecchio non chiude nulla.
    file_foto(file_foto&& altro) noexcept;
    file_foto(const file_foto&) = delete;
    file_foto& operator=(const file_foto&) = delete;
    ~file_foto();

    // Tutto il contenuto, letto dal descrittore senza muoverne la posizione
    // (la sorgente di libvips lo condivide): nulla riapre la foto per nome, così
    // un file scambiato nel frattempo con una FIFO non blocca. Lancia
    // std::runtime_error con la causa, anche se il file supera `massimo` byte.
    std::string contenuto(std::uint64_t massimo) const;
    // Fino a `quanti` byte da `da` in poi (meno se il file finisce prima).
    std::string leggi(std::uint64_t da, std::size_t quanti) const;
    // Lo stesso in `dati`, che tiene la sua capacità da un file all'altro.
    void leggi(std::uint64_t da, std::size_t quanti, std::string& dati) const;
    // La dimensione del file ora. Lancia std::runtime_error se non si legge.
    std::uint64_t byte() const;

    // Con un nome di file libvips proverebbe anche i riconoscitori dei
    // caricatori bloccati (OpenSlide, su un TIFF ostile, chiede gigabyte).
    // Lancia std::system_error se il processo non ha un descrittore in più.
    vips::VSource sorgente() const;
};

}  // namespace globoscatti::esame
