// Formati di visualizzazione condivisi da riga di comando, pannello e finestra:
// chilometri con il punto delle migliaia, periodo di un viaggio, paesi di un
// viaggio, quota del mondo con un decimale. Nessuno dipende dal locale.
#pragma once

#include <cstdint>
#include <string>

#include "foto/punto_foto.hpp"

namespace globoscatti::statistiche {

std::string _formatta_numero_it(std::int64_t n);
std::string _formatta_periodo(const foto::data_ora& inizio, const foto::data_ora& fine);
std::string _paesi_label(const foto::conteggio_paesi& paesi_viaggio);
// La quota del mondo con un decimale e il punto: "5.1", "0.0", "100.0". Arrotonda
// il valore esatto del double al decimo, a metà strada verso la cifra pari.
std::string formatta_percentuale(double percentuale);

}  // namespace globoscatti::statistiche
