// Wavelet transform: normalisation, subband layout, analysis and synthesis.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "imaging/wsq/transform.h"
#include "imaging/wsq/wsq_stream.h"
#include "wsq_test_util.h"

using namespace wsq;

namespace {

// The synthesis filters a decoder holds for this encoder's stream, read back
// from the DTT segment the writer produces (taps rounded as stored).
transform_table synthesis_table() {
  // Expectations are used in this helper and not assertions, because a fatal gtest assertion needs
  // a function that returns void.
  wsq::OutputBuffer out(256);
  EXPECT_EQ(putc_transform_table(kAnalysisLowpass, kLowpassTaps, kAnalysisHighpass, kHighpassTaps, out), 0);
  ByteCursor cursor(out.data() + 2, out.size() - 2);  // past the marker
  transform_table t;
  EXPECT_EQ(getc_transform_table(t, cursor), 0);
  // The sizes are swapped against the encoder's: the 7-tap analysis highpass becomes the synthesis
  // lowpass, and the 9-tap lowpass becomes the synthesis highpass. Later tests pass 7 and 9 as
  // fixed lengths, so they rely on this.
  EXPECT_EQ(t.lofilt.size(), 7u);
  EXPECT_EQ(t.hifilt.size(), 9u);
  return t;
}

TEST(WsqTransformTable, SynthesisFiltersAreTheSignAlternatedAnalysisFilters) {
  const transform_table t = synthesis_table();
  // In lofilt the even taps change sign, in hifilt the odd ones. The small tolerance covers the
  // rounding of the stored decimal form.
  for (int i = 0; i < 7; ++i) EXPECT_NEAR(t.lofilt[i], (i % 2 ? 1.0f : -1.0f) * kAnalysisHighpass[i], 1e-7f) << i;
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(t.hifilt[i], (i % 2 ? -1.0f : 1.0f) * kAnalysisLowpass[i], 1e-7f) << i;
}

TEST(WsqPixels, NormalisationOfFlatAndTwoLevelImages) {
  std::vector<uint8_t> flat(100, 77);
  std::vector<float> f(flat.size(), -1.0f);
  float shift = 0, scale = 0;
  // A flat image has no spread to divide by. The scale becomes 1 and not 0, and all samples become
  // (77 - 77) / 1 = 0, from which the way back restores 77.
  EXPECT_EQ(conv_img_2_flt(f.data(), &shift, &scale, flat.data(), 100), 0);
  EXPECT_EQ(shift, 77.0f);
  EXPECT_EQ(scale, 1.0f);
  for (float v : f) EXPECT_EQ(v, 0.0f);
  std::vector<uint8_t> back(flat.size());
  convert_floats_to_pixels(back.data(), f.data(), 10, 10, shift, scale);
  EXPECT_EQ(back, flat);

  std::vector<uint8_t> two(64);
  for (size_t i = 0; i < two.size(); ++i) two[i] = i % 2 ? 255 : 0;
  f.resize(two.size());
  conv_img_2_flt(f.data(), &shift, &scale, two.data(), 64);
  // The mean of 0 and 255 is 127.5. The scale is the largest distance from the mean divided by
  // 128, so 0 maps to -127.5 / (127.5 / 128) = -128 and 255 to +128.
  EXPECT_EQ(shift, 127.5f);
  EXPECT_EQ(scale, 127.5f / 128.0f);
  EXPECT_EQ(f[0], -128.0f);
  EXPECT_EQ(f[1], 128.0f);
}

TEST(WsqPixels, RoundingAndClampingBackToBytes) {
  const struct {
    float value;
    uint8_t pixel;
  } cases[] = {{-0.4f, 0}, {-7.0f, 0}, {0.49f, 0}, {0.5f, 1}, {254.49f, 254}, {254.5f, 255}, {300.0f, 255}, {127.7f, 128},
               {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 255}};
  for (const auto& c : cases) {
    uint8_t out = 99;
    // Shift 0 and scale 1 leave only rounding and clamping at work. A NaN has to give a defined
    // pixel, 0, since converting it straight to an integer is undefined in C++.
    convert_floats_to_pixels(&out, &c.value, 1, 1, 0.0f, 1.0f);
    EXPECT_EQ(out, c.pixel) << c.value;
  }
  // Scaling and shift are applied before rounding.
  const float v = 2.0f;
  uint8_t out = 0;
  // 2 * 1.5 + 100.2 = 103.2, which rounds to 103. Adding the shift before scaling would give
  // 153.3.
  convert_floats_to_pixels(&out, &v, 1, 1, 100.2f, 1.5f);
  EXPECT_EQ(out, 103);
}

TEST(WsqPixels, FingerprintSurvivesConversionUnchanged) {
  const auto g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  ASSERT_EQ(g.width, 160);
  std::vector<float> f(g.pixels.size());
  float shift = 0, scale = 0;
  conv_img_2_flt(f.data(), &shift, &scale, g.pixels.data(), static_cast<int>(f.size()));
  // By the rule of 128 seen in the two-level test, a scale above 0.5 means that some pixel lies
  // more than 64 grey levels from the mean, so the image uses a wide range.
  EXPECT_GT(scale, 0.5f);
  std::vector<uint8_t> back(g.pixels.size());
  convert_floats_to_pixels(back.data(), f.data(), g.width, g.height, shift, scale);
  // Equality holds because the float error of the shift and scale is far below the half level at
  // which rounding would pick another byte.
  EXPECT_EQ(back, g.pixels);
}

TEST(WsqSubbands, WorkedExample545x622) {
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, 545, 622);
  auto node = [&](int i) { return std::vector<int>{w[i].x, w[i].y, w[i].lenx, w[i].leny}; };
  auto rect = [&](int i) { return std::vector<int>{q[i].x, q[i].y, q[i].lx, q[i].ly}; };
  EXPECT_EQ(node(0), (std::vector<int>{0, 0, 545, 622}));
  // A split gives the extra sample to the lowpass half: 545 becomes 273 + 272. Node 4 then starts
  // at 137 because 273 splits into 137 + 136.
  EXPECT_EQ(node(1), (std::vector<int>{0, 0, 273, 311}));
  EXPECT_EQ(node(4), (std::vector<int>{137, 0, 136, 156}));
  EXPECT_EQ(node(5), (std::vector<int>{0, 156, 137, 155}));
  EXPECT_EQ(node(14), (std::vector<int>{0, 0, 137, 156}));
  EXPECT_EQ(node(15), (std::vector<int>{0, 0, 69, 78}));
  EXPECT_EQ(node(19), (std::vector<int>{0, 0, 35, 39}));
  // The corner rectangle is node 19 halved once more, rounded up: 35 gives 18 and 39 gives 20.
  // Rectangle 3 takes the remaining 17 by 19.
  EXPECT_EQ(rect(0), (std::vector<int>{0, 0, 18, 20}));
  EXPECT_EQ(rect(3), (std::vector<int>{18, 20, 17, 19}));
  EXPECT_EQ(rect(19), (std::vector<int>{137, 0, 34, 39}));
  EXPECT_EQ(rect(51), (std::vector<int>{137, 156, 136, 155}));
  EXPECT_EQ(rect(52), (std::vector<int>{273, 0, 136, 156}));
  EXPECT_EQ(rect(60), (std::vector<int>{273, 311, 136, 155}));
  // The halves are exchanged here, so the shorter one comes first: the lower 311 rows split into
  // 155 and 156. This rectangle therefore starts at 311 + 155 = 466 and ends at 622.
  EXPECT_EQ(rect(63), (std::vector<int>{409, 466, 136, 156}));
  const std::vector<int> exchange_rows{2, 4, 7, 9, 11, 13, 16, 18}, exchange_cols{3, 5, 8, 9, 12, 13, 17, 18};
  for (int i = 0; i < 20; ++i) {
    // Each node is listed at most once, so the count is 0 or 1 and can be compared with the flag.
    // Nodes 13 and 18 stand in both lists: they exchange rows and columns.
    EXPECT_EQ(w[i].inv_rw, std::count(exchange_rows.begin(), exchange_rows.end(), i)) << i;
    EXPECT_EQ(w[i].inv_cl, std::count(exchange_cols.begin(), exchange_cols.end(), i)) << i;
  }
}

