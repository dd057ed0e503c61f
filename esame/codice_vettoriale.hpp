// Il codice vettoriale di libvips con molti thread. libvips compila a runtime
// piccoli programmi liborc (per esempio in ogni riduzione) e li libera quando
// l'operazione finisce. liborc assegna e rende la memoria del codice senza un
// lucchetto che copra l'operazione intera: due thread possono ricevere lo stesso
// pezzo, o unire un pezzo ancora in uso, e il processo cade (SIGSEGV in
// orc_code_free, "munmap_chunk(): invalid pointer"). Qui compilazione e
// liberazione dei programmi passano una alla volta da un nostro lucchetto.
#pragma once

namespace globoscatti::esame {

// Vero se ogni compilazione e liberazione di programmi liborc del processo passa
// dal lucchetto: sui sistemi ELF l'eseguibile definisce orc_program_compile e
// orc_program_free, e libvips, che li chiama attraverso la tabella dei simboli
// del processo, trova per primi i nostri. Solo allora il codice vettoriale si
// accende.
bool _codice_vettoriale_protetto();

}  // namespace globoscatti::esame
