// Subband variances, bit allocation, quantizer and dequantizer.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "imaging/wsq/quantize.h"
#include "imaging/wsq/transform.h"
#include "wsq_test_util.h"

using namespace wsq;

namespace {

TEST(WsqQuantizer, BinAndZeroBinNumbers) {
  const struct {
    float c;
    int v;
  } cases[] = {{1.2f, 0}, {-1.2f, 0}, {0.0f, 0}, {1.3f, 1}, {3.19f, 1}, {3.2f, 2}, {-1.3f, -1}, {-3.3f, -2}, {1e9f, 32767}, {-1e9f, -32768}};
  for (const auto& c : cases) EXPECT_EQ(quantize_value(c.c, 2.0f, 2.4f / 2.0f), c.v) << c.c;
}

// The quantizer's value of c in double precision, as the format defines it.
double value_of(double c, double Q, double Z) {
  const double half = Z / 2.0;
  if (std::fabs(c) <= half) return 0.0;
  return c > 0 ? std::trunc((c - half) / Q) + 1.0 : std::trunc((c + half) / Q) - 1.0;
}

bool fits(double lowest, double highest, double Q, double Z) {
  return value_of(highest, Q, Z) <= 32767.0 && value_of(lowest, Q, Z) >= -32768.0;
}

// The DQT states m / 10^s with a 16-bit m; a width it states exactly has an
// integer m in [6554, 65534] at one scale.
bool dqt_form(double v, int& scale, double& magnitude) {
  for (int s = 0; s < 80; ++s) {
    const double m = v * std::pow(10.0, s);
    if (m >= 6553.5 && m < 65535.0) {
      scale = s;
      magnitude = std::round(m);
      // A single-precision width is m / 10^s to float precision.
      return std::fabs(m - magnitude) < m * 1e-6;
    }
  }
  return false;
}

TEST(WsqQuantizer, WidthsWidenJustEnoughForSixteenBits) {
  const struct {
    float lowest, highest, Q;
  } overflowing[] = {
      {-3.0f, 5000.0f, 0.01f},                             // positive values beyond 32767
      {-8000.0f, 10.0f, 1e-30f},                           // negative ones, from a vanishing width
      {-1.0f, 1.0f, std::numeric_limits<float>::min()},    // the narrowest width there is
      {-2047.5f, 4093.25f, 0.1249f},                       // just over: 4093.25 / 0.1249 is 32772
  };
  for (const auto& c : overflowing) {
    float Q = c.Q, Z = 1.2f * c.Q;
    ASSERT_FALSE(fits(c.lowest, c.highest, Q, Z));
    ASSERT_TRUE(widen_bin_to_fit(Q, Z, c.lowest, c.highest)) << c.highest;
    EXPECT_GT(Q, c.Q);
    EXPECT_TRUE(fits(c.lowest, c.highest, Q, Z)) << Q;
    int s = 0;
    double m = 0;
    ASSERT_TRUE(dqt_form(Q, s, m)) << Q;
    // One step narrower, as the DQT states widths, would not do.
    const double narrower = (m - 1.0) / std::pow(10.0, s);
    EXPECT_FALSE(fits(c.lowest, c.highest, narrower, 1.2 * narrower)) << Q;
    int zs = 0;
    double zm = 0;
    EXPECT_TRUE(dqt_form(Z, zs, zm)) << Z;
    EXPECT_NEAR(Z / Q, 1.2, 1.2e-4);
  }
  // Values that fit leave the widths alone.
  float Q = 0.01f, Z = 0.012f;
  EXPECT_FALSE(widen_bin_to_fit(Q, Z, -300.0f, 300.0f));
  EXPECT_EQ(Q, 0.01f);
  EXPECT_EQ(Z, 0.012f);
}

TEST(WsqQuantizer, DequantizerWithBinCentre) {
  EXPECT_FLOAT_EQ(unquantize_value(1, 0.44f, 2.0f, 2.4f), 2.32f);
  EXPECT_FLOAT_EQ(unquantize_value(-1, 0.44f, 2.0f, 2.4f), -2.32f);
  EXPECT_FLOAT_EQ(unquantize_value(3, 0.44f, 2.0f, 2.4f), 6.32f);
  EXPECT_EQ(unquantize_value(0, 0.44f, 2.0f, 2.4f), 0.0f);
}

TEST(WsqQuantizer, BlockCountsOf545x622) {
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, 545, 622);
  quant_params qp;
  for (int k = 0; k < 60; ++k) qp.qbss[k] = 1.0f;
  int c1, c2, c3;
  block_coefficient_counts(c1, c2, c3, qp, w, q);
  EXPECT_EQ(c1, 21372);
  EXPECT_EQ(c2, 63531);
  EXPECT_EQ(c3, 169495);
  // Uncoded subbands leave their block.
  qp.qbss[2] = 0.0f;
  qp.qbss[40] = 0.0f;
  qp.qbss[59] = 0.0f;
  block_coefficient_counts(c1, c2, c3, qp, w, q);
  EXPECT_EQ(c1, 21372 - q[2].lx * q[2].ly);
  EXPECT_EQ(c2, 63531 - q[40].lx * q[40].ly);
  EXPECT_EQ(c3, 169495 - q[59].lx * q[59].ly);
}

