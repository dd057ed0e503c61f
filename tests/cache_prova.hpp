// Ciò che il database della cache contiene, letto con una connessione propria
// in sola lettura, come farebbe un altro programma.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

namespace globoscatti::prova {

// I percorsi ricordati; vuoto se il database non si apre.
inline std::set<std::filesystem::path> percorsi_in_cache(const std::filesystem::path& db) {
    std::set<std::filesystem::path> percorsi;
    sqlite3* c = nullptr;
    if (std::filesystem::exists(db) &&
        sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(c, "SELECT percorso FROM esami", -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                percorsi.insert(std::string(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                                            static_cast<std::size_t>(sqlite3_column_bytes(s, 0))));
        sqlite3_finalize(s);
    }
    sqlite3_close(c);
    return percorsi;
}

}  // namespace globoscatti::prova