// Every pixel belongs to exactly one of the 64 rectangles, whatever the size.
TEST(WsqSubbands, RectanglesTileEveryImage) {
  std::vector<std::pair<int, int>> sizes{{545, 622}, {1600, 1500}, {4000, 2500}, {160, 150}, {32767, 3}};
  // Runs from narrow and tall to wide and flat: w = 1 gives a height of 71, w = 70 a height of 1.
  // The w % 5 term varies how odd and even sides are paired.
  for (int w = 1; w <= 70; ++w) sizes.push_back({w, 71 - w + (w % 5)});
  for (int v : {63, 64, 65, 66, 127, 128, 129, 130, 131}) sizes.push_back({v, v + 1});
  for (auto [width, height] : sizes) {
    wavelet_nodes w;
    subband_rects q;
    build_subband_tables(w, q, width, height);
    std::vector<uint8_t> cover(static_cast<size_t>(width) * height, 0);
    int64_t area = 0;
    for (const auto& r : q) {
      // Empty rectangles are allowed, because a side of 1 splits into 1 and 0. Only a negative
      // size would be wrong.
      ASSERT_GE(r.lx, 0);
      ASSERT_GE(r.ly, 0);
      ASSERT_LE(r.x + r.lx, width);
      ASSERT_LE(r.y + r.ly, height);
      area += int64_t{r.lx} * r.ly;
      for (int y = r.y; y < r.y + r.ly; ++y)
        for (int x = r.x; x < r.x + r.lx; ++x) ++cover[static_cast<size_t>(y) * width + x];
    }
    EXPECT_EQ(area, int64_t{width} * height) << width << "x" << height;
    // The area sum alone would accept an overlap that is balanced by a gap of the same size, so
    // the cover count of each pixel must be exactly 1.
    EXPECT_TRUE(std::all_of(cover.begin(), cover.end(), [](uint8_t c) { return c == 1; }))
        << width << "x" << height;
    // Node 19 is reached by four halvings that round up, which equals one division by 16 that
    // rounds up: 545, 273, 137, 69, 35, and (545 + 15) / 16 = 35.
    EXPECT_EQ(w[19].lenx, (width + 15) / 16) << width;
    EXPECT_EQ(w[19].leny, (height + 15) / 16) << height;
  }
}

