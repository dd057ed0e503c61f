// Aiuti condivisi dai bersagli di fuzzing: un file temporaneo per le funzioni
// che leggono da un percorso, la divisione dell'ingresso in più testi e
// l'arresto con un messaggio quando una proprietà non vale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace globoscatti::fuzz {

// Scrive i byte in un file `nome` di una cartella temporanea propria del
// processo (la stessa a ogni chiamata) e ne restituisce il percorso.
std::filesystem::path scrivi_temporaneo(const std::uint8_t* dati, std::size_t dimensione,
                                        const std::string& nome);

// I testi separati dal byte 0; sempre almeno `quanti` (i mancanti sono vuoti).
std::vector<std::string> dividi(const std::uint8_t* dati, std::size_t dimensione, std::size_t quanti);

// Stampa il motivo su stderr e interrompe il processo (libFuzzer lo conta come crash).
[[noreturn]] void fallisci(std::string_view motivo, std::string_view dettaglio = {});

}  // namespace globoscatti::fuzz
