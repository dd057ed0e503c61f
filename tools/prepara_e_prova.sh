#!/usr/bin/env bash
# Installa le dipendenze, compila ed esegue tutti i test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/installa_dipendenze.sh
bash tools/compila.sh build
ctest --test-dir build --output-on-failure -j "$(nproc)"
