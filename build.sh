#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./build.sh run   install what is missing, build in release mode, start the program
#   ./build.sh test  install what is missing, build and run every test (ASan+UBSan),
#                    replay and briefly run every fuzz harness
set -euo pipefail
cd "$(dirname "$0")"

JOBS=$(nproc)
PRODUCT_PACKAGES="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-image-formats-plugins libopenjp2-7-dev libgif-dev help2man"
TEST_PACKAGES="googletest libgtest-dev libgmock-dev libbenchmark-dev libtiff-dev libtiff-tools libopenjp2-tools imagemagick netpbm clang libclang-rt-14-dev xvfb xauth desktop-file-utils appstream libxml2-utils libglib2.0-bin shared-mime-info groff-base"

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

run_fuzzers() {
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_FUZZ=ON
  cmake --build build-fuzz -j "$JOBS"
  local seconds="${QUORVEL_FUZZ_SECONDS:-20}"
  for fuzzer in build-fuzz/fuzz/*_fuzzer; do
    local name corpus work
    name=$(basename "$fuzzer" _fuzzer)
    corpus="fuzz/corpus/$name"
    work=$(mktemp -d)
    echo "== fuzzing $name for ${seconds}s"
    dict=()
    [ -f "fuzz/$name.dict" ] && dict=(-dict="fuzz/$name.dict")
    "$fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=0 -artifact_prefix=build-fuzz/ \
      "${dict[@]}" "$work" "$corpus" 2>&1 | tail -n 3
    rm -rf "$work"
  done
}

test_all() {
  install_missing $PRODUCT_PACKAGES $TEST_PACKAGES
  cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVEL_SANITIZE=ON
  cmake --build build-test -j "$JOBS"
  export QT_QPA_PLATFORM=offscreen
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  (cd build-test && ctest --output-on-failure -j "$JOBS")
  run_fuzzers
}

case "${1:-}" in
  run) run ;;
  test) test_all ;;
  *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
