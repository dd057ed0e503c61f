#!/usr/bin/env bash
# Il pacchetto Debian dalla compilazione: lo fa con cpack in una cartella
# temporanea, lo estrae e ne prova il contenuto: dipendenze, file al loro posto,
# voce del menu e metadati AppStream validi, pagina di manuale, licenze; poi il
# programma estratto crea la mappa di esempi/ con i processi degli esami
# installati fra gli ausiliari.
# Uso: prova_pacchetto.sh CARTELLA_DI_COMPILAZIONE CARTELLA_DEL_PROGETTO
set -euo pipefail
compilazione=$1
progetto=$2
lavoro=$(mktemp -d "${TMPDIR:-/tmp}/globoscatti_pacchetto_XXXXXX")
trap 'rm -rf "$lavoro"' EXIT

fallisci() { echo "prova_pacchetto: $*" >&2; exit 1; }

cpack --config "$compilazione/CPackConfig.cmake" -G DEB -B "$lavoro/cpack" >"$lavoro/cpack.log" 2>&1 ||
  { cat "$lavoro/cpack.log" >&2; fallisci "cpack non riuscito"; }
pacchetti=("$lavoro"/cpack/globoscatti_*_*.deb)
[ ${#pacchetti[@]} -eq 1 ] && [ -f "${pacchetti[0]}" ] || fallisci "nessun globoscatti_VERSIONE_ARCH.deb: ${pacchetti[*]}"
deb=${pacchetti[0]}

# Le dipendenze vengono da dpkg-shlibdeps: le librerie che i programmi usano.
dipendenze=$(dpkg-deb -f "$deb" Depends)
for libreria in libvips42 libexiv2 libheif1 libqt6widgets6 libsqlite3-0 libc6; do
  grep -q "\b$libreria" <<<"$dipendenze" || fallisci "manca $libreria fra le dipendenze: $dipendenze"
done

radice="$lavoro/radice"
dpkg-deb -x "$deb" "$radice"
usr="$radice/usr"
for file in bin/globoscatti libexec/globoscatti/globoscatti-esame libexec/globoscatti/globoscatti-finestra \
            share/globoscatti/dati/paesi_mondo.geojson.gz \
            share/applications/globoscatti.desktop share/icons/hicolor/scalable/apps/globoscatti.svg \
            share/man/man1/globoscatti.1.gz share/metainfo/it.globoscatti.Globoscatti.metainfo.xml \
            share/doc/globoscatti/copyright share/doc/globoscatti/changelog.gz; do
  [ -f "$usr/$file" ] || fallisci "manca /usr/$file"
done
[ ! -e "$usr/bin/globoscatti-esame" ] || fallisci "il programma degli esami non va in /usr/bin"
[ ! -e "$usr/bin/globoscatti-finestra" ] || fallisci "il programma della finestra non va in /usr/bin"

desktop-file-validate "$usr/share/applications/globoscatti.desktop"
appstreamcli validate --no-net "$usr/share/metainfo/it.globoscatti.Globoscatti.metainfo.xml" >"$lavoro/appstream.log" 2>&1 ||
  { cat "$lavoro/appstream.log" >&2; fallisci "metadati AppStream non validi"; }

gzip -dc "$usr/share/man/man1/globoscatti.1.gz" | head -1 | grep -q '^\.TH GLOBOSCATTI 1 ' ||
  fallisci "pagina di manuale senza intestazione"

# Ogni licenza col suo testo: la ODbL dei confini, quelle di Leaflet e di
# Leaflet.markercluster come stanno in third_party/.
copyright="$usr/share/doc/globoscatti/copyright"
for licenza in "License: ODbL-1.0" "License: BSD-2-Clause" "License: Expat"; do
  [ "$(grep -cx "$licenza" "$copyright")" -eq 2 ] || fallisci "'$licenza' non ha il suo file e il suo testo"
done
for testo in "Open Data Commons Open Database License (ODbL)" "Copyright (c) 2010-2023, Volodymyr Agafonkin" \
             "Copyright 2012 David Leaver" "© OpenStreetMap contributors"; do
  grep -qF " $testo" "$copyright" || fallisci "manca '$testo' nel copyright"
done
! grep -qE '^[[:space:]]+$' "$copyright" || fallisci "righe di soli spazi nel copyright"

# Il programma estratto: un programma degli esami che lascia un segno prima
# di diventare quello vero dice che il programma lo trova dove è installato.
esame="$usr/libexec/globoscatti/globoscatti-esame"
mv "$esame" "$esame.vero"
printf '#!/bin/sh\n: > "%s"\nexec "%s" "$@"\n' "$lavoro/esame_avviato" "$esame.vero" >"$esame"
chmod 755 "$esame"
mkdir -p "$lavoro/finto"
printf '#!/bin/sh\nexit 0\n' >"$lavoro/finto/xdg-open"
chmod 755 "$lavoro/finto/xdg-open"
cp -r "$progetto/esempi" "$lavoro/esempi"
rm -f "$lavoro/esempi/mappa_foto.html"
PATH="$lavoro/finto:$PATH" "$usr/bin/globoscatti" "$lavoro/esempi" >"$lavoro/uscita.txt" ||
  { cat "$lavoro/uscita.txt" >&2; fallisci "il programma installato non crea la mappa"; }
grep -q '^Paesi visitati: ' "$lavoro/uscita.txt" || fallisci "nessun paese riconosciuto: i dati installati non si trovano"
[ -s "$lavoro/esempi/mappa_foto.html" ] || fallisci "nessuna pagina"
# Con un core solo gli esami restano sul thread del programma.
if [ "$(nproc)" -gt 1 ]; then
  [ -e "$lavoro/esame_avviato" ] || fallisci "il programma degli esami installato non è partito"
fi
echo "prova_pacchetto: $(basename "$deb") a posto"
