#!/usr/bin/env bash
# Compila i bersagli di fuzzing con clang e libFuzzer in build-fuzz/ e fa girare
# ognuno per SECONDI secondi, partendo dal corpus salvato in tests/fuzz/corpus/
# e dai semi che genera_semi scrive. Un crash lascia l'ingresso in
# build-fuzz/crash/<bersaglio>/ e fa finire lo script con stato 1.
#
# Uso: tools/fuzz.sh [-j PARALLELI] [-c] SECONDI [bersaglio...]
#   -j  quanti bersagli alla volta (4 se non detto), uno per core
#   -c  alla fine rifà tests/fuzz/corpus/<bersaglio>/ minimizzato con i nuovi ingressi
set -euo pipefail
cd "$(dirname "$0")/.."

paralleli=4
aggiorna=0
while getopts "j:c" opzione; do
  case "$opzione" in
    j) paralleli="$OPTARG" ;;
    c) aggiorna=1 ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
secondi="${1:?uso: tools/fuzz.sh [-j PARALLELI] [-c] SECONDI [bersaglio...]}"
shift
bersagli=("$@")
[ ${#bersagli[@]} -gt 0 ] || bersagli=(fuzz_data fuzz_exif fuzz_jpeg fuzz_analisi fuzz_confini fuzz_popup fuzz_pannello)

# Lunghezza massima degli ingressi: quanto basta a una foto piccola con EXIF, a
# un JPEG piccolo con le sue tavole o a un file dei confini di pochi paesi, per
# un corpus piccolo e veloce.
lunghezza_massima() {
  case "$1" in
    fuzz_data) echo 64 ;;
    fuzz_analisi) echo 512 ;;
    fuzz_jpeg) echo 2048 ;;
    *) echo 1024 ;;
  esac
}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGLOBOSCATTI_FUZZ=ON -DGLOBOSCATTI_TEST=OFF -DGLOBOSCATTI_BENCH=OFF >/dev/null
cmake --build build-fuzz --target genera_semi "${bersagli[@]}"
rm -rf build-fuzz/semi
build-fuzz/bin/genera_semi build-fuzz/semi

# I file temporanei dei bersagli in memoria, se si può.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

esegui() {
  local b="$1"
  local salvato=()
  [ -d "tests/fuzz/corpus/$b" ] && salvato=("tests/fuzz/corpus/$b")
  mkdir -p "build-fuzz/corpus/$b" "build-fuzz/crash/$b"
  "build-fuzz/bin/$b" -max_total_time="$secondi" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(lunghezza_massima "$b")" -print_final_stats=1 \
    -artifact_prefix="build-fuzz/crash/$b/" \
    "build-fuzz/corpus/$b" "${salvato[@]}" "build-fuzz/semi/$b" >"build-fuzz/log/$b.txt" 2>&1
}

mkdir -p build-fuzz/log
declare -A processo
for b in "${bersagli[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$paralleli" ]; do wait -n || true; done
  echo "avvio $b per $secondi s"
  esegui "$b" &
  processo[$b]=$!
done

esito=0
for b in "${bersagli[@]}"; do
  if wait "${processo[$b]}"; then stato="ok"; else stato="CRASH (vedi build-fuzz/log/$b.txt)"; esito=1; fi
  esecuzioni=$(grep -o 'stat::number_of_executed_units: [0-9]*' "build-fuzz/log/$b.txt" | grep -o '[0-9]*$' || true)
  copertura=$(grep -o 'cov: [0-9]* ft: [0-9]*' "build-fuzz/log/$b.txt" | tail -1 || true)
  echo "$b: $stato, ${esecuzioni:-?} esecuzioni, $copertura"
done

if [ "$aggiorna" = 1 ]; then
  for b in "${bersagli[@]}"; do
    nuovo="build-fuzz/corpus_minimo/$b"
    rm -rf "$nuovo" && mkdir -p "$nuovo"
    salvato=()
    [ -d "tests/fuzz/corpus/$b" ] && salvato=("tests/fuzz/corpus/$b")
    "build-fuzz/bin/$b" -merge=1 -max_len="$(lunghezza_massima "$b")" "$nuovo" \
      "${salvato[@]}" "build-fuzz/corpus/$b" "build-fuzz/semi/$b" >"build-fuzz/log/$b.merge.txt" 2>&1
    rm -rf "tests/fuzz/corpus/$b" && mkdir -p tests/fuzz/corpus && mv "$nuovo" "tests/fuzz/corpus/$b"
    echo "$b: corpus di $(ls "tests/fuzz/corpus/$b" | wc -l) file, $(cat "tests/fuzz/corpus/$b"/* | wc -c) byte"
  done
fi
exit "$esito"