struct Allocation {
  quant_params qp;
  std::vector<int16_t> sip;
  int count = -1;
};

// Bit allocation over given variances on a 545 x 622 layout of zero coefficients.
Allocation allocate(const std::array<float, 64>& var, float rate) {
  Allocation a;
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, 545, 622);
  std::vector<float> zeros(545 * 622, 0.0f);
  a.qp.r = rate;
  a.qp.var = var;
  EXPECT_EQ(quantize_wsq(a.sip, a.count, a.qp, q, zeros.data(), 545, 622), 0);
  return a;
}

TEST(WsqBitAllocation, VarianceThresholdDecidesWhatIsCoded) {
  std::array<float, 64> var{};
  var.fill(50.0f);
  var[10] = 1.01f;
  var[11] = 1.0099f;
  var[2] = 0.5f;
  const auto a = allocate(var, 0.75f);
  EXPECT_NE(a.qp.qbss[10], 0.0f);
  EXPECT_EQ(a.qp.qbss[11], 0.0f);
  EXPECT_EQ(a.qp.qbss[2], 0.0f);
  for (int k = 60; k < 64; ++k) EXPECT_EQ(a.qp.qbss[k], 0.0f);
  for (int k = 0; k < 64; ++k)
    EXPECT_EQ(a.qp.qzbs[k], static_cast<float>(1.2 * static_cast<double>(a.qp.qbss[k]))) << k;
}

TEST(WsqBitAllocation, VeryLowRateLeavesTheInitialWidths) {
  // Quiet high bands drop out of K one round after another until only
  // subbands 0-3 remain; then q is 1 and the widths stay as first set.
  std::array<float, 64> var{};
  for (int k = 0; k < 60; ++k) var[k] = k < 4 ? 1000.0f : 2.0f + static_cast<float>(k) / 10.0f;
  const auto a = allocate(var, 0.01f);
  EXPECT_EQ(a.qp.qbss[0], 1.0f);
  EXPECT_EQ(a.qp.qbss[3], 1.0f);
  // 10 / ln(variance), divided by the subband's weight from 52 on (1.32 for
  // subband 52, 1.08 for 59): worked out by hand.
  const struct {
    int k;
    float width;  // variance 2.4, 7.2, 7.9
  } widths[] = {{4, 11.42245f}, {52, 3.837612f}, {59, 4.479862f}};
  for (const auto& w : widths) EXPECT_NEAR(a.qp.qbss[w.k], w.width, 2e-5f) << w.k;
}

