// Maiuscole e minuscole delle sole lettere ASCII, indipendenti dal locale: per
// estensioni dei file, riferimenti EXIF e codici dei paesi. Gli altri byte
// (anche quelli di una sequenza UTF-8) restano come sono.
#pragma once

namespace globoscatti::testo {

constexpr char minuscola_ascii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char maiuscola_ascii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace globoscatti::testo