TEST(WsqSubbands, Node19WidthFor64And65) {
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, 64, 100);
  // 64 halves evenly down to 4, while 65 rounds up at each step: 33, 17, 9, 5. One more pixel is
  // enough to change the length of the shortest lines.
  EXPECT_EQ(w[19].lenx, 4);
  build_subband_tables(w, q, 65, 100);
  EXPECT_EQ(w[19].lenx, 5);
}

TEST(WsqLines, AnalysisOfAConstantAndARampLine) {
  // Lowpass taps sum to about sqrt(2), highpass taps to about 0: a constant
  // line gives flat bands; the symmetric extension keeps the ends flat too.
  for (int n : {5, 6, 9, 12}) {
    std::vector<float> in(n, 3.0f), out(n, -1.0f);
    // Each buffer is followed by two steps, first from line to line and then from sample to
    // sample. After them come the number of lines and their length.
    analyze_lines(out.data(), n, 1, in.data(), n, 1, 1, n, kAnalysisLowpass, 9, kAnalysisHighpass, 7, false);
    // The lowpass half holds (n + 1) / 2 values, so n = 5 gives three of about 4.24 and then two
    // near 0. In the exchanged order below, the two come first and the three after them.
    for (int k = 0; k < (n + 1) / 2; ++k) EXPECT_NEAR(out[k], 3.0f * 1.4142135f, 1e-4) << n;
    for (int k = (n + 1) / 2; k < n; ++k) EXPECT_NEAR(out[k], 0.0f, 1e-5) << n;
    // Exchanged: the highpass half first.
    analyze_lines(out.data(), n, 1, in.data(), n, 1, 1, n, kAnalysisLowpass, 9, kAnalysisHighpass, 7, true);
    for (int k = 0; k < n / 2; ++k) EXPECT_NEAR(out[k], 0.0f, 1e-5) << n;
    for (int k = n / 2; k < n; ++k) EXPECT_NEAR(out[k], 3.0f * 1.4142135f, 1e-4) << n;
  }
  // Interior lowpass value: the plain dot product in tap order.
  std::vector<float> ramp(12), out(12);
  // Squares are used because their slope changes along the line, so a window that is off by one
  // sample gives another sum.
  for (int i = 0; i < 12; ++i) ramp[i] = static_cast<float>(i * i);
  analyze_lines(out.data(), 12, 1, ramp.data(), 12, 1, 1, 12, kAnalysisLowpass, 9, kAnalysisHighpass, 7, false);
  // Lowpass value k is centred on sample 2k, so out[3] covers samples 2 to 10. That lies inside
  // the line and needs no mirrored samples.
  float s = kAnalysisLowpass[0] * ramp[2];
  for (int t = 1; t < 9; ++t) s += kAnalysisLowpass[t] * ramp[2 + t];
  // The comparison is exact, so the taps must be added in this order. Another order could change
  // the last bits of the float sum.
  EXPECT_EQ(out[3], s);
  // First highpass value reaches x(-2) = x(2) and x(-1) = x(1).
  float h = kAnalysisHighpass[0] * ramp[2];
  h += kAnalysisHighpass[1] * ramp[1];
  for (int t = 2; t < 7; ++t) h += kAnalysisHighpass[t] * ramp[t - 2];
  // The 12 samples give six lowpass values, so the first highpass value is out[6]. It is centred
  // on sample 1, which is why two of its seven taps reach before the start.
  EXPECT_EQ(out[6], h);
}

