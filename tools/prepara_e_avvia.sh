#!/usr/bin/env bash
# Installa ciò che serve al programma, compila il programma e il suo programma
# degli esami (senza test né benchmark) e crea la mappa della cartella esempi/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/installa_dipendenze.sh
bash tools/compila.sh build -DGLOBOSCATTI_TEST=OFF -DGLOBOSCATTI_BENCH=OFF -- globoscatti globoscatti-esame
build/bin/globoscatti esempi
