#include "app/finestra.hpp"

#include <cstdio>

namespace globoscatti::app {

int avvia_gui(int, char**) {
    std::puts("La finestra non è ancora disponibile.");
    return 0;
}

}  // namespace globoscatti::app