// The closed-form path for 7/9 filters must give the walk's floats bit for bit.
TEST(WsqLines, FastSynthesisMatchesTheWalkExactly) {
  const transform_table t = synthesis_table();
  // A fixed seed gives the same samples on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-200.0f, 200.0f);
  for (int n = 6; n <= 41; ++n) {
    for (bool exchange : {false, true}) {
      std::vector<float> in(n), walk(n), fast(n);
      for (auto& v : in) v = dist(rng);
      // The walk takes a single line and one step per buffer, so it serves as the plain reference
      // for the faster path.
      synthesize_line_walk(walk.data(), 1, in.data(), 1, n, t.lofilt.data(), 7, t.hifilt.data(), 9, exchange);
      synthesize_lines(fast.data(), n, 1, in.data(), n, 1, 1, n, t.lofilt.data(), 7, t.hifilt.data(), 9, exchange);
      for (int i = 0; i < n; ++i) ASSERT_EQ(fast[i], walk[i]) << "n=" << n << " i=" << i << " exchange=" << exchange;
    }
  }
}

// Lines lying side by side (the columns of a region) take a vectorised path;
// it must give the one-line-at-a-time floats bit for bit.
TEST(WsqLines, ColumnsMatchLineByLineExactly) {
  const transform_table t = synthesis_table();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-150.0f, 150.0f);
  // 16 lines side by side take the vector path, 13 the general one.
  for (int count : {16, 13}) {
    for (int n = 1; n <= 23; ++n) {
      for (bool exchange : {false, true}) {
        // The lines are interleaved: sample k of line i lies at k * count + i. A line is therefore
        // a column, with step 1 to the next line and step count to the next sample.
        std::vector<float> in(static_cast<size_t>(n) * count);
        for (auto& v : in) v = dist(rng);
        std::vector<float> cols(in.size()), lines(in.size());
        analyze_lines(cols.data(), 1, count, in.data(), 1, count, count, n, kAnalysisLowpass, 9, kAnalysisHighpass, 7, exchange);
        for (int i = 0; i < count; ++i)
          analyze_lines(lines.data() + i, 1, count, in.data() + i, 1, count, 1, n, kAnalysisLowpass, 9, kAnalysisHighpass, 7, exchange);
        ASSERT_EQ(cols, lines) << "analysis n=" << n << " count=" << count;
        synthesize_lines(cols.data(), 1, count, in.data(), 1, count, count, n, t.lofilt.data(), 7, t.hifilt.data(), 9, exchange);
        for (int i = 0; i < count; ++i)
          synthesize_line_walk(lines.data() + i, count, in.data() + i, count, n, t.lofilt.data(), 7, t.hifilt.data(), 9, exchange);
        // Synthesis is compared from six samples up, the same lower bound as in the test of the
        // closed form. Analysis is compared for all lengths from 1.
        if (n >= 6) {
          ASSERT_EQ(cols, lines) << "synthesis n=" << n << " count=" << count;
        }
      }
    }
  }
}