TEST(WsqBitAllocation, HigherRateGivesFinerBins) {
  std::array<float, 64> var{};
  for (int k = 0; k < 60; ++k) var[k] = 4000.0f / static_cast<float>(k + 1);
  const auto low = allocate(var, 0.5f);
  const auto high = allocate(var, 2.0f);
  for (int k = 0; k < 60; ++k) {
    ASSERT_GT(low.qp.qbss[k], 0.0f) << k;
    EXPECT_LT(high.qp.qbss[k], low.qp.qbss[k]) << k;
  }
  // A factor of 2^(1.5 / S) between the two for subbands that stay in K.
  EXPECT_NEAR(low.qp.qbss[0] / high.qp.qbss[0], 4.0, 0.01);
}

// The bin widths are chosen so that the estimated rate log2(5 sigma / Q) of
// the subbands still in K, weighted by the fraction of the image each covers,
// adds up to the target rate. Subbands that dropped out of K (rate <= 0) stay
// coded.
TEST(WsqBitAllocation, KeptSubbandsMeetTheTargetRate) {
  std::array<float, 64> var{};
  for (int k = 0; k < 60; ++k) var[k] = k < 52 ? 4000.0f / static_cast<float>(k + 1) : 1.5f;
  auto fraction = [](int k) { return k < 4 ? 1.0 / 1024 : k < 51 ? 1.0 / 256 : 1.0 / 16; };
  struct Case {
    float rate;
    int min_dropped;
  };
  for (const Case c : {Case{0.3f, 8}, Case{0.75f, 8}, Case{2.25f, 0}}) {
    SCOPED_TRACE(c.rate);
    const auto a = allocate(var, c.rate);
    double estimate = 0;
    int dropped = 0;
    for (int k = 0; k < 60; ++k) {
      ASSERT_GT(a.qp.qbss[k], 0.0f) << k;
      const double bits = std::log2(5.0 * std::sqrt(static_cast<double>(var[k])) / a.qp.qbss[k]);
      if (bits > 0) {
        estimate += fraction(k) * bits;
      } else {
        ++dropped;
      }
    }
    EXPECT_NEAR(estimate, c.rate, 1e-4);
    EXPECT_GE(dropped, c.min_dropped);
    EXPECT_LT(dropped, 60);
  }
}

TEST(WsqBitAllocation, FlatImageCodesNothing) {
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, 200, 180);
  std::vector<float> f(200 * 180, 0.0f);
  quant_params qp;
  qp.r = 0.75f;
  compute_subband_variances(qp, q, f.data(), 200, 180);
  std::vector<int16_t> sip;
  int count = -1;
  ASSERT_EQ(quantize_wsq(sip, count, qp, q, f.data(), 200, 180), 0);
  EXPECT_EQ(count, 0);
  for (float v : qp.qbss) EXPECT_EQ(v, 0.0f);
  int c1, c2, c3;
  block_coefficient_counts(c1, c2, c3, qp, w, q);
  EXPECT_EQ(c1 + c2 + c3, 0);
}

// Reference variance of a region, in the prescribed precisions.
float variance_of(const std::vector<float>& f, int width, int x0, int y0, int lx, int ly) {
  float s = 0, t = 0;
  for (int y = y0; y < y0 + ly; ++y)
    for (int x = x0; x < x0 + lx; ++x) {
      s += f[static_cast<size_t>(y) * width + x];
      t += f[static_cast<size_t>(y) * width + x] * f[static_cast<size_t>(y) * width + x];
    }
  const int n = lx * ly;
  return static_cast<float>(static_cast<double>(t - s * s / static_cast<float>(n)) / (n - 1));
}

