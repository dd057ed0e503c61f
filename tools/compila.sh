#!/usr/bin/env bash
# Configura e compila in build/ (o nella cartella data come primo argomento).
set -euo pipefail
cd "$(dirname "$0")/.."
cartella="${1:-build}"
shift || true
cmake -S . -B "$cartella" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$cartella"
