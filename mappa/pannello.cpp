/*
 * Builds the statistics panel as one HTML string, appended piece by piece from top to bottom: the
 * style, a country header with its list, then a trip header with its list when there are trips.
 * Each header carries an inline click script that finds its list and arrow by element id, so the
 * ids given to the script must match those written in the markup further down. Countries are
 * sorted through pointers, without copying the entries of the count.
 */
#include "pannello.hpp"

#include <algorithm>
#include <string_view>

#include "geo_paesi/paesi.hpp"
#include "html.hpp"
#include "statistiche/formato.hpp"
#include "testo/utf8.hpp"

namespace globoscatti::mappa {

namespace {

// The class nascosta is what the click script toggles and what the markup sets on a list that
// starts closed; renaming it here alone would leave the lists permanently visible.
constexpr std::string_view STILE =
    "<style>\n"
    "#pannello-statistiche {\n"
    "    position: fixed;\n"
    "    bottom: 24px;\n"
    "    left: 12px;\n"
    "    z-index: 9999;\n"
    "    background: rgba(255,255,255,0.95);\n"
    "    border-radius: 12px;\n"
    "    box-shadow: 0 2px 12px rgba(0,0,0,0.25);\n"
    "    font-family: -apple-system, \"Segoe UI\", Arial, sans-serif;\n"
    "    font-size: 13px;\n"
    "    color: #222;\n"
    "    max-width: 260px;\n"
    "    max-height: 80vh;\n"
    "    overflow-y: auto;\n"
    "}\n"
    "#pannello-statistiche .intestazione {\n"
    "    padding: 12px 14px;\n"
    "    cursor: pointer;\n"
    "    user-select: none;\n"
    "}\n"
    "#pannello-statistiche .intestazione.con-bordo {\n"
    "    border-top: 1px solid rgba(0,0,0,0.08);\n"
    "}\n"
    "#pannello-statistiche .numero-grande {\n"
    "    font-size: 22px;\n"
    "    font-weight: 700;\n"
    "    line-height: 1.2;\n"
    "}\n"
    "#pannello-statistiche .sottotitolo {\n"
    "    color: #555;\n"
    "    margin-top: 2px;\n"
    "}\n"
    "#pannello-statistiche .lista-paesi {\n"
    "    max-height: 220px;\n"
    "    overflow-y: auto;\n"
    "    padding: 0 14px 12px 14px;\n"
    "    border-top: 1px solid rgba(0,0,0,0.08);\n"
    "    padding-top: 8px;\n"
    "}\n"
    "#pannello-statistiche .lista-paesi.nascosta {\n"
    "    display: none;\n"
    "}\n"
    "#pannello-statistiche .freccia {\n"
    "    float: right;\n"
    "    color: #999;\n"
    "}\n"
    "</style>\n";

// Lo script di clic di un'intestazione: nasconde o mostra la sua lista e gira la freccia.
std::string script_apri_chiudi(std::string_view lista, std::string_view freccia) {
    // The script goes inside a double-quoted onclick attribute, so its own strings use single
    // quotes; a double quote here would end the attribute early. The variable aperto is read
    // before the toggle: if the list was hidden it is about to open, so the arrow becomes &#9650;
    // (up), otherwise &#9660; (down).
    return "var l = document.getElementById('" + std::string(lista) + "'); "
           "var f = document.getElementById('" + std::string(freccia) + "'); "
           "var aperto = l.classList.contains('nascosta'); "
           "l.classList.toggle('nascosta'); "
           "f.innerHTML = aperto ? '&#9650;' : '&#9660;';";
}

}  // namespace

// The result points into the map passed in, so that map must outlive the vector and keep its
// entries while the pointers are in use.
std::vector<const foto::conteggio_paesi::value_type*> _paesi_per_nome(const foto::conteggio_paesi& paesi) {
    std::vector<const foto::conteggio_paesi::value_type*> ordinati;
    for (const auto& voce : paesi) ordinati.push_back(&voce);
    // The stable sort is what keeps entries with equal names, including several without a name, in
    // the order of the map; a plain sort could shuffle them between runs of different builds.
    std::stable_sort(ordinati.begin(), ordinati.end(), [](const auto* a, const auto* b) {
        // std::string confronta come unsigned char: l'ordine dei punti di codice in UTF-8.
        return a->second.nome.value_or("") < b->second.nome.value_or("");
    });
    return ordinati;
}

// Writes the whole panel; the caller supplies the percentage and the totals, which are printed as
// given and not recomputed from the countries or the trips.
std::string _pannello_statistiche_html(const foto::conteggio_paesi& paesi, double percentuale_mondo,
                                       std::int64_t totale_foto_geolocalizzate,
                                       const std::vector<foto::viaggio>& viaggi, std::int64_t km_totali) {
    using testo::utf8_valido;
    std::string html(STILE);
    html += "<div id=\"pannello-statistiche\">\n";
    html += "<div class=\"intestazione\" onclick=\"" +
            script_apri_chiudi("lista-paesi-scroll", "freccia-toggle") + "\">\n";
    html += "<div class=\"numero-grande\">🌍 " + std::to_string(paesi.size()) + " / " +
            std::to_string(geo_paesi::TOTALE_PAESI_MONDO) + " paesi</div>\n";
    // The arrow starts pointing up because the country list below starts open; the two must agree,
    // since the script sets the arrow only on a click.
    html += "<div class=\"sottotitolo\">" + statistiche::formatta_percentuale(percentuale_mondo) +
            "% del mondo &middot; " + std::to_string(totale_foto_geolocalizzate) +
            " foto geolocalizzate <span id=\"freccia-toggle\" class=\"freccia\">&#9650;</span></div>\n";
    html += "</div>\n";

    html += "<div class=\"lista-paesi\" id=\"lista-paesi-scroll\">";
    // With no countries the loop below adds nothing, so this line keeps the open list from
    // appearing blank.
    if (paesi.empty()) html += "<div style=\"color:#888;\">Nessun paese riconosciuto.</div>";
    // A missing name counts as empty text, so its row shows just the flag and the count.
    for (const auto* voce : _paesi_per_nome(paesi)) {
        html += "<div style=\"display:flex; justify-content:space-between; gap:10px; padding:3px 0; "
                "border-bottom:1px solid rgba(0,0,0,0.06);\"><span>" +
                geo_paesi::bandiera_emoji(voce->first) + " " +
                escapa_html(utf8_valido(voce->second.nome.value_or(""))) +
                "</span><span style=\"color:#888;\">" + std::to_string(voce->second.conteggio) + "</span></div>";
    }
    html += "</div>\n";

    // Without trips the whole section is left out, and km_totali is then ignored even if it is not
    // zero.
    if (!viaggi.empty()) {
        html += "<div class=\"intestazione con-bordo\" onclick=\"" +
                script_apri_chiudi("lista-viaggi-scroll", "freccia-toggle-viaggi") + "\">\n";
        // Kilometres get thousands separators while the photo counts do not: 12500 prints as
        // 12.500 km here, but as 12500 in a photo count.
        html += "<div class=\"numero-grande\">🧭 " + statistiche::_formatta_numero_it(km_totali) +
                " km percorsi</div>\n";
        html += "<div class=\"sottotitolo\">in " + std::to_string(viaggi.size()) +
                " viaggi rilevati <span id=\"freccia-toggle-viaggi\" class=\"freccia\">&#9660;</span></div>\n";
        html += "</div>\n";
        // This list starts closed, matching the downward arrow in its header, so the first click
        // opens it.
        html += "<div class=\"lista-paesi nascosta\" id=\"lista-viaggi-scroll\">";
        for (const auto& v : viaggi) {
            // A distance of 0 is shown in words instead of as 0 km; 1234 gives 1.234 km.
            const std::string distanza =
                v.km != 0 ? statistiche::_formatta_numero_it(v.km) + " km" : "spostamento minimo";
            html += "<div style=\"padding:6px 0; border-bottom:1px solid rgba(0,0,0,0.06);\">"
                    "<div style=\"font-weight:600;\">" + statistiche::_formatta_periodo(v.inizio, v.fine) +
                    "</div><div style=\"color:#555; font-size:12px; margin-top:1px;\">" +
                    escapa_html(utf8_valido(statistiche::_paesi_label(v.paesi))) +
                    "</div><div style=\"color:#888; font-size:12px;\">" + std::to_string(v.num_foto) +
                    " foto &middot; " + distanza + "</div></div>";
        }
        html += "</div>\n";
    }
    html += "</div>\n";
    return html;
}

}  // namespace globoscatti::mappa
