#!/usr/bin/env bash
# Avvia la finestra su uno schermo virtuale (Xvfb), sceglie con la tastiera una
# copia di esempi/, crea la mappa e salva una schermata della finestra (di norma
# in docs/finestra.png). Il browser non si apre: xdg-open è sostituito da un
# programma che non fa nulla.
set -euo pipefail
cd "$(dirname "$0")/.."
programma="$PWD/build/bin/globoscatti"
uscita="${1:-docs/finestra.png}"
[ -x "$programma" ] || bash tools/compila.sh build

temporanea="$(mktemp -d /tmp/globoscatti.XXXX)"
schermo=":$((90 + RANDOM % 100))"
pid_xvfb="" pid_programma=""
pulisci() {
    [ -n "$pid_programma" ] && kill "$pid_programma" 2>/dev/null || true
    [ -n "$pid_xvfb" ] && kill "$pid_xvfb" 2>/dev/null || true
    rm -rf "$temporanea"
}
trap pulisci EXIT

Xvfb "$schermo" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
pid_xvfb=$!
export DISPLAY="$schermo"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

printf '#!/bin/sh\nexit 0\n' >"$temporanea/xdg-open"
chmod +x "$temporanea/xdg-open"
cp -r esempi "$temporanea/esempi"
pagina="$temporanea/esempi/mappa_foto.html"

PATH="$temporanea:$PATH" QT_QPA_PLATFORM=xcb "$programma" >/dev/null 2>&1 &
pid_programma=$!
finestra="$(xdotool search --sync --name '^Globoscatti$' | head -n 1)"
xdotool windowfocus --sync "$finestra"
# Il primo pulsante ha il fuoco: la barra spaziatrice apre il selettore.
xdotool key space
selettore="$(xdotool search --sync --name '^Scegli la cartella con le foto$' | head -n 1)"
xdotool windowfocus --sync "$selettore"
sleep 0.5
xdotool type --delay 20 "$temporanea/esempi"
xdotool key Return
sleep 0.5
# Di nuovo nella finestra: Tab porta a "Crea mappa".
xdotool windowfocus --sync "$finestra"
xdotool key Tab space

for _ in $(seq 600); do [ -f "$pagina" ] && break; sleep 0.1; done
[ -f "$pagina" ] || { echo "la pagina non è stata scritta" >&2; exit 1; }
sleep 2
mkdir -p "$(dirname "$uscita")"
import -window "$finestra" "$uscita"
echo "Schermata: $uscita"
