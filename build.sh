#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run   install what is missing, build in release mode, start the program
#   ./build.sh test  install what is missing, build and run every test (ASan+UBSan),
#                    replay every fuzz corpus and crasher and fuzz each harness
#                    for a fixed number of runs from a fixed seed (the same
#                    commit gives the same answer everywhere), run the crafted
#                    hostile inputs against a release build within their budget
#   ./build.sh fuzz [SECONDS]  the longer campaign: every harness for SECONDS
#                    (default 600), one per core at a time, and a table of
#                    executions and coverage per harness
#   ./build.sh tsan  ThreadSanitizer (clang): the batch tests (two threads over
#                    every input family) and the two-thread codec tests
#   ./build.sh fuzz-check  only the test run's fixed-seed fuzz step
#   ./build.sh hostile  only the crafted hostile inputs
set -euo pipefail
cd "$(dirname "$0")"

JOBS=$(nproc)
PRODUCT_PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-image-formats-plugins libopenjp2-7-dev libgif-dev zlib1g-dev libgdk-pixbuf-2.0-dev help2man"
TEST_PACKAGES="libgdk-pixbuf2.0-bin python3-pil python3-numpy googletest libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev libtiff-tools libopenjp2-tools imagemagick netpbm clang libclang-rt-14-dev xvfb xauth xdotool desktop-file-utils appstream libxml2-utils libglib2.0-bin poppler-utils shared-mime-info groff-base time pybind11-dev python3-dev python3-dask python3-distributed python3-pytest"

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "== installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
}

sample_image() {
  if [ -f ../shared/fixtures/fp_545x622.pgm ]; then echo ../shared/fixtures/fp_545x622.pgm; else echo tests/data/fp_small.pgm; fi
}

run() {
  install_missing $PRODUCT_PACKAGES
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_BUILD_TESTS=OFF -DQUORVEL_BUILD_BENCH=OFF
  cmake --build build -j "$JOBS"
  if [ -x build/app/quorvel ]; then
    exec build/app/quorvel "$(sample_image)"
  else
    build/quorvel-convert info "$(sample_image)"
  fi
}

# The campaign: every harness for SECONDS with its dictionary and seed
# corpus, FUZZ_JOBS at a time (default: one per core, each on one core),
# then one table row per harness (executions, rate, coverage, corpus).
# New inputs stay in build-fuzz/found/NAME; crashes in build-fuzz/crash-*
# (copy each into fuzz/crashers/NAME once fixed).
build_fuzzers() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON
  cmake --build build-fuzz -j "$JOBS" --target fuzzers
}

