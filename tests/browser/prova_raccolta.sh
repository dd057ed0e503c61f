#!/usr/bin/env bash
# Prove della pagina di una raccolta vera nel Chromium headless: genera la
# raccolta, fa scrivere la pagina al programma (con un xdg-open finto in testa
# al PATH, così nessun browser si apre davvero) e la controlla con prova_raccolta.mjs.
# Uso: prova_raccolta.sh GENERATORE PROGRAMMA
set -euo pipefail
generatore="$1"
programma="$2"
qui="$(cd "$(dirname "$0")" && pwd)"
lavoro="$(mktemp -d)"
trap 'rm -rf "$lavoro"' EXIT

"$generatore" "$lavoro/raccolta" > /dev/null
mkdir "$lavoro/finto"
printf '#!/bin/sh\nexit 0\n' > "$lavoro/finto/xdg-open"
chmod +x "$lavoro/finto/xdg-open"
PATH="$lavoro/finto:$PATH" "$programma" "$lavoro/raccolta" > /dev/null
node "$qui/prova_raccolta.mjs" "$lavoro/raccolta/mappa_foto.html"
