#include "mappa/html.hpp"

namespace globoscatti::mappa {

std::string escapa_html(std::string_view testo) {
    std::string esito;
    esito.reserve(testo.size());
    for (const char c : testo) {
        switch (c) {
            case '&': esito += "&amp;"; break;
            case '<': esito += "&lt;"; break;
            case '>': esito += "&gt;"; break;
            case '"': esito += "&quot;"; break;
            case '\'': esito += "&#x27;"; break;
            default: esito += c;
        }
    }
    return esito;
}

}  // namespace globoscatti::mappa
