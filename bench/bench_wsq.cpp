// WSQ codec speed on the shared fingerprints: the wavelet transform alone,
// and (further down) whole encodes and decodes.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_fixtures.h"
#include "imaging/pnm/pnm.h"
#include "imaging/wsq/transform.h"
#include "imaging/wsq/wsq.h"

namespace {

struct GreyFixture {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

// Width stays 0 when the file is missing or does not parse; the benchmarks test that before they
// time anything. Only the first plane of the reader's output is kept.
GreyFixture load_grey(const char* name) {
  GreyFixture g;
  const auto bytes = benchfix::read_fixture(name);
  std::vector<uint8_t> planar;
  int32_t w = 0, h = 0;
  if (bytes.empty() || pnm_read_pgm(bytes.data(), static_cast<int32_t>(bytes.size()), planar, &w, &h) != 1) return g;
  g.width = w;
  g.height = h;
  g.pixels.assign(planar.begin(), planar.begin() + static_cast<std::ptrdiff_t>(w) * h);
  return g;
}

// Derives the reconstruction filters from the analysis pair by swapping their roles and
// alternating signs: the low-pass takes the analysis high-pass taps with signs -, +, -, ..., the
// high-pass takes the analysis low-pass taps with +, -, +, .... The sizes set below have to agree
// with the number of taps pushed.
wsq::transform_table synthesis_filters() {
  wsq::transform_table t;
  for (int i = 0; i < wsq::kHighpassTaps; ++i) t.lofilt.push_back((i % 2 ? 1.0f : -1.0f) * wsq::kAnalysisHighpass[i]);
  for (int i = 0; i < wsq::kLowpassTaps; ++i) t.hifilt.push_back((i % 2 ? -1.0f : 1.0f) * wsq::kAnalysisLowpass[i]);
  t.losize = 7;
  t.hisize = 9;
  t.lodef = t.hidef = true;
  return t;
}

void BM_WsqTransform(benchmark::State& state) {
  const char* name = benchfix::kFingerprints[state.range(0)];
  const GreyFixture g = load_grey(name);
  if (g.width == 0) {
    state.SkipWithError("fixture missing");
    return;
  }
  std::vector<float> f(g.pixels.size());
  float shift, scale;
  wsq::wavelet_nodes w;
  wsq::subband_rects q;
  // The tables follow from the picture's size alone, so they are built once, outside the timed
  // loop.
  wsq::build_subband_tables(w, q, g.width, g.height);
  const auto dtt = synthesis_filters();
  for (auto _ : state) {
    // Both transform steps work in place on f, so each iteration has to refill it from the pixels.
    // The conversion is therefore part of the measured time.
    wsq::conv_img_2_flt(f.data(), &shift, &scale, g.pixels.data(), static_cast<int>(f.size()));
    wsq::wsq_decompose(f.data(), g.width, g.height, w, wsq::kAnalysisHighpass, 7, wsq::kAnalysisLowpass, 9);
    wsq::wsq_reconstruct(f.data(), g.width, g.height, w, dtt);
    benchmark::DoNotOptimize(f.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{g.width} * g.height);
  state.SetLabel(name);
}
// Runs on the two smaller fingerprints; encode and decode below also take the third.
BENCHMARK(BM_WsqTransform)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

void BM_WsqEncode(benchmark::State& state) {
  const char* name = benchfix::kFingerprints[state.range(0)];
  const GreyFixture g = load_grey(name);
  if (g.width == 0) {
    state.SkipWithError("fixture missing");
    return;
  }
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    // 0.75 and 500 are the same bit rate and resolution the properties dialog falls back to.
    if (wsq::wsq_encode_1(stream, 0.75f, g.pixels.data(), g.width, g.height, 8, 500, nullptr) != 0) {
      state.SkipWithError("encode failed");
      return;
    }
    benchmark::DoNotOptimize(stream.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{g.width} * g.height);
  // Size of the last stream, so that a change in output size shows up beside a change in time.
  state.counters["bytes"] = static_cast<double>(stream.size());
  state.SetLabel(name);
}
BENCHMARK(BM_WsqEncode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_WsqDecode(benchmark::State& state) {
  const char* name = benchfix::kFingerprints[state.range(0)];
  const GreyFixture g = load_grey(name);
  if (g.width == 0) {
    state.SkipWithError("fixture missing");
    return;
  }
  std::vector<uint8_t> stream;
  // The stream to decode comes from this library's own encoder, made once and left out of the
  // timing.
  if (wsq::wsq_encode_1(stream, 0.75f, g.pixels.data(), g.width, g.height, 8, 500, nullptr) != 0) {
    state.SkipWithError("encode failed");
    return;
  }
  for (auto _ : state) {
    // Declared inside the loop so that every decode starts from an empty image; its allocation and
    // release are timed too.
    wsq::decoded_image image;
    if (wsq::wsq_decode_mem(image, stream.data(), stream.size()) != 0) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(image.pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * int64_t{g.width} * g.height);
  state.SetLabel(name);
}
BENCHMARK(BM_WsqDecode)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
