#include "comune.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unistd.h>

namespace globoscatti::fuzz {

namespace {

// La cartella temporanea del processo, tolta all'uscita normale.
struct cartella_temporanea {
    std::filesystem::path percorso = std::filesystem::temp_directory_path() /
                                     ("globoscatti_fuzz_" + std::to_string(::getpid()));
    cartella_temporanea() { std::filesystem::create_directories(percorso); }
    ~cartella_temporanea() {
        std::error_code ignorato;
        std::filesystem::remove_all(percorso, ignorato);
    }
};

}  // namespace

std::filesystem::path scrivi_temporaneo(const std::uint8_t* dati, std::size_t dimensione,
                                        const std::string& nome) {
    static const cartella_temporanea cartella;
    const auto percorso = cartella.percorso / nome;
    std::ofstream out(percorso, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(dati), static_cast<std::streamsize>(dimensione));
    if (!out.flush()) fallisci("scrittura del file temporaneo non riuscita", percorso.string());
    return percorso;
}

std::vector<std::string> dividi(const std::uint8_t* dati, std::size_t dimensione, std::size_t quanti) {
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
    std::fprintf(stderr, "PROPRIETÀ VIOLATA: %.*s\n%.*s\n", static_cast<int>(motivo.size()),
                 motivo.data(), static_cast<int>(dettaglio.size()), dettaglio.data());
    std::abort();
}

}  // namespace globoscatti::fuzz
