#!/usr/bin/env bash
# Whole-process times as a user meets them: quorvel-convert once per file
# against OpenJPEG's tools (9/7 at the same compression ratio as our WSQ) and
# libjpeg-turbo's (the quality whose file size is nearest to our WSQ), on the
# shared synthetic fingerprints. Prints one Markdown table of medians, ratios
# and peak memory.
#
#   bench/compare.sh [BUILD_DIR]        (default: build, a Release build)
#   RUNS=N       timed runs per command (default 5; medians)
#   FIXTURES=DIR folder of fp_*.pgm (default ../shared/fixtures, else the
#                repository's small print)
#   IMAGES="fp_545x622 fp_4000x2500"   subset of the fixtures
#
# Each job's commands run in one hyperfine call (or, without hyperfine,
# interleaved under /usr/bin/time), so their ratio is measured side by side.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-5}
conv="$build/quorvel-convert"
viewer_probe="$build/bench/bench_viewer"
[ -x "$conv" ] || { echo "no $conv: build the Release tree first" >&2; exit 2; }

fixtures=${FIXTURES:-$root/../shared/fixtures}
if [ -z "${IMAGES:-}" ]; then
  if [ -d "$fixtures" ]; then
    IMAGES=$(cd "$fixtures" && ls fp_*.pgm | sed 's/\.pgm$//' | sort -t x -k2 -n | tr '\n' ' ')
  else
    fixtures="$root/tests/data"
    IMAGES="fp_small"
  fi
fi

have() { command -v "$1" >/dev/null 2>&1; }
have_opj=0; have opj_compress && have opj_decompress && have_opj=1
have_jpeg=0; have cjpeg && have djpeg && have_jpeg=1
have_hf=0; have hyperfine && have_hf=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data-home"  # the viewer probe's settings stay out of the user's
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

# Medians of wall time in seconds, one line per command: "median user+sys".
# Commands that exit non-zero (a tool's help) are allowed with IGNORE_FAILURE=1.
time_commands() {
  local csv="$work/times.csv"
  local lenient=()
  [ "${IGNORE_FAILURE:-0}" = 1 ] && lenient=(-i)
  if [ "$have_hf" = 1 ]; then
    hyperfine -N "${lenient[@]}" --style none --warmup 1 --runs "$runs" --export-csv "$csv" "$@" >/dev/null 2>&1 ||
      hyperfine "${lenient[@]}" --style none --warmup 1 --runs "$runs" --export-csv "$csv" "$@" >/dev/null
    # command,mean,stddev,median,user,system,min,max
    tail -n +2 "$csv" | awk -F, '{ printf "%.4f %.4f\n", $4, $5 + $6 }'
  else
    local i c
    for c in "$@"; do : >"$work/t.$(echo "$c" | md5sum | cut -c1-8)"; done
    for ((i = 0; i < runs; i++)); do
      for c in "$@"; do
        /usr/bin/time -f "%e %U %S" -a -o "$work/t.$(echo "$c" | md5sum | cut -c1-8)" sh -c "$c" >/dev/null 2>&1
      done
    done
    for c in "$@"; do
      sort -n "$work/t.$(echo "$c" | md5sum | cut -c1-8)" |
        awk '{ w[NR] = $1; cpu[NR] = $2 + $3 } END { m = int((NR + 1) / 2); printf "%.4f %.4f\n", w[m], cpu[m] }'
    done
  fi
}

# Peak resident memory in MiB of one run.
peak_mib() {
  /usr/bin/time -f "%M" -o "$work/mem" sh -c "$1" >/dev/null 2>&1
  tail -n 1 "$work/mem" | awk '{ printf "%.0f", $1 / 1024 }'
}