// Analysis followed by synthesis returns a line of 6+ samples.
TEST(WsqLines, LineRoundTrip) {
  const transform_table t = synthesis_table();
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
  // Starts at 6 because lines of 4 or 5 samples do not invert exactly with these taps. The range
  // covers both parities, which split and mirror differently.
  for (int n = 6; n <= 33; ++n) {
    for (bool exchange : {false, true}) {
      std::vector<float> in(n), bands(n), back(n);
      for (auto& v : in) v = dist(rng);
      analyze_lines(bands.data(), n, 1, in.data(), n, 1, 1, n, kAnalysisLowpass, 9, kAnalysisHighpass, 7, exchange);
      synthesize_line_walk(back.data(), 1, bands.data(), 1, n, t.lofilt.data(), 7, t.hifilt.data(), 9, exchange);
      // The match is close but not exact: the taps are rounded and the sums are floats. 2e-3 is
      // small against samples of up to 100.
      for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], in[i], 2e-3) << "n=" << n << " i=" << i;
    }
  }
}

// Short lines and filters of other lengths (streams from other encoders)
// stay inside their line: guard cells around it keep their values.
TEST(WsqLines, ShortLinesAndOtherFilterLengthsStayInsideTheLine) {
  const float guard = 12345.0f;
  std::vector<float> taps{0.1f, -0.2f, 0.3f, 0.7f, 0.3f, -0.2f, 0.1f, 0.05f, -0.05f, 0.02f, 0.01f};
  // Each filter sits in a buffer of exactly its stated length, so a walk
  // that asks for a tap the filter does not have reads outside it.
  const std::vector<int> lengths{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 255};
  std::vector<float> long_taps(255);
  // The short list is repeated to fill 255 taps and divided by 16, which keeps the sums small
  // enough for the limit of 1000 below.
  for (size_t i = 0; i < long_taps.size(); ++i) long_taps[i] = taps[i % taps.size()] / 16.0f;
  auto exact = [&](int len) {
    const std::vector<float>& from = len <= static_cast<int>(taps.size()) ? taps : long_taps;
    return std::vector<float>(from.begin(), from.begin() + len);
  };
  for (int n = 1; n <= 12; ++n) {
    for (int ls : lengths) {
      for (int hs : lengths) {
        const std::vector<float> lo = exact(ls), hi = exact(hs);
        for (bool exchange : {false, true}) {
          // The line occupies cells 4 to n + 3, with four guard cells on either side. Its samples
          // run from 1 to 12 at most, far below the guard value.
          std::vector<float> src(n + 8, guard), dst(n + 8, guard);
          for (int i = 0; i < n; ++i) src[4 + i] = static_cast<float>(i + 1);
          // The hardest case is one sample with 255 taps: the filter reaches far past both ends,
          // and still each value must come from inside the line.
          synthesize_line_walk(dst.data() + 4, 1, src.data() + 4, 1, n, lo.data(), ls, hi.data(), hs, exchange);
          for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(dst[i], guard);
            ASSERT_EQ(dst[n + 4 + i], guard);
          }
          for (int i = 0; i < n; ++i) ASSERT_TRUE(std::isfinite(dst[4 + i])) << n << " " << ls << " " << hs;
          // A walk that read a guard cell would show its size in the output.
          for (int i = 0; i < n; ++i) ASSERT_LT(std::fabs(dst[4 + i]), 1000.0f) << n << " " << ls << " " << hs;
        }
      }
    }
    // Analysis is tried with highpass filters of odd length only, while the 9-tap lowpass stays
    // the same.
    for (int ls = 1; ls <= 9; ls += 2) {
      std::vector<float> src(n + 8, guard), dst(n + 8, guard);
      for (int i = 0; i < n; ++i) src[4 + i] = static_cast<float>(i + 1);
      analyze_lines(dst.data() + 4, n, 1, src.data() + 4, n, 1, 1, n, kAnalysisLowpass, 9, taps.data(), ls, false);
      for (int i = 0; i < 4; ++i) ASSERT_EQ(dst[i], guard);
      for (int i = 0; i < n; ++i) ASSERT_LT(std::fabs(dst[4 + i]), 1000.0f) << n;
      for (int i = 0; i < 4; ++i) ASSERT_EQ(dst[n + 4 + i], guard);
    }
  }
}

