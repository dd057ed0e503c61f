#include "app/apri.hpp"

namespace globoscatti::app {

void apri_nel_browser(const std::string&) {}

}  // namespace globoscatti::app