secs() { awk -v t="$1" 'BEGIN { if (t < 0.1) printf "%.0f ms", t * 1000; else printf "%.2f s", t }'; }
cell() {  # "wall (CPU), MiB" from "median-wall cpu" and a peak
  [ -z "$1" ] && { echo "—"; return; }
  echo "$(secs "${1%% *}") ($(secs "${1##* }") CPU), $2 MiB"
}
ratio() {  # how many times faster the first is: other / ours
  [ -z "$2" ] && { echo "—"; return; }
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f×", b / a }'
}

rows=()
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 |"); }

bytes_per_pixel() {  # peak MiB above the start-up peak, per pixel
  awk -v p="$1" -v base="$2" -v n="$3" 'BEGIN { printf "%.1f", (p - base) * 1048576 / n }'
}

base_mib=$(peak_mib "'$conv' --version")
mem_notes=()

for name in $IMAGES; do
  in="$fixtures/$name.pgm"
  [ -f "$in" ] || { echo "missing $in" >&2; exit 2; }
  read -r w h < <(head -c 64 "$in" | tr -s ' \n\t' '  ' | awk '{ print $2, $3 }')
  pixels=$((w * h))
  s="$work/$name"
  "$conv" convert "$in" "$s.wsq" >/dev/null
  wsq_bytes=$(stat -c %s "$s.wsq")
  cr=$(awk -v n="$pixels" -v b="$wsq_bytes" 'BEGIN { printf "%.3f", n / b }')

  opj_enc="" opj_dec="" jpg_enc="" jpg_dec="" note=""
  if [ "$have_opj" = 1 ]; then
    opj_enc="opj_compress -i $in -o $s.e.j2k -I -r $cr"
    opj_compress -i "$in" -o "$s.j2k" -I -r "$cr" >/dev/null
    opj_dec="opj_decompress -i $s.j2k -o $s.j2k.pgm"
    note+="J2K $(stat -c %s "$s.j2k") B"
  fi
  if [ "$have_jpeg" = 1 ]; then
    # The quality whose size is nearest to the WSQ stream (sizes grow with quality).
    lo=1 hi=100
    while [ $((hi - lo)) -gt 1 ]; do
      mid=$(((lo + hi) / 2))
      if [ "$(cjpeg -quality "$mid" "$in" 2>/dev/null | wc -c)" -le "$wsq_bytes" ]; then lo=$mid; else hi=$mid; fi
    done
    q=$lo
    [ $(($(cjpeg -quality "$hi" "$in" 2>/dev/null | wc -c) - wsq_bytes)) -lt \
      $((wsq_bytes - $(cjpeg -quality "$lo" "$in" 2>/dev/null | wc -c))) ] && q=$hi
    cjpeg -quality "$q" -outfile "$s.jpg" "$in" 2>/dev/null
    jpg_enc="cjpeg -quality $q -outfile $s.e.jpg $in"
    jpg_dec="djpeg -outfile $s.jpg.pgm $s.jpg"
    note+="${note:+, }JPEG q$q $(stat -c %s "$s.jpg") B"
  fi

  for job in decode encode; do
    if [ $job = decode ]; then
      cmds=("$conv convert $s.wsq $s.dec.pgm" "$opj_dec" "$jpg_dec")
    else
      cmds=("$conv convert $in $s.e.wsq" "$opj_enc" "$jpg_enc")
    fi
    present=()
    for c in "${cmds[@]}"; do [ -n "$c" ] && present+=("$c"); done
    mapfile -t t < <(time_commands "${present[@]}")
    k=0
    declare -A med=() mem=()
    for i in 0 1 2; do
      [ -z "${cmds[$i]}" ] && continue
      med[$i]=${t[$k]}
      mem[$i]=$(peak_mib "${cmds[$i]}")
      k=$((k + 1))
    done
    w0=${med[0]%% *} w1=${med[1]:-} w2=${med[2]:-}
    row "$name" "$job" "$(cell "${med[0]}" "${mem[0]}")" "$(cell "${med[1]:-}" "${mem[1]:-}")" \
      "$(ratio "$w0" "${w1%% *}")" "$(cell "${med[2]:-}" "${mem[2]:-}")" "$(ratio "$w0" "${w2%% *}")"
    mem_notes+=("$name $job: $(bytes_per_pixel "${mem[0]}" "$base_mib" "$pixels") bytes per pixel above start-up")
    unset med mem
  done

  if [ -x "$viewer_probe" ]; then
    mapfile -t t < <(time_commands "$viewer_probe --cold-open $s.wsq" "$conv convert $s.wsq $s.dec.pgm")
    vm=$(peak_mib "$viewer_probe --cold-open $s.wsq")
    row "$name" "viewer: start, open, first paint" "$(cell "${t[0]}" "$vm")" "" \
      "$(awk -v v="${t[0]%% *}" -v c="${t[1]%% *}" 'BEGIN { printf "%.2f× the decode", v / c }')" "" ""
  fi
  echo "$name: ${w} x ${h}, WSQ $wsq_bytes B (${cr}:1)${note:+, $note}" >&2
done

start_cmds=("$conv --version")
[ "$have_opj" = 1 ] && start_cmds+=("opj_decompress -h")
[ "$have_jpeg" = 1 ] && start_cmds+=("djpeg -version")
mapfile -t t < <(IGNORE_FAILURE=1 time_commands "${start_cmds[@]}")
t+=("" "")
opj_cell="—" opj_ratio="—" jpg_cell="—" jpg_ratio="—"
k=1
if [ "$have_opj" = 1 ]; then
  opj_cell=$(cell "${t[$k]}" "$(peak_mib "opj_decompress -h")") opj_ratio=$(ratio "${t[0]%% *}" "${t[$k]%% *}")
  k=2
fi
if [ "$have_jpeg" = 1 ]; then
  jpg_cell=$(cell "${t[$k]}" "$(peak_mib "djpeg -version")") jpg_ratio=$(ratio "${t[0]%% *}" "${t[$k]%% *}")
fi
row "—" "start-up alone (\`--version\`; \`-h\`, \`-version\`)" "$(cell "${t[0]}" "$base_mib")" "$opj_cell" "$opj_ratio" "$jpg_cell" "$jpg_ratio"

echo "Medians of $runs runs: wall time (user + system CPU time), peak resident memory; ratio = other tool's wall time / ours (above 1: we are faster)."
echo
echo "| image | job | quorvel-convert | OpenJPEG (9/7, same ratio) | ratio | libjpeg-turbo (nearest size) | ratio |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
printf -- '- %s\n' "${mem_notes[@]}"
echo "- start-up peak: $base_mib MiB"
