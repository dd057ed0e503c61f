/*
 * Escapes text in one left-to-right pass, copying each ordinary run and then the reference for the
 * character that ended it.
 */
#include "html.hpp"

#include <array>

namespace globoscatti::mappa {

std::string escapa_html(std::string_view testo) {
    // I tratti senza caratteri speciali (quasi tutto, per esempio un'anteprima
    // in base64) si copiano interi.
    static constexpr auto SPECIALE = [] {
        std::array<bool, 256> t{};
        for (const unsigned char c : std::string_view("&<>\"'")) t[c] = true;
        return t;
    }();
    std::string esito;
    esito.reserve(testo.size());
    std::size_t da = 0;
    while (da < testo.size()) {
        // The cast keeps bytes above 127 from becoming negative indexes where char is signed.
        std::size_t a = da;
        while (a < testo.size() && !SPECIALE[static_cast<unsigned char>(testo[a])]) ++a;
        esito.append(testo, da, a - da);
        if (a == testo.size()) break;
        switch (testo[a]) {
            case '&': esito += "&amp;"; break;
            case '<': esito += "&lt;"; break;
            case '>': esito += "&gt;"; break;
            case '"': esito += "&quot;"; break;
            // Only the apostrophe gets here; another character added to SPECIALE needs its own
            // case.
            default: esito += "&#x27;"; break;
        }
        // With "x<y", a is 1, so the next run starts at 2.
        da = a + 1;
    }
    return esito;
}

}  // namespace globoscatti::mappa
