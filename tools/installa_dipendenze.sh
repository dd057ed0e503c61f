#!/usr/bin/env bash
# Installa ciò che serve per compilare e usare Globoscatti su Debian o Ubuntu;
# con --prove anche ciò che serve ai test, ai fuzzer e ai benchmark. Si può
# rilanciare: i pacchetti già presenti restano.
set -euo pipefail
cd "$(dirname "$0")/.."

prove=0
if [ "${1:-}" = "--prove" ]; then prove=1; fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Compilare il programma e il suo programma degli esami, e farne il pacchetto
# Debian (dpkg-shlibdeps e file per le dipendenze); Node semplifica i confini
# durante la compilazione.
PACCHETTI=(
  g++ cmake ninja-build pkg-config dpkg-dev file
  libvips-dev libexiv2-dev libsimdjson-dev libdeflate-dev zlib1g-dev libheif-dev libsqlite3-dev libjpeg-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  nodejs
)
if [ "$prove" = 1 ]; then
  PACCHETTI+=(
    git ca-certificates libvips-tools
    libgtest-dev libgmock-dev googletest
    clang libclang-rt-14-dev
    chromium
    xvfb xauth x11-utils
    desktop-file-utils appstream xdotool imagemagick fonts-noto-color-emoji
    locales
  )
  # Alcune distribuzioni di Node includono già npm e rifiutano il pacchetto separato.
  command -v npm >/dev/null 2>&1 || PACCHETTI+=(npm)
fi

mancanti=()
for p in "${PACCHETTI[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || mancanti+=("$p")
done
if [ ${#mancanti[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${mancanti[@]}"
fi

if [ "$prove" = 1 ]; then
  # Un locale con la virgola decimale: i test provano che i formati non ne
  # dipendono. Si genera senza toccare /etc/locale.gen.
  if ! locale -a 2>/dev/null | grep -qix 'it_IT\.utf-\?8'; then
    $SUDO localedef -i it_IT -c -f UTF-8 it_IT.UTF-8
  fi

  # Strumenti JavaScript per i test del browser e per gli strumenti di tools/.
  # playwright-core resta alla 1.61: dalla 1.62 chiede Node 20, Debian 12 ha Node 18.
  if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
    npm ci --no-audit --no-fund --loglevel=error
  fi
fi
