#!/bin/sh
# WSQ -> PNG as archives leave WSQ: 60 grey 500 x 500 tiles cut from the
# shared prints, converted by `quorvel-convert batch --to png -j 1` from WSQ
# and by ImageMagick's `mogrify -format png` from the same decoded pixels as
# PGM. Whole processes, side by side under hyperfine; prints a Markdown table
# of median wall time, CPU time and total bytes.
#   bench/bench_png.sh [path/to/quorvel-convert] [runs]
set -eu

BIN=${1:-build/quorvel-convert}
RUNS=${2:-5}
FIXTURES=${QUORVEL_FIXTURES:-$(dirname "$0")/../../shared/fixtures}
[ -x "$BIN" ] || { echo "no converter at $BIN" >&2; exit 2; }
[ -f "$FIXTURES/fp_4000x2500.pgm" ] || { echo "no fingerprints in $FIXTURES" >&2; exit 2; }
for tool in convert mogrify hyperfine; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 2; }
done

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/tiles"
# 40 tiles of the large print, 9 of the middle one, 11 more of the large one
# from an origin shifted by half a tile.
convert "$FIXTURES/fp_4000x2500.pgm" -crop 500x500 +repage "$WORK/tiles/a-%03d.pgm"
convert "$FIXTURES/fp_1600x1500.pgm" -crop 1500x1500+0+0 +repage -crop 500x500 +repage "$WORK/tiles/b-%03d.pgm"
convert "$FIXTURES/fp_4000x2500.pgm" -crop 3500x1000+250+250 +repage -crop 500x500 +repage "$WORK/tiles/c-%03d.pgm"
rm -f "$WORK"/tiles/c-011.pgm "$WORK"/tiles/c-012.pgm "$WORK"/tiles/c-013.pgm
"$BIN" batch "$WORK/tiles" "$WORK/wsq" --to wsq -j 1 --quiet
# ImageMagick gets the very pixels the WSQ files decode to.
"$BIN" batch "$WORK/wsq" "$WORK/pgm" --to pgm -j 1 --quiet
FILES=$(ls "$WORK/wsq" | wc -l)

hyperfine --runs "$RUNS" --warmup 1 --export-json "$WORK/times.json" \
  --prepare "rm -rf '$WORK/out_q' '$WORK/out_im'; mkdir '$WORK/out_im'" \
  -n quorvel "'$BIN' batch '$WORK/wsq' '$WORK/out_q' --to png -j 1 --quiet" \
  -n imagemagick "mogrify -path '$WORK/out_im' -format png '$WORK'/pgm/*.pgm" >&2

# The last run's prepare step cleared the other tool's output: one more run each.
rm -rf "$WORK/out_q" "$WORK/out_im"; mkdir "$WORK/out_im"
"$BIN" batch "$WORK/wsq" "$WORK/out_q" --to png -j 1 --quiet
mogrify -path "$WORK/out_im" -format png "$WORK"/pgm/*.pgm
q_bytes=$(cat "$WORK"/out_q/*.png | wc -c)
im_bytes=$(cat "$WORK"/out_im/*.png | wc -c)
q_kind=$(identify -format '%[channels] %z-bit\n' "$WORK"/out_q/a-000.png)
/usr/bin/python3 - "$WORK/times.json" "$FILES" "$q_bytes" "$im_bytes" "$q_kind" <<'PY'
import json, statistics, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
files, qb, ib, kind = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
q, im = runs["quorvel"], runs["imagemagick"]
def cpu(r): return statistics.median(u + s for u, s in zip(r["user"], r["system"])) if "user" in r and isinstance(r["user"], list) else r["user"] + r["system"]
print("| tool | files | median wall | CPU (user + sys) | files/s | total bytes |")
print("|---|---|---|---|---|---|")
for name, r, b in (("quorvel-convert batch --to png -j 1 (WSQ in)", q, qb), ("mogrify -format png (PGM in)", im, ib)):
    print(f"| {name} | {files} | {r['median']:.3f} s | {cpu(r):.3f} s | {files / r['median']:.1f} | {b:,} |")
print(f"\nquorvel / ImageMagick: time {q['median'] / im['median']:.3f}x, CPU {cpu(q) / cpu(im):.3f}x, bytes {qb / ib:.3f}x; quorvel PNGs: {kind}")
PY
