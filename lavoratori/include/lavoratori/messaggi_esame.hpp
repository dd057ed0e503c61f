// I messaggi fra il programma e i suoi processi degli esami, sui due lati dello
// stesso canale: cornici con la lunghezza davanti (quattro byte, little
// endian), poi il tipo (un byte) e il corpo. Il programma chiede l'esame di un
// file e concede la memoria; il processo chiede la memoria, la restituisce e
// manda l'esito (con il guasto del sistema, se l'esame è fallito per quello).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "esame/esame.hpp"

namespace globoscatti::lavoratori {

enum class tipo_messaggio : char {
    esame = 'E',              // al processo: il percorso del file
    concessione = 'C',        // al processo: la memoria chiesta è sua
    richiesta_memoria = 'M',  // dal processo: quanti byte (otto, little endian)
    memoria_resa = 'R',       // dal processo: quanti byte tornano al bilancio
    esito = 'F',              // dal processo: l'esito dell'esame
};

struct messaggio {
    tipo_messaggio tipo;
    std::string corpo;
};

// Oltre questa lunghezza una cornice non è valida: un esito porta una miniatura
// di pochi kilobyte e un messaggio d'errore.
inline constexpr std::size_t MASSIMO_CORPO = std::size_t(64) << 20;

std::string cornice(tipo_messaggio tipo, std::string_view corpo = {});

// Ricompone i messaggi dai byte che arrivano a pezzi. Lancia std::runtime_error
// con la causa su una lunghezza o un tipo non validi.
class lettore_messaggi {
public:
    void aggiungi(const char* byte, std::size_t quanti) { ricevuti_.append(byte, quanti); }
    // Il prossimo messaggio completo, se è già arrivato tutto.
    std::optional<messaggio> prossimo();
    // Vero se restano byte di un messaggio non finito.
    bool a_meta() const { return inizio_ < ricevuti_.size(); }

private:
    std::string ricevuti_;
    std::size_t inizio_ = 0;
};

std::string codifica_byte(std::uint64_t byte);
// Lancia std::runtime_error se il corpo non è di otto byte.
std::uint64_t decodifica_byte(std::string_view corpo);

std::string codifica_esito(const esame::esito_esame& esito);
// Lancia std::runtime_error se il corpo non è un esito intero.
esame::esito_esame decodifica_esito(std::string_view corpo);

}  // namespace globoscatti::lavoratori
