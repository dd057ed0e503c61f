// Le cause degli errori di sistema nei testi che l'utente legge: le più comuni
// in italiano (permessi, disco pieno, sola lettura, file mancante, file troppo
// grande, troppi file aperti, memoria o risorse esaurite), le altre come le
// dice il sistema.
#pragma once

#include <exception>
#include <string>
#include <system_error>

namespace globoscatti::testo {

// La causa di un valore di errno.
std::string causa_errore(int codice);

// La causa di un codice d'errore: per quelli di errno come sopra, per le altre
// categorie il messaggio della categoria.
std::string causa_errore(const std::error_code& codice);

// Il testo di un'eccezione per l'utente. Di un errore di sistema la causa
// si dice come sopra, dopo ciò che stava facendo il programma (e i percorsi,
// per un errore del file system); il resto è il what() dell'eccezione.
std::string testo_eccezione(const std::exception& eccezione);

}  // namespace globoscatti::testo
