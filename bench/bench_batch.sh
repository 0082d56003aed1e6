#!/bin/sh
# Whole-process batch speed: a folder of fingerprint tiles converted PNG -> WSQ
# and WSQ -> PNG with one and with two threads. The tiles are cut from the
# shared synthetic fingerprints at five shifted origins, in a temporary folder.
#   bench/bench_batch.sh [path/to/quorvel-convert] [runs]
# Prints a Markdown table: files, median seconds, files per second, speed-up.
set -eu

BIN=${1:-build/quorvel-convert}
RUNS=${2:-3}
FIXTURES=${QUORVEL_FIXTURES:-$(dirname "$0")/../../shared/fixtures}
[ -x "$BIN" ] || { echo "no converter at $BIN" >&2; exit 2; }
[ -f "$FIXTURES/fp_4000x2500.pgm" ] || { echo "no fingerprints in $FIXTURES" >&2; exit 2; }
command -v convert >/dev/null || { echo "ImageMagick's convert is needed to cut the tiles" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 2; }

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/png"
for src in fp_4000x2500 fp_1600x1500; do
  for shift in 0 90 180 270 360; do
    convert "$FIXTURES/$src.pgm" -crop "+$shift+$shift" +repage -crop 500x500 +repage \
      "$WORK/png/$src-$shift-%03d.png"
  done
done
FILES=$(find "$WORK/png" -name '*.png' | wc -l)

# "wall cpu" seconds of the median (by wall time) of RUNS runs of:
# batch FROM TO --to FORMAT -j N, with a fresh output folder each time. The
# CPU time (user + system) shows whether two threads did more work than one.
median_run() {
  from=$1 to=$2 format=$3 jobs=$4
  i=0
  while [ "$i" -lt "$RUNS" ]; do
    rm -rf "$WORK/$to"
    /usr/bin/time -f "%e %U %S" -o "$WORK/time" \
      "$BIN" batch "$WORK/$from" "$WORK/$to" --to "$format" -j "$jobs" --quiet
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$WORK/time"
    i=$((i + 1))
  done | sort -n | awk '{ w[NR] = $1; c[NR] = $2 } END { m = int((NR + 1) / 2); print w[m], c[m] }'
}

echo "| conversion | files | -j 1 | -j 2 | files/s (-j 1) | files/s (-j 2) | speed-up | CPU s (-j 1 / -j 2) |"
echo "|---|---|---|---|---|---|---|---|"
row() {
  label=$1 from=$2 to=$3 format=$4
  one=$(median_run "$from" "$to" "$format" 1)
  two=$(median_run "$from" "$to" "$format" 2)
  echo "$label $FILES $one $two" | awk '{
    printf "| %s | %d | %.2f s | %.2f s | %.1f | %.1f | %.2f | %.1f / %.1f |\n",
           $1, $2, $3, $5, $2 / $3, $2 / $5, $3 / $5, $4, $6 }'
}
row "PNG->WSQ" png wsq wsq
# The WSQ inputs of the other direction are the last run's outputs.
mv "$WORK/wsq" "$WORK/wsq_in"
row "WSQ->PNG" wsq_in png_out png