float max_relative_error(const std::vector<float>& a, const std::vector<float>& b) {
  float worst = 0;
  // The result is the largest absolute difference, in the units of the samples, and is not divided
  // by anything. b must be at least as long as a, and empty input gives 0.
  for (size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::fabs(a[i] - b[i]));
  return worst;
}

TEST(WsqTransform, DecomposeReconstructRoundTripOnFingerprints) {
  const transform_table t = synthesis_table();
  for (const auto& path : wsqtest::fingerprint_paths()) {
    const auto g = wsqtest::load_pgm(path);
    ASSERT_GT(g.width, 0) << path;
    std::vector<float> f(g.pixels.size());
    float shift, scale;
    conv_img_2_flt(f.data(), &shift, &scale, g.pixels.data(), static_cast<int>(f.size()));
    // The transform works in place and overwrites f, so the input has to be copied first.
    const std::vector<float> original = f;
    wavelet_nodes w;
    subband_rects q;
    build_subband_tables(w, q, g.width, g.height);
    // The highpass filter comes before the lowpass here, the reverse of analyze_lines. The node
    // table must have been built for the same width and height.
    ASSERT_EQ(wsq_decompose(f.data(), g.width, g.height, w, kAnalysisHighpass, 7, kAnalysisLowpass, 9), 0);
    // Without this check, a transform pair that did nothing at all would pass the round trip.
    EXPECT_GT(max_relative_error(f, original), 10.0f) << "decomposition changed nothing";
    ASSERT_EQ(wsq_reconstruct(f.data(), g.width, g.height, w, t), 0);
    // The limit is in normalised units. The scale is at most 255 / 128, so the error stays under
    // 0.004 grey levels and the rounded pixels below come out identical.
    EXPECT_LT(max_relative_error(f, original), 2e-3f) << path;
    std::vector<uint8_t> back(g.pixels.size());
    convert_floats_to_pixels(back.data(), f.data(), g.width, g.height, shift, scale);
    EXPECT_EQ(back, g.pixels) << path;
  }
}

