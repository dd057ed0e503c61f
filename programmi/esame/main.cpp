// Il programma degli esami: il programma ne avvia uno per core e gli affida i
// file uno alla volta (esaminatori.hpp). Ogni processo ha la sua libvips, con i
// suoi lock e il suo buffer degli errori: gli esami di processi diversi non si
// aspettano l'un l'altro. Le richieste arrivano dallo standard input, gli esiti
// escono dallo standard output; alla chiusura dello standard input il processo
// esce.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <unistd.h>

#include "lavoratori/canale_esami.hpp"
#include "esame/esame.hpp"

int main(int argc, char** argv) {
    using namespace globoscatti::esame;
    using globoscatti::lavoratori::canale_esami;
    using globoscatti::lavoratori::quota_dagli_argomenti;
    if (!globoscatti::lavoratori::legati_al_programma(argc, argv)) return 1;
#if defined(__GLIBC__)
    // Un esame alla volta: ai due thread del processo (questo e quello di
    // calcolo di libvips) basta un'arena di malloc. Con un'arena per thread la
    // memoria liberata resta divisa in due e ogni processo ne tiene quasi il
    // doppio, anche in pagine che il kernel deve dare di nuovo.
    mallopt(M_ARENA_MAX, 1);
#endif
    // libvips si avvia al primo file che non è un JPEG semplice (esamina).
    canale_esami canale(STDIN_FILENO, STDOUT_FILENO, quota_dagli_argomenti(argc, argv));
    while (const auto percorso = canale.richiesta()) canale.rispondi(esamina(*percorso, &canale));
    return 0;
}
