#include "riduzione_lanczos.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace globoscatti::esame {

namespace {

constexpr double LOBI = 3.0;

double lanczos3(double x) {
    if (x == 0.0) return 1.0;
    if (x <= -LOBI || x >= LOBI) return 0.0;
    const double px = std::numbers::pi * x;
    return LOBI * std::sin(px) * std::sin(px / LOBI) / (px * px);
}

std::uint8_t a_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

}  // namespace

void _pesi_lanczos3(int ingresso, int uscita, pesi_asse& p) {
    const double scala = double(ingresso) / uscita;
    const double allarga = std::max(1.0, scala);
    const double raggio = LOBI * allarga;
    p.taps = std::min(ingresso, static_cast<int>(std::ceil(raggio)) * 2 + 1);
    p.inizio.assign(static_cast<std::size_t>(uscita), 0);
    p.pesi.assign(static_cast<std::size_t>(uscita) * p.taps, 0.0f);
    std::vector<double> g(static_cast<std::size_t>(p.taps));
    for (int i = 0; i < uscita; ++i) {
        // Il centro del pixel d'uscita nelle coordinate dell'ingresso.
        const double centro = (i + 0.5) * scala - 0.5;
        int primo = static_cast<int>(std::floor(centro - raggio)) + 1;
        primo = std::clamp(primo, 0, ingresso - p.taps);
        double somma = 0.0;
        float* w = &p.pesi[static_cast<std::size_t>(i) * p.taps];
        for (int k = 0; k < p.taps; ++k) {
            g[k] = lanczos3((primo + k - centro) / allarga);
            somma += g[k];
        }
        for (int k = 0; k < p.taps; ++k) w[k] = static_cast<float>(somma != 0.0 ? g[k] / somma : 0.0);
        p.inizio[static_cast<std::size_t>(i)] = primo;
    }
}

void riduzione_lanczos::prepara(int larghezza, int altezza, int canali, int nuova_larghezza, int nuova_altezza) {
    larghezza_ = larghezza;
    altezza_ = altezza;
    canali_ = canali;
    nuova_larghezza_ = nuova_larghezza;
    nuova_altezza_ = nuova_altezza;
    _pesi_lanczos3(larghezza, nuova_larghezza, orizzontali_);
    _pesi_lanczos3(altezza, nuova_altezza, verticali_);
    righe_.resize(static_cast<std::size_t>(altezza) * nuova_larghezza * canali);
}

void riduzione_lanczos::riduci_riga(int y, const std::uint8_t* riga) {
    float* fuori = &righe_[static_cast<std::size_t>(y) * nuova_larghezza_ * canali_];
    const int taps = orizzontali_.taps;
    // Ogni pixel d'ingresso entra in più pixel d'uscita: in reali una volta sola.
    const std::size_t n = static_cast<std::size_t>(larghezza_) * canali_;
    riga_.resize(n);
    float* __restrict reali = riga_.data();
    for (std::size_t i = 0; i < n; ++i) reali[i] = riga[i];
    for (int x = 0; x < nuova_larghezza_; ++x) {
        const float* __restrict w = &orizzontali_.pesi[static_cast<std::size_t>(x) * taps];
        const float* __restrict dentro = reali + static_cast<std::size_t>(orizzontali_.inizio[x]) * canali_;
        if (canali_ == 3) {
            float r = 0, g = 0, b = 0;
            for (int k = 0; k < taps; ++k) {
                r += w[k] * dentro[3 * k];
                g += w[k] * dentro[3 * k + 1];
                b += w[k] * dentro[3 * k + 2];
            }
            fuori[3 * x] = r;
            fuori[3 * x + 1] = g;
            fuori[3 * x + 2] = b;
        } else {
            for (int c = 0; c < canali_; ++c) {
                float s = 0;
                for (int k = 0; k < taps; ++k) s += w[k] * dentro[canali_ * k + c];
                fuori[canali_ * x + c] = s;
            }
        }
    }
}

const std::vector<std::uint8_t>& riduzione_lanczos::colonne() {
    const std::size_t riga = static_cast<std::size_t>(nuova_larghezza_) * canali_;
    uscita_.resize(riga * nuova_altezza_);
    somma_.resize(riga);
    std::vector<float>& somma = somma_;
    const int taps = verticali_.taps;
    for (int y = 0; y < nuova_altezza_; ++y) {
        std::fill(somma.begin(), somma.end(), 0.0f);
        const float* w = &verticali_.pesi[static_cast<std::size_t>(y) * taps];
        float* __restrict s = somma.data();
        for (int k = 0; k < taps; ++k) {
            const float* __restrict dentro = &righe_[static_cast<std::size_t>(verticali_.inizio[y] + k) * riga];
            const float peso = w[k];
            for (std::size_t i = 0; i < riga; ++i) s[i] += peso * dentro[i];
        }
        std::uint8_t* fuori = &uscita_[static_cast<std::size_t>(y) * riga];
        for (std::size_t i = 0; i < riga; ++i) fuori[i] = a_byte(somma[i]);
    }
    return uscita_;
}

}  // namespace globoscatti::esame
