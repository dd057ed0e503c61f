// Scrive sull'uscita, così com'è, il frammento del popup che il programma compone
// per una foto: le prove nel browser lo confrontano con quello della cornice.
// Un argomento vuoto è un campo assente.
#include <cstdio>
#include <optional>
#include <string>

#include "foto/punto_foto.hpp"
#include "mappa/mappa.hpp"

namespace {

std::optional<std::string> campo(const char* testo) {
    if (!*testo) return std::nullopt;
    return std::string(testo);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "uso: %s NOME CODICE_PAESE NOME_PAESE DATA SORGENTE_IMMAGINE\n", argv[0]);
        return 2;
    }
    globoscatti::foto::punto_foto punto;
    punto.nome = argv[1];
    punto.paese_cc = campo(argv[2]);
    punto.paese_nome = campo(argv[3]);
    punto.data = campo(argv[4]);
    const std::string html = globoscatti::mappa::_html_popup(punto, argv[5]);
    return std::fwrite(html.data(), 1, html.size(), stdout) == html.size() ? 0 : 1;
}
