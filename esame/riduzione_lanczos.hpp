// Riduzione di un'immagine a 8 bit per canale con un filtro Lanczos3
// separabile: prima le righe, poi le colonne. I pesi e i buffer restano da
// un'immagine all'altra.
#pragma once

#include <cstdint>
#include <vector>

namespace globoscatti::esame {

// I pesi di un asse: per ogni pixel d'uscita il primo pixel d'ingresso e i
// pesi, normalizzati a somma 1, dei pixel che seguono.
struct pesi_asse {
    int taps = 0;                 // pesi per pixel d'uscita
    std::vector<int> inizio;      // un primo pixel d'ingresso per pixel d'uscita
    std::vector<float> pesi;      // taps pesi per pixel d'uscita
};

// Da `ingresso` pixel a `uscita` pixel (anche ingrandendo): il filtro si allarga
// di quanto si riduce, così ogni pixel d'ingresso pesa.
void _pesi_lanczos3(int ingresso, int uscita, pesi_asse& pesi);

// Canali per pixel, interlacciati: RGB e un byte di riempimento (che si riduce
// come gli altri), così ogni pixel è un'operazione vettoriale.
inline constexpr int CANALI_LANCZOS = 4;

// Riduce riga per riga: le righe d'ingresso arrivano in ordine (riduci_riga),
// poi colonne() dà l'immagine finale.
class riduzione_lanczos {
public:
    void prepara(int larghezza, int altezza, int nuova_larghezza, int nuova_altezza);
    // La riga y dell'ingresso, larghezza × CANALI_LANCZOS byte.
    void riduci_riga(int y, const std::uint8_t* riga);
    // L'immagine ridotta, nuova_larghezza × nuova_altezza × CANALI_LANCZOS byte, valida
    // fino al prossimo prepara().
    const std::vector<std::uint8_t>& colonne();

private:
    int larghezza_ = 0, altezza_ = 0, nuova_larghezza_ = 0, nuova_altezza_ = 0;
    pesi_asse orizzontali_, verticali_;
    std::vector<float> righe_;  // altezza × nuova_larghezza × CANALI_LANCZOS, già ridotte in orizzontale
    std::vector<float> riga_;   // una riga d'ingresso in reali
    std::vector<std::uint8_t> uscita_;
};

}  // namespace globoscatti::esame
