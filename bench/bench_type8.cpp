// Group 4 encode and decode of the fingerprints thresholded to bilevel, and
// of a checkerboard (the worst case: a change at every pixel).
#include <benchmark/benchmark.h>

#include "bench_fixtures.h"
#include "imaging/pnm/pnm.h"
#include "imaging/type8/type8.h"

namespace {

// One byte per pixel, row after row without padding. Empty pixels are how load() reports a fixture
// it could not read.
struct Bilevel {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> pixels;
};

// Index 3 is the generated checkerboard, which needs no file; 0 to 2 pick a fingerprint. Pixel
// (0,0) is 255 and both (1,0) and (0,1) are 0, so neighbours differ along rows and columns.
Bilevel load(int64_t index) {
  Bilevel b;
  if (index == 3) {
    b.w = 1600;
    b.h = 1500;
    b.pixels.resize(size_t(b.w) * b.h);
    for (int32_t y = 0; y < b.h; ++y)
      for (int32_t x = 0; x < b.w; ++x) b.pixels[size_t(y) * b.w + x] = ((x + y) & 1) ? 0 : 255;
    return b;
  }
  const std::vector<uint8_t> file = benchfix::read_fixture(benchfix::kFingerprints[index]);
  std::vector<uint8_t> planar;
  if (pnm_read_pgm(file.data(), int32_t(file.size()), planar, &b.w, &b.h) != 1) return {};
  // The reader delivers planes one after another; the first w * h bytes are one whole plane,
  // enough for a grey picture.
  b.pixels.assign(planar.begin(), planar.begin() + int64_t{b.w} * b.h);
  return b;
}

const char* label(int64_t index) { return index == 3 ? "checkerboard 1600x1500" : benchfix::kFingerprints[index]; }

void BM_Group4Encode(benchmark::State& state) {
  const Bilevel b = load(state.range(0));
  if (b.pixels.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  std::vector<uint8_t> code;
  for (auto _ : state) benchmark::DoNotOptimize(type8_encode_fax(b.pixels.data(), b.w, b.h, code));
  state.SetBytesProcessed(state.iterations() * int64_t{b.w} * b.h);
  // The buffer still holds the last iteration's result, so its size can stand beside the speed.
  state.SetLabel(std::string(label(state.range(0))) + ", " + std::to_string(code.size()) + " code bytes");
}
BENCHMARK(BM_Group4Encode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_Group4Decode(benchmark::State& state) {
  const Bilevel b = load(state.range(0));
  if (b.pixels.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  std::vector<uint8_t> code, pixels;
  // Encoded once, outside the timed loop. Width and height are passed to the decoder beside the
  // code.
  type8_encode_fax(b.pixels.data(), b.w, b.h, code);
  for (auto _ : state)
    benchmark::DoNotOptimize(type8_decode_fax(code.data(), int32_t(code.size()), b.w, b.h, pixels));
  state.SetBytesProcessed(state.iterations() * int64_t{b.w} * b.h);
  state.SetLabel(label(state.range(0)));
}
BENCHMARK(BM_Group4Decode)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
