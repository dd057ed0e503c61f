#!/usr/bin/env bash
# Prove della pagina nel Chromium headless: genera le cartelle, fa scrivere le
# pagine al programma (con un xdg-open finto in testa al PATH, così nessun browser
# si apre davvero) e le controlla con prova_mappa.mjs e prova_viaggio.mjs;
# POPUP_ATTESO scrive il frammento del popup che una cornice deve contenere.
# Uso: prova_browser.sh GENERATORE PROGRAMMA POPUP_ATTESO
set -euo pipefail
generatore="$1"
programma="$2"
popup_atteso="$3"
qui="$(cd "$(dirname "$0")" && pwd)"
lavoro="$(mktemp -d)"
trap 'rm -rf "$lavoro"' EXIT

"$generatore" "$lavoro"
mkdir "$lavoro/finto"
printf '#!/bin/sh\nexit 0\n' > "$lavoro/finto/xdg-open"
chmod +x "$lavoro/finto/xdg-open"
PATH="$lavoro/finto:$PATH" "$programma" "$lavoro/normale" > "$lavoro/normale.txt"
# La pagina grande ha nel nome i caratteri che in un URL vanno codificati: le
# anteprime esterne devono caricarsi lo stesso.
grande="v #1 100%?&'è"
PATH="$lavoro/finto:$PATH" "$programma" "$lavoro/grande" "$lavoro/grande/$grande.html" > "$lavoro/grande.txt"

# Le pagine delle foto originali: una nella cartella, una altrove.
PATH="$lavoro/finto:$PATH" "$programma" "$lavoro/originali" > /dev/null
mkdir -p "$lavoro/pagine altrove"
PATH="$lavoro/finto:$PATH" "$programma" "$lavoro/originali" "$lavoro/pagine altrove/m.html" > /dev/null

PATH="$lavoro/finto:$PATH" "$programma" "$lavoro/striscia" > /dev/null

node "$qui/prova_mappa.mjs" "$lavoro/normale/mappa_foto.html" "$lavoro/grande/$grande.html" \
  "$lavoro/originali/mappa_foto.html" "$lavoro/pagine altrove/m.html" "$lavoro/striscia/mappa_foto.html" \
  "$popup_atteso"
PATH="$lavoro/finto:$PATH" "$programma" "$lavoro/anni" > /dev/null
node "$qui/prova_viaggio.mjs" "$lavoro/normale/mappa_foto.html" "$lavoro/anni/mappa_foto.html"

# Solo la raccolta oltre la soglia annuncia la cartella delle anteprime.
avviso="Raccolta molto grande: le miniature sono state salvate nella cartella '${grande}_foto' accanto al file HTML. Tieni i due insieme quando sposti o condividi la mappa."
grep -qxF "$avviso" "$lavoro/grande.txt"
# "! comando" non fa uscire con set -e: il fallimento va dichiarato.
if grep -q "Raccolta molto grande" "$lavoro/normale.txt"; then
  echo "avviso della raccolta grande anche sotto la soglia" >&2
  exit 1
fi
