// Statistiche di viaggio: foto per paese, quota del mondo, viaggi con i loro
// chilometri. Calcolate dai record, dopo l'ultima foto.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foto/punto_foto.hpp"

namespace globoscatti::statistiche {

using foto::conteggio_paesi;
using foto::punto_foto;
using foto::viaggio;

inline constexpr int SOGLIA_GIORNI_NUOVO_VIAGGIO = 3;
inline constexpr double SOGLIA_KM_MOVIMENTO_MINIMO = 0.05;
// Un gruppo di foto datate diventa un viaggio solo con almeno tante foto: una
// foto sola non è un viaggio.
inline constexpr std::size_t MINIMO_FOTO_VIAGGIO = 2;

conteggio_paesi conta_paesi(const std::vector<punto_foto>& punti);
// Le voci dalla più numerosa; a parità di foto resta l'ordine del conteggio.
std::vector<const conteggio_paesi::value_type*> paesi_per_conteggio(const conteggio_paesi& paesi);
double percentuale_mondo(const conteggio_paesi& paesi);
// Le foto datate in ordine di data, divise dove fra una foto e la seguente
// passano almeno SOGLIA_GIORNI_NUOVO_VIAGGIO giorni interi; restano i gruppi di
// almeno MINIMO_FOTO_VIAGGIO foto, dal viaggio più recente.
std::vector<viaggio> raggruppa_in_viaggi(const std::vector<punto_foto>& punti);
std::int64_t km_totali(const std::vector<viaggio>& viaggi);

// Le statistiche di una raccolta, dai suoi record.
struct statistiche_raccolta {
    conteggio_paesi paesi;
    double percentuale_mondo = 0.0;
    std::vector<viaggio> viaggi;
    std::int64_t km_totali = 0;
};
statistiche_raccolta calcola_statistiche(const std::vector<punto_foto>& punti);

double _distanza_km(double lat1, double lon1, double lat2, double lon2);

}  // namespace globoscatti::statistiche
