#!/usr/bin/env bash
# Installa tutto ciò che serve per compilare, provare e usare Globoscatti
# su Debian o Ubuntu. Si può rilanciare: i pacchetti già presenti restano.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACCHETTI=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libvips-dev libvips-tools libexiv2-dev libsimdjson-dev libdeflate-dev zlib1g-dev libheif-dev libsqlite3-dev libjpeg-dev
  qt6-base-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev googletest
  clang libclang-rt-14-dev
  nodejs chromium
  xvfb xauth x11-utils
  desktop-file-utils appstream xdotool imagemagick fonts-noto-color-emoji
  locales
)

mancanti=()
# Alcune distribuzioni di Node includono già npm e rifiutano il pacchetto separato.
command -v npm >/dev/null 2>&1 || PACCHETTI+=(npm)
for p in "${PACCHETTI[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || mancanti+=("$p")
done
if [ ${#mancanti[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${mancanti[@]}"
fi

# Un locale con la virgola decimale: i test provano che i formati non ne dipendono.
if ! locale -a 2>/dev/null | grep -qix 'it_IT\.utf-\?8'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *\(it_IT\.UTF-8 UTF-8\)$/\1/' /etc/locale.gen
    grep -qx 'it_IT.UTF-8 UTF-8' /etc/locale.gen || echo 'it_IT.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    $SUDO locale-gen
  else
    $SUDO localedef -i it_IT -c -f UTF-8 it_IT.UTF-8
  fi
fi

# Strumenti JavaScript per i test del browser e per gli strumenti di tools/.
# playwright-core resta alla 1.61: dalla 1.62 chiede Node 20, Debian 12 ha Node 18.
if [ ! -d node_modules ] || [ package-lock.json -nt node_modules ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
