// Quattro reali in un solo registro vettoriale, dove il compilatore lo sa
// fare; altrimenti quattro reali uno dopo l'altro. Sono i quattro canali di un
// pixel, o le medie dei quattro quarti di un blocco JPEG.
#pragma once

#include <algorithm>
#include <cstring>

namespace globoscatti::esame {

#if defined(__GNUC__)
using quattro = float __attribute__((vector_size(16)));
inline quattro limita(quattro v, quattro minimo, quattro massimo) {
    v = v < minimo ? minimo : v;
    return v > massimo ? massimo : v;
}
#else
struct quattro {
    float v[4] = {};
    float operator[](int i) const { return v[i]; }
    quattro& operator+=(const quattro& o) {
        for (int i = 0; i < 4; ++i) v[i] += o.v[i];
        return *this;
    }
    friend quattro operator+(quattro a, float b) {
        for (float& x : a.v) x += b;
        return a;
    }
    friend quattro operator*(float a, quattro b) {
        for (float& x : b.v) x *= a;
        return b;
    }
};
inline quattro limita(quattro v, quattro minimo, quattro massimo) {
    for (int i = 0; i < 4; ++i) v.v[i] = std::clamp(v.v[i], minimo.v[i], massimo.v[i]);
    return v;
}
#endif

inline quattro carica(const float* p) {
    quattro v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void salva(float* p, const quattro& v) { std::memcpy(p, &v, sizeof v); }

}  // namespace globoscatti::esame
