#include "app/riga_di_comando.hpp"

namespace globoscatti::app {

int esegui_cli(const std::string&, const std::optional<std::string>&) { return 1; }

}  // namespace globoscatti::app
