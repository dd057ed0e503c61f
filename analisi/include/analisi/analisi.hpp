// Analisi di una cartella: trova i file delle foto nell'albero, li esamina uno
// per uno (metadati, posizione, data, miniatura, paese) e restituisce i record
// con i conteggi e le statistiche di viaggio.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foto/punto_foto.hpp"

namespace globoscatti::analisi {

using foto::risultato_analisi;

// Il file che chi scrive la pagina mette in ogni cartella di anteprime che crea:
// la visita salta le sottocartelle che lo contengono (come file regolare), e
// solo quelle, così le anteprime di una corsa non contano come foto nella
// successiva.
inline constexpr std::string_view NOME_SEGNO_ANTEPRIME = ".globoscatti-anteprime";

// Chiamata prima dell'esame di ogni file: numero (da 1), totale, nome del file.
using callback_progresso =
    std::function<void(std::size_t i, std::size_t totale, const std::string& nome_file)>;

// Chiamata appena si registra il record finora.punti[indice], sul thread del
// chiamante e per indici consecutivi da 0. L'indice è quello finale, salvo che
// un file fallito, riesaminato alla fine, dia un record che entra prima (i
// record del riesame non si annunciano): chi tiene qualcosa per indice lo
// confronta con il risultato.
using callback_record = std::function<void(const risultato_analisi& finora, std::size_t indice)>;

// I file si esaminano `numero_thread` alla volta (0: tanti quanti i core della
// macchina; 1: uno alla volta sul thread del chiamante), dai lavoratori degli
// esami (lavoratori/esami.hpp): in processi propri, o su thread se il loro
// programma non parte. La lettura delle immagini si prepara qui, se serve.
// Il risultato non cambia: le callback, la ricerca del paese, i record e gli
// errori restano sul thread del chiamante e nell'ordine dei candidati. Un file
// che fa cadere il suo processo finisce fra gli errori con la causa. I processi
// partono solo se c'è un file da esaminare davvero: durante la visita se lo è
// il primo candidato trovato, altrimenti al primo che la cache non ricorda.
//
// Un guasto del sistema in un esame non è un file illeggibile: il disco pieno,
// o thread, descrittori o memoria che mancano anche riesaminando il file da
// solo, fermano l'analisi con std::system_error e la causa.
//
// Con `cartella_cache` l'esito dell'esame di ogni file si ricorda lì per le
// analisi seguenti (cache_esami/cache_esami.hpp), e un file ricordato con la
// stessa identità non si apre. Il risultato non cambia neppure così. La cache
// si chiude su un thread suo mentre il risultato si usa: l'ultima copia del
// risultato, sparendo, aspetta che sia chiusa, e così un'analisi che comincia.
risultato_analisi analizza_cartella(const std::filesystem::path& cartella,
                                    const callback_progresso& progresso = {},
                                    std::size_t numero_thread = 0,
                                    const std::optional<std::filesystem::path>& cartella_cache = {},
                                    const callback_record& record_registrato = {});

// Interni, esposti per i test.
bool _e_candidato(const std::string& nome_file);
std::vector<std::filesystem::path> _file_da_esaminare(const std::filesystem::path& cartella);
// Chiamata sul thread della chiusura della cache, prima che la cache si concluda.
inline std::function<void()> _prima_della_chiusura_della_cache;

}  // namespace globoscatti::analisi
