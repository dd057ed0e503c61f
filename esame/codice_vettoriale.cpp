#include "codice_vettoriale.hpp"

#if defined(__ELF__)
#include <dlfcn.h>

#include <mutex>

#include <orc/orc.h>

namespace {

std::mutex lucchetto_orc;

using compila_programma = OrcCompileResult (*)(OrcProgram*);
using libera_programma = void (*)(OrcProgram*);

// Le funzioni di liborc che le nostre sostituiscono: le prossime con lo stesso
// nome dopo l'eseguibile.
compila_programma compila_di_liborc() {
    static const auto funzione = reinterpret_cast<compila_programma>(dlsym(RTLD_NEXT, "orc_program_compile"));
    return funzione;
}

libera_programma libera_di_liborc() {
    static const auto funzione = reinterpret_cast<libera_programma>(dlsym(RTLD_NEXT, "orc_program_free"));
    return funzione;
}

}  // namespace

extern "C" OrcCompileResult orc_program_compile(OrcProgram* programma) {
    const std::lock_guard<std::mutex> uno_alla_volta(lucchetto_orc);
    return compila_di_liborc()(programma);
}

extern "C" void orc_program_free(OrcProgram* programma) {
    const std::lock_guard<std::mutex> uno_alla_volta(lucchetto_orc);
    libera_di_liborc()(programma);
}

namespace globoscatti::esame {

bool _codice_vettoriale_protetto() {
    return compila_di_liborc() && libera_di_liborc() &&
           dlsym(RTLD_DEFAULT, "orc_program_compile") == reinterpret_cast<void*>(&orc_program_compile) &&
           dlsym(RTLD_DEFAULT, "orc_program_free") == reinterpret_cast<void*>(&orc_program_free);
}

}  // namespace globoscatti::esame

#else

namespace globoscatti::esame {

// Senza la tabella dei simboli di ELF (Windows, macOS) le funzioni di liborc
// non si sostituiscono: il codice vettoriale resta spento.
bool _codice_vettoriale_protetto() { return false; }

}  // namespace globoscatti::esame

#endif
