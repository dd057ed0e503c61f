// L'elenco dei file da esaminare, compatto: ogni cartella una volta sola e di
// ogni file solo il nome. Con centomila foto un vettore di std::filesystem::path
// (ognuno con l'elenco dei suoi segmenti) costerebbe decine di MB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace globoscatti::analisi {

class elenco_file {
public:
    // Il file `nome` (senza cartella) della `cartella`: il file i è poi
    // cartella / nome, lo stesso percorso che darebbe la visita della cartella.
    // I file di una cartella aggiunti di seguito la tengono una volta sola.
    void aggiungi(const std::filesystem::path& cartella, const std::filesystem::path& nome);

    std::size_t size() const { return voci_.size(); }
    bool empty() const { return voci_.empty(); }
    // Il percorso del file i, fatto ora.
    std::filesystem::path operator[](std::size_t i) const;
    // Il nome del file i, senza cartella.
    std::filesystem::path nome(std::size_t i) const;

private:
    struct voce {
        std::size_t fine_nome;   // in nomi_, dove finisce il nome (inizia dove finisce il precedente)
        std::uint32_t cartella;  // in cartelle_
    };
    std::size_t inizio_nome(std::size_t i) const { return i == 0 ? 0 : voci_[i - 1].fine_nome; }

    std::vector<std::filesystem::path::string_type> cartelle_;
    std::filesystem::path::string_type nomi_;
    std::vector<voce> voci_;
};

}  // namespace globoscatti::analisi