// Values outside the central regions differ from those inside, so central
// and whole measurements tell apart.
TEST(WsqVariances, CentralRegionsAndTheLowVarianceSwitch) {
  const int width = 300, height = 280;
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, width, height);
  for (float amplitude : {10.0f, 400.0f}) {
    std::vector<float> f(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        f[static_cast<size_t>(y) * width + x] = amplitude * std::sin(0.9f * x + 0.31f * y * y) + ((x + y) % 3 == 0 ? 5.0f : 0.0f);
    quant_params qp;
    compute_subband_variances(qp, q, f.data(), width, height);
    auto central = [&](int k) {
      const auto& r = q[k];
      return variance_of(f, width, r.x + r.lx / 8, r.y + (9 * r.ly) / 32, (3 * r.lx) / 4, (7 * r.ly) / 16);
    };
    auto whole = [&](int k) { return variance_of(f, width, q[k].x, q[k].y, q[k].lx, q[k].ly); };
    float sum03 = 0;
    for (int k = 0; k < 4; ++k) sum03 += central(k);
    const bool use_central = !(sum03 < 20000.0f);
    EXPECT_EQ(use_central, amplitude > 100.0f);
    for (int k = 0; k < 60; ++k) {
      const float expected = use_central ? central(k) : whole(k);
      EXPECT_EQ(qp.var[k], expected) << "k=" << k << " amplitude=" << amplitude;
    }
    EXPECT_NE(central(20), whole(20));
  }
}

TEST(WsqQuantizer, QuantizedFingerprintFillsTheBlocksAndDequantizesNearby) {
  const auto g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  std::vector<float> f(g.pixels.size());
  float shift, scale;
  conv_img_2_flt(f.data(), &shift, &scale, g.pixels.data(), static_cast<int>(f.size()));
  wavelet_nodes w;
  subband_rects q;
  build_subband_tables(w, q, g.width, g.height);
  wsq_decompose(f.data(), g.width, g.height, w, kAnalysisHighpass, 7, kAnalysisLowpass, 9);
  quant_params qp;
  qp.r = 0.75f;
  compute_subband_variances(qp, q, f.data(), g.width, g.height);
  std::vector<int16_t> sip;
  int count = 0;
  ASSERT_EQ(quantize_wsq(sip, count, qp, q, f.data(), g.width, g.height), 0);
  int c1, c2, c3;
  block_coefficient_counts(c1, c2, c3, qp, w, q);
  EXPECT_EQ(c1 + c2 + c3, count);
  EXPECT_GT(c1, 0);
  EXPECT_GT(std::count_if(sip.begin(), sip.begin() + count, [](int16_t v) { return v != 0; }), 100);

  quant_table dqt;
  dqt.cr = kBinCenter;
  dqt.q = qp.qbss;
  dqt.z = qp.qzbs;
  dqt.dqt_def = true;
  std::unique_ptr<float[]> back;
  ASSERT_EQ(unquantize(back, dqt, q, sip.data(), static_cast<size_t>(count), g.width, g.height), 0);
  // Every coded coefficient comes back within its bin.
  for (int k = 0; k < 60; ++k) {
    if (qp.qbss[k] == 0.0f) continue;
    const auto& r = q[k];
    for (int y = r.y; y < r.y + r.ly; ++y)
      for (int x = r.x; x < r.x + r.lx; ++x) {
        const size_t i = static_cast<size_t>(y) * g.width + x;
        ASSERT_LE(std::fabs(back[i] - f[i]), qp.qzbs[k] / 2 + 1e-3f) << "k=" << k;
      }
  }
  // Data that end early: the first values come back, everything else is 0.
  std::unique_ptr<float[]> partial;
  ASSERT_EQ(unquantize(partial, dqt, q, sip.data(), 10, g.width, g.height), 0);
  size_t nonzero = 0;
  for (size_t i = 0; i < g.pixels.size(); ++i) nonzero += partial[i] != 0.0f;
  EXPECT_LE(nonzero, 10u);
  EXPECT_EQ(partial[0], back[0]);
  dqt.dqt_def = false;
  EXPECT_EQ(unquantize(back, dqt, q, sip.data(), static_cast<size_t>(count), g.width, g.height), -92);
}

}  // namespace