fuzz_one() {
  local name=$1 seconds=$2
  local found="build-fuzz/found/$name" log="build-fuzz/$name.log"
  mkdir -p "$found"
  local dict=() seeds=("fuzz/corpus/$name")
  [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
  [ -d "fuzz/crashers/$name" ] && seeds+=("fuzz/crashers/$name")
  echo "== fuzzing $name for ${seconds}s"
  if ! "build-fuzz/fuzz/${name}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
      -print_final_stats=1 -artifact_prefix=build-fuzz/crash-"$name"- "${dict[@]}" "$found" "${seeds[@]}" 2>"$log"; then
    echo "== $name found a fault:" >&2
    grep -E "ERROR|SUMMARY|artifact" "$log" | head -n 5 >&2
    return 1
  fi
}

# A number from libFuzzer's final statistics in LOG, or "?" when it has none.
final_stat() { grep -Eo "^stat::$1: *[0-9]+" "$2" | grep -Eo "[0-9]+$" || echo "?"; }

FUZZ_JOBS="${FUZZ_JOBS:-$JOBS}"
run_fuzzers() {
  local seconds="${1:-600}"
  build_fuzzers
  local names=() failed=0 running=0 fuzzer name
  for fuzzer in build-fuzz/fuzz/*_fuzzer; do names+=("$(basename "$fuzzer" _fuzzer)"); done
  for name in "${names[@]}"; do
    if [ "$running" -ge "$FUZZ_JOBS" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
    fuzz_one "$name" "$seconds" &
    running=$((running + 1))
  done
  while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
  done
  echo "| harness | executions | exec/s | coverage (cov / ft) | corpus (files / bytes) | peak RSS MiB |"
  echo "|---|---:|---:|---|---|---:|"
  for name in "${names[@]}"; do
    local log="build-fuzz/$name.log" cov
    cov=$(grep -Eo "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[0-9]+[a-zA-Z]*" "$log" | tail -n 1 |
      sed -E 's#cov: ([0-9]+) ft: ([0-9]+) corp: (.*)#\1 / \2 | \3#' || true)
    echo "| $name | $(final_stat number_of_executed_units "$log") | $(final_stat average_exec_per_sec "$log")" \
      "| ${cov:-? | ?} | $(final_stat peak_rss_mb "$log") |"
  done
  return $failed
}

# The test run's fuzz step, the same on every machine: each harness first runs
# every file of its corpus and crashers (in name order, given as a list, so no
# folder's listing order enters), then mutates them for a fixed number of runs
# from a fixed seed. Nothing is timed (no total time, no corpus reload, a
# timeout far above any harness's slowest input), so a commit passes or fails
# here everywhere alike; finding new bugs is the campaign's job.
FUZZ_CHECK_RUNS=10000
run_fuzz_check() {
  build_fuzzers
  local failed=0
  for fuzzer in build-fuzz/fuzz/*_fuzzer; do
    local name work log
    name=$(basename "$fuzzer" _fuzzer)
    work="build-fuzz/check/$name"
    log="build-fuzz/check-$name.log"
    rm -rf "$work" && mkdir -p "$work/new"
    # Not every harness has crashers: list only the folders that exist (a
    # failing find would end the whole run here, silently, under pipefail).
    local dirs=()
    for d in "fuzz/corpus/$name" "fuzz/crashers/$name"; do [ -d "$d" ] && dirs+=("$d"); done
    find "${dirs[@]}" -type f | LC_ALL=C sort | paste -sd, > "$work/seeds"
    dict=()
    [ -f "fuzz/dict/$name.dict" ] && dict=(-dict="fuzz/dict/$name.dict")
    if "$fuzzer" -seed=1 -runs="$FUZZ_CHECK_RUNS" -seed_inputs=@"$work/seeds" -reload=0 -timeout=300 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/crash-" "${dict[@]}" "$work/new" 2>"$log"; then
      echo "== fuzz check $name: $(grep -Eo "cov: [0-9]+ ft: [0-9]+ corp: [0-9]+" "$log" | tail -n 1)"
    else
      failed=1
      echo "== fuzz check $name FAILED (input in $work, log $log)" >&2
      grep -E "ERROR|SUMMARY|artifact" "$log" | head -n 5 >&2
    fi
  done
  return $failed
}

# The crafted hostile inputs against a release converter at the default
# pixel limit: fails when one takes more than 2 s or 512 MiB, aborts, or
# fails with more than one line.
run_hostile_inputs() {
  [ -x build-release/quorvel-convert ] && [ -f build-release/gdk-pixbuf-loaders/libpixbufloader-wsq.so ] || {
    cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
    cmake --build build-release -j "$JOBS" --target quorvel-convert pixbufloader-wsq
  }
  python3 fuzz/hostile/make_inputs.py build-release/hostile_inputs
  python3 fuzz/hostile/run_inputs.py build-release/quorvel-convert build-release/hostile_inputs --seconds 2 --mib 512 --quiet
  # The same inputs as file-manager thumbnails: our thumbnailer, and GNOME's
  # own with our loader (a loaders cache and the MIME package of a private
  # data folder, as an installation registers them).
  python3 fuzz/hostile/run_inputs.py build-release/quorvel-convert build-release/hostile_inputs --seconds 2 --mib 512 --quiet --thumbnail
  local desk=build-release/hostile_desktop
  rm -rf "$desk" && mkdir -p "$desk/share/mime/packages"
  cp resources/desktop/com.brantel.Quorvel.xml "$desk/share/mime/packages/"
  update-mime-database "$desk/share/mime"
  /usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders \
    /usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/2.10.0/loaders/*.so \
    build-release/gdk-pixbuf-loaders/libpixbufloader-wsq.so > "$desk/loaders.cache"
  GDK_PIXBUF_MODULE_FILE="$desk/loaders.cache" XDG_DATA_HOME="$desk/none" XDG_DATA_DIRS="$desk/share:/usr/share" \
    python3 fuzz/hostile/run_inputs.py none build-release/hostile_inputs --seconds 2 --mib 512 --quiet \
    --pixbuf-thumbnailer --only-ext .wsq
}

# The threaded paths under ThreadSanitizer: the converter's batch (-j 2 over
# every input family, run as a child process: a report makes it exit 66) and
# the codec tests that run two threads. Only those targets are built.
run_tsan() {
  CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_TSAN=ON \
    -DQUORVEL_BUILD_GUI=OFF -DQUORVEL_BUILD_BENCH=OFF
  cmake --build build-tsan -j "$JOBS" --target quorvel-convert test_batch test_wsq_codec
  export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
  (cd build-tsan && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j 1 \
    -R '^(BatchCli\.|WsqCodec\.TwoImagesOnTwoThreads|WsqLibrary\.BufferFunctions)')
}

test_all() {
  install_missing $PRODUCT_PACKAGES $TEST_PACKAGES
  # Every test tool is installed above: a test that cannot find one fails.
  export CI="${CI:-1}"
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON
  cmake --build build-test -j "$JOBS"
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  (cd build-test && ctest --output-on-failure -j "$JOBS" | tee ctest.log)
  # A skipped test is a check that did not run: not a pass.
  if grep -qE '\*\*\*Skipped|\(Skipped\)' build-test/ctest.log; then
    echo "== tests were skipped (see build-test/ctest.log)" >&2
    exit 1
  fi
  run_fuzz_check
  # Release, as users get it: every target (viewer, tests, benchmarks) must
  # build without a single warning, and the encoders' output bytes must be the
  # ones recorded.
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVEL_WERROR=ON
  cmake --build build-release -j "$JOBS"
  (cd build-release && ctest --output-on-failure -R GoldenHashes)
  run_hostile_inputs
  run_tsan
}

case "${1:-}" in
  run) run ;;
  test) test_all ;;
  fuzz) install_missing $PRODUCT_PACKAGES $TEST_PACKAGES; run_fuzzers "${2:-600}" ;;
  fuzz-check) install_missing $PRODUCT_PACKAGES $TEST_PACKAGES; run_fuzz_check ;;
  hostile) install_missing $PRODUCT_PACKAGES $TEST_PACKAGES; run_hostile_inputs ;;
  tsan) install_missing $PRODUCT_PACKAGES $TEST_PACKAGES; run_tsan ;;
  *) echo "usage: $0 run|test|fuzz [SECONDS per harness, default 600]|fuzz-check|hostile|tsan" >&2; exit 2 ;;
esac