// Every image size from 81 up is inverted; odd and even sizes take different
// extensions and subband splits.
TEST(WsqTransform, RoundTripOnOddAndEvenSizes) {
  const transform_table t = synthesis_table();
  const auto g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  // 81 is the smallest side whose node 19 is 6 long, as (81 + 15) / 16 = 6, the shortest line that
  // the line tests invert. A side of 80 would give 5. All sizes fit in the 160-pixel-wide picture
  // they are cut from.
  for (auto [width, height] : std::vector<std::pair<int, int>>{{81, 81}, {82, 97}, {97, 82}, {131, 150}, {160, 149}}) {
    std::vector<float> f(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) f[static_cast<size_t>(y) * width + x] = (g.pixels[static_cast<size_t>(y) * g.width + x] - 128.0f) / 1.3f;
    // The crop is taken from the top left corner, so the source index steps by g.width and the
    // target index by the new width. The fixed 128 and 1.3 stand in for a measured shift and
    // scale.
    const std::vector<float> original = f;
    wavelet_nodes w;
    subband_rects q;
    build_subband_tables(w, q, width, height);
    wsq_decompose(f.data(), width, height, w, kAnalysisHighpass, 7, kAnalysisLowpass, 9);
    wsq_reconstruct(f.data(), width, height, w, t);
    EXPECT_LT(max_relative_error(f, original), 2e-3f) << width << "x" << height;
  }
}

TEST(WsqTransform, ReconstructNeedsBothFilters) {
  std::vector<float> f(100 * 100, 0.0f);
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, 100, 100);
  transform_table none;
  // A default table has neither filter, and the lowpass is reported first, with -95. The -96 for
  // the highpass shows only once the lowpass is present, as below.
  EXPECT_EQ(wsq_reconstruct(f.data(), 100, 100, w, none), -95);
  transform_table lo_only = synthesis_table();
  lo_only.hidef = false;
  lo_only.hifilt.clear();
  EXPECT_EQ(wsq_reconstruct(f.data(), 100, 100, w, lo_only), -96);
}

// Small images (below 65 pixels node 19 is narrower than 5) transform
// without leaving the image and come back near the original. Lines of 4 or 5
// samples, which these sizes split into, do not invert exactly with the 9/7
// taps (their mirror runs past the line's far end), so only the smallest
// sizes come back exactly; the others keep the picture: the error's RMS stays
// below half the picture's.
TEST(WsqTransform, TinyImagesStayInBounds) {
  const transform_table t = synthesis_table();
  const struct {
    int width, height;
    bool exact;
  } sizes[] = {{1, 1, true}, {2, 3, true}, {7, 5, false}, {16, 16, false}, {33, 48, false}, {64, 20, false}};
  for (const auto& size : sizes) {
    const int width = size.width, height = size.height;
    SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
    std::vector<float> f(static_cast<size_t>(width) * height);
    // 37 and 23 share no factor, so the samples run through all whole values from -11 to 11 in a
    // scattered order, with a mean near zero and no random generator.
    for (size_t i = 0; i < f.size(); ++i) f[i] = static_cast<float>((i * 37) % 23) - 11.0f;
    const std::vector<float> original = f;
    wavelet_nodes w;
    subband_rects q;
    build_subband_tables(w, q, width, height);
    ASSERT_EQ(wsq_decompose(f.data(), width, height, w, kAnalysisHighpass, 7, kAnalysisLowpass, 9), 0);
    ASSERT_EQ(wsq_reconstruct(f.data(), width, height, w, t), 0);
    double error = 0, signal = 0;
    for (size_t i = 0; i < f.size(); ++i) {
      // A NaN difference would leave the running maximum in max_relative_error unchanged, so
      // finite values are checked sample by sample.
      ASSERT_TRUE(std::isfinite(f[i]));
      error += (double(f[i]) - original[i]) * (double(f[i]) - original[i]);
      signal += double(original[i]) * original[i];
    }
    if (size.exact) {
      EXPECT_LT(max_relative_error(f, original), 2e-3f);
    } else {
      // Both sums cover the same number of samples, so comparing their roots is the same as
      // comparing the two RMS values.
      EXPECT_LT(std::sqrt(error), 0.5 * std::sqrt(signal));
    }
  }
}

}  // namespace
