/*
 * Times loading and saving the shared PGM fingerprints through the imaging library's file
 * functions. Both benchmarks take a fixture's index as argument and load that picture once before
 * the timed loop, so a missing file ends in a skip instead of a timed failure. Throughput counts
 * width times height, although the save is handed three bytes per pixel.
 */
#include <benchmark/benchmark.h>
#include <unistd.h>

#include "bench_fixtures.h"
#include "imaging/imaging.h"
#include "imaging/pnm/pnm.h"

namespace {

void BM_LoadPgm(benchmark::State& state) {
  const std::string path = benchfix::fixture_path(benchfix::kFingerprints[state.range(0)]);
  int32_t w = 0, h = 0;
  unsigned char* px = nullptr;
  if (load_image_file(path.c_str(), &w, &h, &px) != 1) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) {
    load_image_file(path.c_str(), &w, &h, &px);
    benchmark::DoNotOptimize(px);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h);
  state.SetLabel(benchfix::kFingerprints[state.range(0)]);
}
BENCHMARK(BM_LoadPgm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_SavePgm(benchmark::State& state) {
  const std::string path = benchfix::fixture_path(benchfix::kFingerprints[state.range(0)]);
  int32_t w = 0, h = 0;
  unsigned char* px = nullptr;
  if (load_image_file(path.c_str(), &w, &h, &px) != 1) {
    state.SkipWithError("fixture missing");
    return;
  }
  std::vector<uint8_t> planar(px, px + 3 * size_t(w) * h);
  char out[] = "/tmp/quorvel-bench-XXXXXX.pgm";
  // The 4 tells mkstemps that ".pgm" follows the X's it replaces. The descriptor is closed at once
  // because the save goes by file name.
  int fd = mkstemps(out, 4);
  close(fd);
  for (auto _ : state) benchmark::DoNotOptimize(save_image_file(out, kSavePgm, w, h, planar.data()));
  unlink(out);
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h);
  state.SetLabel(benchfix::kFingerprints[state.range(0)]);
}
BENCHMARK(BM_SavePgm)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
