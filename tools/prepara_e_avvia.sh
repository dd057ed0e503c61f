#!/usr/bin/env bash
# Installa le dipendenze, compila e crea la mappa della cartella esempi/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/installa_dipendenze.sh
bash tools/compila.sh build
build/bin/globoscatti esempi
