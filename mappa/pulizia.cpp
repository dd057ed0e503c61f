/*
 * Keeps a numbered set of cleanup actions behind one recursive mutex, so an action can take the
 * same lock again on the thread that runs it.
 */
#include "mappa/pulizia.hpp"

#include <map>
#include <utility>

namespace globoscatti::mappa {
namespace {

std::recursive_mutex& mutex_pulizia() {
    static std::recursive_mutex m;
    return m;
}

std::map<std::size_t, std::function<void()>>& azioni() {
    static std::map<std::size_t, std::function<void()>> a;
    return a;
}

}  // namespace

std::size_t aggiungi_pulizia(std::function<void()> azione) {
    static std::size_t ultimo = 0;
    const auto blocco = blocca_pulizia();
    // Numbers start at 1 and grow, so the map's key order is also the registration order.
    azioni().emplace(++ultimo, std::move(azione));
    return ultimo;
}

void togli_pulizia(std::size_t numero) {
    const auto blocco = blocca_pulizia();
    azioni().erase(numero);
}

std::unique_lock<std::recursive_mutex> blocca_pulizia() { return std::unique_lock(mutex_pulizia()); }

void _esegui_pulizia() {
    const auto blocco = blocca_pulizia();
    // Dall'ultima registrata alla prima: si disfa nell'ordine inverso.
    for (auto it = azioni().rbegin(); it != azioni().rend(); ++it) it->second();
    // Emptying the map makes a second run do nothing.
    azioni().clear();
}

}  // namespace globoscatti::mappa
