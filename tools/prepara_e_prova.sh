#!/usr/bin/env bash
# Installa anche ciò che serve ai test (e il locale it_IT.UTF-8), compila
# tutto, test e benchmark compresi, con gli avvisi come errori, ed esegue tutti i test; poi, se la macchina
# ha almeno 4 core, li ricompila con AddressSanitizer e UndefinedBehaviorSanitizer
# in build-san/ e li riesegue. Con meno core la seconda passata si salta (lo
# dice a video): raddoppierebbe il tempo della prova.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/installa_dipendenze.sh --prove
bash tools/compila.sh build -DGLOBOSCATTI_TEST=ON -DGLOBOSCATTI_BENCH=ON -DGLOBOSCATTI_AVVISI_ERRORI=ON
ctest --test-dir build --output-on-failure -j "$(nproc)"

if [ "$(nproc)" -ge 4 ]; then
  bash tools/compila.sh build-san -DGLOBOSCATTI_SANITIZER=ON -DGLOBOSCATTI_TEST=ON -DGLOBOSCATTI_BENCH=OFF -DGLOBOSCATTI_AVVISI_ERRORI=ON
  ctest --test-dir build-san --output-on-failure -j "$(nproc)"
else
  echo "Prova con i sanitizer saltata: servono almeno 4 core (qui $(nproc))."
fi
