/*
 * Turns a fuzzer's raw bytes into what the code under test takes, a file path or a list of
 * strings, and stops the process when a property fails. The temporary directory is a
 * function-local static, created on the first write, so a later call with the same name overwrites
 * the earlier file. A write that fails ends in the same abort as a broken property.
 */
#include "comune.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "cartella_prova.hpp"

namespace globoscatti::fuzz {

std::filesystem::path scrivi_temporaneo(const std::uint8_t* dati, std::size_t dimensione,
                                        const std::string& nome) {
    // Una per processo, tolta all'uscita normale.
    static const prova::cartella_prova cartella("globoscatti_fuzz");
    const auto percorso = cartella.percorso / nome;
    std::ofstream out(percorso, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(dati), static_cast<std::streamsize>(dimensione));
    // Flushing here puts the bytes in the file before the path is handed out, and also catches an
    // open or write that failed earlier, since the stream keeps its error state.
    if (!out.flush()) fallisci("scrittura del file temporaneo non riuscita", percorso.string());
    return percorso;
}

std::vector<std::string> dividi(const std::uint8_t* dati, std::size_t dimensione, std::size_t quanti) {
    // Starting from one string makes empty input yield one empty text; n zero bytes give n + 1
    // texts, so "a\0" becomes "a" and "".
    std::vector<std::string> testi(1);
    for (std::size_t i = 0; i < dimensione; ++i) {
        if (dati[i] == 0)
            testi.emplace_back();
        else
            testi.back() += static_cast<char>(dati[i]);
    }
    if (testi.size() < quanti) testi.resize(quanti);
    return testi;
}

void fallisci(std::string_view motivo, std::string_view dettaglio) {
    // The explicit lengths matter because a string_view need not end with a zero byte.
    std::fprintf(stderr, "PROPRIETÀ VIOLATA: %.*s\n%.*s\n", static_cast<int>(motivo.size()),
                 motivo.data(), static_cast<int>(dettaglio.size()), dettaglio.data());
    std::abort();
}

}  // namespace globoscatti::fuzz
