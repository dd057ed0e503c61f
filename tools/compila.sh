#!/usr/bin/env bash
# Configura e compila in build/ (o nella cartella data come primo argomento).
# Gli altri argomenti vanno a cmake nella configurazione; quelli dopo "--"
# sono i bersagli da compilare (senza, tutti).
# Uso: compila.sh [CARTELLA [OPZIONI_CMAKE...] [-- BERSAGLI...]]
set -euo pipefail
cd "$(dirname "$0")/.."
cartella="${1:-build}"
shift || true
opzioni=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  opzioni+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
bersagli=()
for b in "$@"; do bersagli+=(--target "$b"); done
cmake -S . -B "$cartella" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${opzioni[@]}" >/dev/null
cmake --build "$cartella" "${bersagli[@]}"
