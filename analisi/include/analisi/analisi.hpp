// Analisi di una cartella: trova i file delle foto nell'albero, li esamina uno
// per uno (metadati, posizione, data, miniatura, paese) e restituisce i record
// con i conteggi e le statistiche di viaggio.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "analisi/punto_foto.hpp"

namespace globoscatti::analisi {

// Fissati una volta all'avvio da prepara_lettura_immagini().
extern bool HEIC_SUPPORTED;
extern std::set<std::string> ESTENSIONI_SUPPORTATE;

// Il file che chi scrive la pagina mette in ogni cartella di anteprime che crea:
// la visita salta le sottocartelle che lo contengono (come file regolare), e
// solo quelle, così le anteprime di una corsa non contano come foto nella
// successiva.
inline constexpr std::string_view NOME_SEGNO_ANTEPRIME = ".globoscatti-anteprime";

// Avvia la libreria delle immagini (solo i formati ammessi, decodificatore HEIF
// se presente) e fissa HEIC_SUPPORTED ed ESTENSIONI_SUPPORTATE. Va chiamata una
// volta, all'avvio del programma, prima di ogni analisi.
void prepara_lettura_immagini();

// Chiamata prima dell'esame di ogni file: numero (da 1), totale, nome del file.
using callback_progresso =
    std::function<void(std::size_t i, std::size_t totale, const std::string& nome_file)>;

// I file si esaminano `numero_thread` alla volta (0: tanti quanti i core della
// macchina; 1: uno alla volta sul thread del chiamante), ognuno in un processo
// degli esami (programma_esami()), o su un thread se quel programma non parte.
// Il risultato non cambia: la callback, la ricerca del paese, i record e gli
// errori restano sul thread del chiamante e nell'ordine dei candidati. Un file
// che fa cadere il suo processo finisce fra gli errori con la causa. I processi
// partono solo se c'è un file da esaminare davvero: durante la visita se lo è
// il primo candidato trovato, altrimenti al primo che la cache non ricorda.
//
// Con `cartella_cache` l'esito dell'esame di ogni file si ricorda lì per le
// analisi seguenti (cache_esami/cache_esami.hpp), e un file ricordato con la
// stessa identità non si apre. Il risultato non cambia neppure così.
risultato_analisi analizza_cartella(const std::filesystem::path& cartella,
                                    const callback_progresso& progresso = {},
                                    std::size_t numero_thread = 0,
                                    const std::optional<std::filesystem::path>& cartella_cache = {});

// Il programma degli esami in parallelo: quello scelto con
// scegli_programma_esami, altrimenti NOME_PROGRAMMA_ESAMI fra gli ausiliari
// dell'eseguibile in esecuzione (testo::programma_ausiliario: accanto, o
// installato in libexec/globoscatti; vuoto se il sistema non dice dove sta).
inline constexpr std::string_view NOME_PROGRAMMA_ESAMI = "globoscatti-esame";
std::filesystem::path programma_esami();
void scegli_programma_esami(std::filesystem::path programma);

// I descrittori che un esame tiene aperti al più (la foto e la sua copia nella
// sorgente di libvips, con due di margine) e quelli lasciati al resto del
// programma (console, pagina, finestra): i thread sono tanti quanti il limite
// del processo ne lascia aprire insieme, almeno uno.
inline constexpr std::uint64_t DESCRITTORI_PER_ESAME = 4;
inline constexpr std::uint64_t RISERVA_DESCRITTORI = 32;
std::size_t _thread_per_descrittori(std::uint64_t limite);

// Interni, esposti per i test.
bool _e_candidato(const std::string& nome_file);
std::vector<std::filesystem::path> _file_da_esaminare(const std::filesystem::path& cartella);

}  // namespace globoscatti::analisi
