// L'unico escape HTML del programma: lo usano il popup, il pannello e il
// costruttore della pagina dovunque un testo venuto da fuori entra nel markup.
#pragma once

#include <string>
#include <string_view>

namespace globoscatti::mappa {

// Sostituisce & < > " ' con i loro riferimenti; il resto resta com'è.
std::string escapa_html(std::string_view testo);

}  // namespace globoscatti::mappa
