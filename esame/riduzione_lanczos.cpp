/*
 * Resizes an image of four interleaved 8-bit channels in two passes, rows first and then columns,
 * with Lanczos weights worked out ahead for each axis. prepara() must come first, as it sets the
 * sizes, weights and buffers that the other methods index with. riduci_riga() turns an input row
 * into floats of the new width, kept in righe_, and colonne() combines those rows vertically.
 * Samples stay in floating point between the passes, so they are rounded to bytes once.
 */
#include "riduzione_lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "quattro_reali.hpp"

namespace globoscatti::esame {

namespace {

constexpr double LOBI = 3.0;

// The curve dips below zero between 1 and 2: x = 1.5 gives 3 · (-1) · 1 / 22.2, about -0.135. At
// zero the formula would be 0/0, hence the separate limit value of 1.
double lanczos3(double x) {
    if (x == 0.0) return 1.0;
    if (x <= -LOBI || x >= LOBI) return 0.0;
    const double px = std::numbers::pi * x;
    return LOBI * std::sin(px) * std::sin(px / LOBI) / (px * px);
}

constexpr int PIXEL_INSIEME = 4;

}  // namespace

void _pesi_lanczos3(int ingresso, int uscita, pesi_asse& p) {
    const double scala = double(ingresso) / uscita;
    const double allarga = std::max(1.0, scala);
    const double raggio = LOBI * allarga;
    // Going from 1000 pixels to 250 gives scala 4, raggio 12 and 25 taps. On a short axis the
    // count stops at ingresso, which also keeps the upper bound of the clamp below from going
    // negative.
    p.taps = std::min(ingresso, static_cast<int>(std::ceil(raggio)) * 2 + 1);
    p.inizio.assign(static_cast<std::size_t>(uscita), 0);
    p.pesi.assign(static_cast<std::size_t>(uscita) * p.taps, 0.0f);
    std::vector<double> g(static_cast<std::size_t>(p.taps));
    for (int i = 0; i < uscita; ++i) {
        // Il centro del pixel d'uscita nelle coordinate dell'ingresso.
        const double centro = (i + 0.5) * scala - 0.5;
        int primo = static_cast<int>(std::floor(centro - raggio)) + 1;
        // Near the edges the window slides inward instead of reading outside the row: from 1000 to
        // 250, pixel 0 has centro 1.5 and primo -10, moved to 0. The weights are then taken at the
        // true distance from centro, so the shift does not displace the image.
        primo = std::clamp(primo, 0, ingresso - p.taps);
        double somma = 0.0;
        float* w = &p.pesi[static_cast<std::size_t>(i) * p.taps];
        for (int k = 0; k < p.taps; ++k) {
            g[k] = lanczos3((primo + k - centro) / allarga);
            somma += g[k];
        }
        // Dividing by the sum keeps a flat area at its own value, even where an edge cuts the
        // curve short.
        for (int k = 0; k < p.taps; ++k) w[k] = static_cast<float>(somma != 0.0 ? g[k] / somma : 0.0);
        p.inizio[static_cast<std::size_t>(i)] = primo;
    }
}

void riduzione_lanczos::prepara(int larghezza, int altezza, int nuova_larghezza, int nuova_altezza) {
    // Le foto di una cartella hanno quasi sempre le stesse dimensioni: i pesi
    // dell'immagine prima restano buoni (e se il calcolo si interrompe non
    // valgono più per nessuna).
    const bool stesse_righe = larghezza == larghezza_ && nuova_larghezza == nuova_larghezza_;
    const bool stesse_colonne = altezza == altezza_ && nuova_altezza == nuova_altezza_;
    larghezza_ = altezza_ = nuova_larghezza_ = nuova_altezza_ = 0;
    if (!stesse_righe) _pesi_lanczos3(larghezza, nuova_larghezza, orizzontali_);
    if (!stesse_colonne) _pesi_lanczos3(altezza, nuova_altezza, verticali_);
    larghezza_ = larghezza;
    altezza_ = altezza;
    nuova_larghezza_ = nuova_larghezza;
    nuova_altezza_ = nuova_altezza;
    // resize() can leave floats of the previous image in place, so riduci_riga() has to fill the
    // rows before colonne() reads them.
    righe_.resize(static_cast<std::size_t>(altezza) * nuova_larghezza * CANALI_LANCZOS);
}

void riduzione_lanczos::riduci_riga(int y, const std::uint8_t* riga) {
    float* fuori = &righe_[static_cast<std::size_t>(y) * nuova_larghezza_ * CANALI_LANCZOS];
    const int taps = orizzontali_.taps;
    // Ogni pixel d'ingresso entra in più pixel d'uscita: in reali una volta sola.
    const std::size_t n = static_cast<std::size_t>(larghezza_) * CANALI_LANCZOS;
    riga_.resize(n);
    float* __restrict reali = riga_.data();
    for (std::size_t i = 0; i < n; ++i) reali[i] = riga[i];
    // Quattro pixel d'uscita insieme: le loro somme non si aspettano l'una
    // con l'altra. Ogni somma segue i pesi nel loro ordine.
    int x = 0;
    // With a new width of 10 this loop makes pixels 0 to 7 and the next one 8 and 9. Both add the
    // terms in weight order: keep them alike when changing one.
    for (; x + PIXEL_INSIEME <= nuova_larghezza_; x += PIXEL_INSIEME) {
        const float* w[PIXEL_INSIEME];
        const float* dentro[PIXEL_INSIEME];
        for (int j = 0; j < PIXEL_INSIEME; ++j) {
            w[j] = &orizzontali_.pesi[static_cast<std::size_t>(x + j) * taps];
            dentro[j] = reali + static_cast<std::size_t>(orizzontali_.inizio[x + j]) * CANALI_LANCZOS;
        }
        quattro somma[PIXEL_INSIEME] = {};
        for (int k = 0; k < taps; ++k)
            for (int j = 0; j < PIXEL_INSIEME; ++j) somma[j] += w[j][k] * carica(dentro[j] + CANALI_LANCZOS * k);
        for (int j = 0; j < PIXEL_INSIEME; ++j) salva(fuori + CANALI_LANCZOS * (x + j), somma[j]);
    }
    for (; x < nuova_larghezza_; ++x) {
        const float* w = &orizzontali_.pesi[static_cast<std::size_t>(x) * taps];
        const float* dentro = reali + static_cast<std::size_t>(orizzontali_.inizio[x]) * CANALI_LANCZOS;
        quattro somma{};
        for (int k = 0; k < taps; ++k) somma += w[k] * carica(dentro + CANALI_LANCZOS * k);
        salva(fuori + CANALI_LANCZOS * x, somma);
    }
}

const std::vector<std::uint8_t>& riduzione_lanczos::colonne() {
    const std::size_t riga = static_cast<std::size_t>(nuova_larghezza_) * CANALI_LANCZOS;
    uscita_.resize(riga * nuova_altezza_);
    const int taps = verticali_.taps;
    // Negative weights can push a sum below 0 or above 255, and converting such a float to a byte
    // is undefined, so limita() comes before the cast. The added half turns truncation into
    // rounding: 99.7 becomes 100.2 and then 100, while -3.2 ends at 0.
    const quattro zero{}, massimo = zero + 255.0f, mezzo = zero + 0.5f;
    for (int y = 0; y < nuova_altezza_; ++y) {
        const float* w = &verticali_.pesi[static_cast<std::size_t>(y) * taps];
        const float* dentro = &righe_[static_cast<std::size_t>(verticali_.inizio[y]) * riga];
        std::uint8_t* fuori = &uscita_[static_cast<std::size_t>(y) * riga];
        // Le somme nei registri, quattro pixel insieme come nelle righe; ogni
        // canale somma i suoi termini nell'ordine delle righe.
        auto scrivi = [&](std::size_t i, quattro somma) {
            somma = limita(somma + mezzo, zero, massimo);
            for (int c = 0; c < CANALI_LANCZOS; ++c) fuori[i + c] = static_cast<std::uint8_t>(somma[c]);
        };
        constexpr std::size_t BLOCCO = std::size_t(PIXEL_INSIEME) * CANALI_LANCZOS;
        std::size_t i = 0;
        // riga counts samples, not pixels: width 10 gives 40, so blocks start at 0 and 16, and the
        // pixels at 32 and 36 are left to the loop below.
        for (; i + BLOCCO <= riga; i += BLOCCO) {
            quattro somma[PIXEL_INSIEME] = {};
            for (int k = 0; k < taps; ++k) {
                const float* r = dentro + static_cast<std::size_t>(k) * riga + i;
                for (int j = 0; j < PIXEL_INSIEME; ++j) somma[j] += w[k] * carica(r + CANALI_LANCZOS * j);
            }
            for (int j = 0; j < PIXEL_INSIEME; ++j) scrivi(i + CANALI_LANCZOS * j, somma[j]);
        }
        for (; i < riga; i += CANALI_LANCZOS) {
            quattro somma{};
            for (int k = 0; k < taps; ++k) somma += w[k] * carica(dentro + static_cast<std::size_t>(k) * riga + i);
            scrivi(i, somma);
        }
    }
    return uscita_;
}

}  // namespace globoscatti::esame
