// Quantization of the WSQ codec. Coefficients of subbands 0..59 with a
// non-zero bin width are stored subband after subband, each row by row over
// its rectangle; blocks 1, 2 and 3 hold subbands 0-18, 19-51 and 52-59.
#include "imaging/wsq/quantize.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <limits>
#include <new>

#include "imaging/large_buffer.h"
#include "imaging/wsq/wsq_stream.h"

namespace wsq {

namespace {

constexpr float kVarianceThreshold = 1.01f;
constexpr float kLowVarianceSwitch = 20000.0f;
constexpr float kRateDivisor = 2.5f;
constexpr float kNonPositiveRateTest = 5.0f;
constexpr float kSmallSLimit = 0.004f;
constexpr double kZeroBinFactor = 1.2;
// The extremes of a coded subband's bin width (the DQT states values below 65535).
constexpr float kNarrowestWidth = std::numeric_limits<float>::min();
constexpr float kWidestWidth = 65534.0f;

float weight(int k) {
  static const float kHigh[8] = {1.32f, 1.08f, 1.42f, 1.08f, 1.32f, 1.42f, 1.08f, 1.08f};
  return k < 52 ? 1.0f : kHigh[k - 52];
}

float size_ratio(int k) {
  if (k < 4) return 1.0f / 1024.0f;
  if (k < 51) return 1.0f / 256.0f;
  return 1.0f / 16.0f;
}

float region_variance(const float* fip, int width, int x0, int y0, int lx, int ly) {
  const int n = lx * ly;
  // Fewer than two values carry no spread; the plain formula would divide by zero.
  if (lx <= 0 || ly <= 0 || n < 2) return 0.0f;
  float s = 0.0f;
  float t = 0.0f;
  for (int r = 0; r < ly; ++r) {
    const float* p = fip + static_cast<std::ptrdiff_t>(y0 + r) * width + x0;
    for (int c = 0; c < lx; ++c) {
      s += p[c];
      t += p[c] * p[c];
    }
  }
  const float ssq = s * s / static_cast<float>(n);
  const float diff = t - ssq;
  return static_cast<float>(static_cast<double>(diff) / static_cast<double>(n - 1));
}

float central_variance(const float* fip, int width, const subband_rect& r) {
  return region_variance(fip, width, r.x + r.lx / 8, r.y + (9 * r.ly) / 32, (3 * r.lx) / 4,
                         (7 * r.ly) / 16);
}

float whole_variance(const float* fip, int width, const subband_rect& r) {
  return region_variance(fip, width, r.x, r.y, r.lx, r.ly);
}

}  // namespace

namespace {

// The quantizer's value before it is stored in 16 bits, truncated toward zero.
double unbounded_value(float c, float Q, float half) {
  double v;
  if (-half <= c && c <= half) {
    v = 0.0;
  } else if (c > 0.0f) {
    v = static_cast<double>((c - half) / Q) + 1.0;
  } else {
    v = static_cast<double>((c + half) / Q) - 1.0;
  }
  return std::trunc(v);
}

bool fits_16_bits(float lowest, float highest, float Q, float half) {
  return unbounded_value(highest, Q, half) <= 32767.0 && unbounded_value(lowest, Q, half) >= -32768.0;
}

// What the decoder reads back for a width written into the DQT.
float as_written(float v) {
  uint8_t scale = 0;
  uint16_t magnitude = 0;
  if (!scale_u16(v, scale, magnitude)) return v;
  return scaled_value(scale, magnitude);
}

}  // namespace

int16_t quantize_value(float c, float Q, float half) {
  // The widening in quantize_wsq keeps every value in range; were one still
  // beyond 16 bits, it must not wrap to the wrong sign.
  const double v = std::clamp(unbounded_value(c, Q, half), -32768.0, 32767.0);
  return static_cast<int16_t>(static_cast<int>(v));
}

bool widen_bin_to_fit(float& Q, float& Z, float lowest, float highest) {
  if (fits_16_bits(lowest, highest, Q, Z / 2.0f)) return false;
  // Values come out near |c| / Q + 0.4 once the zero bin is 1.2 Q: start a
  // little below the width that gives 32767.6 and step up the DQT's values
  // (magnitude m at scale s is m / 10^s) to the first one that fits.
  const float top = std::max(std::fabs(lowest), std::fabs(highest));
  const float start = std::max(Q, top / 32767.6f * 0.999f);
  uint8_t s = 0;
  uint16_t m = 0;
  if (!scale_u16(start, s, m) || m == 0) return false;
  for (;;) {
    const float q = scaled_value(s, m);
    const float z = as_written(static_cast<float>(kZeroBinFactor * static_cast<double>(q)));
    // Only widths that read back as themselves, so the decoder's widths are
    // the ones the values were made with.
    if (q > Q && as_written(q) == q && as_written(z) == z && fits_16_bits(lowest, highest, q, z / 2.0f)) {
      Q = q;
      Z = z;
      return true;
    }
    if (m < 65534) {
      ++m;
    } else if (s > 0) {
      --s;
      m = 6554;  // 65535 / 10 rounded up: the next value at one scale less
    } else {
      return false;  // not below 65535: the DQT writer refuses it
    }
  }
}

float unquantize_value(int v, float C, float q, float z) {
  if (v == 0) return 0.0f;
  const double zhalf = static_cast<double>(z) / 2.0;
  if (v > 0) {
    const float prod = (static_cast<float>(v) - C) * q;
    return static_cast<float>(static_cast<double>(prod) + zhalf);
  }
  const float prod = (static_cast<float>(v) + C) * q;
  return static_cast<float>(static_cast<double>(prod) - zhalf);
}

void compute_subband_variances(quant_params& qp, const subband_rects& rects, const float* fip,
                               int width, int /*height*/) {
  float vsum = 0.0f;
  for (int k = 0; k < 4; ++k) {
    qp.var[k] = central_variance(fip, width, rects[k]);
    vsum += qp.var[k];
  }
  if (vsum < kLowVarianceSwitch) {
    for (int k = 0; k < kNumCodedSubbands; ++k) qp.var[k] = whole_variance(fip, width, rects[k]);
  } else {
    for (int k = 4; k < kNumCodedSubbands; ++k) qp.var[k] = central_variance(fip, width, rects[k]);
  }
}

int quantize_wsq(std::vector<int16_t>& sip, int& count, quant_params& qp,
                 const subband_rects& rects, const float* fip, int width, int height) {
  qp.qbss.fill(0.0f);
  qp.qzbs.fill(0.0f);
  for (int k = 0; k < kNumCodedSubbands; ++k) {
    if (qp.var[k] < kVarianceThreshold) {
      qp.qbss[k] = 0.0f;
    } else if (k < 4) {
      qp.qbss[k] = 1.0f;
    } else {
      const float ln = static_cast<float>(std::log(static_cast<double>(qp.var[k])));
      qp.qbss[k] = 10.0f / (weight(k) * ln);
    }
  }

  int k0[kNumCodedSubbands];
  int nk0 = 0;
  float sigma[kNumCodedSubbands] = {};
  for (int k = 0; k < kNumCodedSubbands; ++k) {
    if (qp.var[k] >= kVarianceThreshold) {
      k0[nk0++] = k;
      sigma[k] = static_cast<float>(std::sqrt(static_cast<double>(qp.var[k])));
    }
  }
  int kset[kNumCodedSubbands];
  int nk = nk0;
  for (int i = 0; i < nk0; ++i) kset[i] = k0[i];

  float q = 1.0f;
  for (;;) {
    float S = 0.0f;
    for (int i = 0; i < nk; ++i) S += size_ratio(kset[i]);
    float P = 1.0f;
    for (int i = 0; i < nk; ++i) {
      const int k = kset[i];
      const float ratio = sigma[k] / qp.qbss[k];
      P = static_cast<float>(static_cast<double>(P) *
                             std::pow(static_cast<double>(ratio), static_cast<double>(size_ratio(k))));
    }
    if (S < kSmallSLimit) {
      q = 1.0f;
    } else {
      const float rs = qp.r / S;
      q = static_cast<float>(std::pow(2.0, static_cast<double>(rs) - 1.0) / kRateDivisor /
                             std::pow(static_cast<double>(P), 1.0 / static_cast<double>(S)));
    }
    int kept = 0;
    bool marked = false;
    for (int i = 0; i < nk; ++i) {
      const int k = kset[i];
      if (qp.qbss[k] / q >= kNonPositiveRateTest * sigma[k]) {
        marked = true;
      } else {
        kset[kept++] = k;
      }
    }
    if (!marked) break;
    nk = kept;
  }

  bool in_k0[kNumCodedSubbands] = {};
  for (int i = 0; i < nk0; ++i) in_k0[k0[i]] = true;
  for (int k = 0; k < kNumCodedSubbands; ++k) {
    qp.qbss[k] = in_k0[k] ? qp.qbss[k] / q : 0.0f;
    qp.qzbs[k] = static_cast<float>(kZeroBinFactor * static_cast<double>(qp.qbss[k]));
    if (!in_k0[k]) continue;
    // At high rates on smooth images q leaves single precision (2^(r/S) with
    // a small S): a width of 0 or NaN would silently drop a subband that must
    // be coded. It stays coded, with the narrowest width; the quantizer below
    // widens it until its values fit.
    if (!(qp.qbss[k] > 0.0f)) {
      qp.qbss[k] = kNarrowestWidth;
      qp.qzbs[k] = static_cast<float>(kZeroBinFactor * static_cast<double>(kNarrowestWidth));
    }
    // Widths the DQT cannot state (at rates near 0) quantize every value to 0
    // as the widest one it states does.
    qp.qbss[k] = std::min(qp.qbss[k], kWidestWidth);
    qp.qzbs[k] = std::min(qp.qzbs[k], kWidestWidth);
  }

  try {
    if (!quorvel::reserve_large(sip, static_cast<size_t>(width) * static_cast<size_t>(height))) throw std::bad_alloc();
    sip.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "ERROR : quantize_wsq : calloc : sip\n");
    return -90;
  }
  size_t n = 0;
  for (int k = 0; k < kNumCodedSubbands; ++k) {
    if (qp.qbss[k] == 0.0f) continue;
    const subband_rect& r = rects[k];
    const size_t first = n;
    float lowest = 0.0f, highest = 0.0f;
    for (int pass = 0; pass < 2; ++pass) {
      const float Q = qp.qbss[k];
      const float half = qp.qzbs[k] / 2.0f;
      n = first;
      for (int row = 0; row < r.ly; ++row) {
        const float* p = fip + static_cast<std::ptrdiff_t>(r.y + row) * width + r.x;
        for (int col = 0; col < r.lx; ++col) {
          lowest = std::min(lowest, p[col]);
          highest = std::max(highest, p[col]);
          sip[n++] = quantize_value(p[col], Q, half);
        }
      }
      // A bin so narrow that a value left 16 bits would corrupt the picture:
      // the subband is quantized again with the least wider bin (and zero
      // bin) the DQT states exactly that holds all its values. Subbands whose
      // values fit keep their widths, and the stream its bytes.
      if (!widen_bin_to_fit(qp.qbss[k], qp.qzbs[k], lowest, highest)) break;
    }
  }
  count = static_cast<int>(n);
  return 0;
}

void block_coefficient_counts(int& count1, int& count2, int& count3, const quant_params& qp,
                              const wavelet_nodes& w, const subband_rects& rects) {
  int c1 = w[14].lenx * w[14].leny;
  int c2 = w[5].leny * w[1].lenx + w[4].lenx * w[4].leny;
  int c3 = w[2].lenx * w[2].leny + w[3].lenx * w[3].leny;
  for (int k = 0; k < kNumCodedSubbands; ++k) {
    if (qp.qbss[k] != 0.0f) continue;
    const int area = rects[k].lx * rects[k].ly;
    if (k < 19) {
      c1 -= area;
    } else if (k < 52) {
      c2 -= area;
    } else {
      c3 -= area;
    }
  }
  count1 = c1;
  count2 = c2;
  count3 = c3;
}

int unquantize(std::unique_ptr<float[]>& fip, const quant_table& dqt, const subband_rects& rects,
               const int16_t* sip, size_t count, int width, int height) {
  const size_t num_pix = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Left uncleared: the 64 rectangles tile the image, and each is written below.
  std::unique_ptr<float[]> out(new (std::nothrow) float[num_pix]);
  if (!out) {
    std::fprintf(stderr, "ERROR : unquantize : calloc : fip\n");
    return -91;
  }
  if (!dqt.dqt_def) {
    std::fprintf(stderr, "ERROR: unquantize : quantization table parameters not defined!\n");
    return -92;
  }
  const float C = dqt.cr;
  size_t n = 0;
  for (int k = 0; k < kNumSubbands; ++k) {
    const subband_rect& r = rects[k];
    const float q = k < kNumCodedSubbands ? dqt.q[k] : 0.0f;
    for (int row = 0; row < r.ly; ++row) {
      float* p = out.get() + static_cast<std::ptrdiff_t>(r.y + row) * width + r.x;
      if (q == 0.0f) {
        std::fill(p, p + r.lx, 0.0f);
        continue;
      }
      for (int col = 0; col < r.lx; ++col) {
        // Data that end early leave the rest of the image 0.
        p[col] = n < count ? unquantize_value(sip[n++], C, q, dqt.z[k]) : 0.0f;
      }
    }
  }
  fip = std::move(out);
  return 0;
}

void unquantize_in_place(float* image, const quant_table& dqt, const subband_rects& rects, int width) {
  const float C = dqt.cr;
  for (int k = 0; k < kNumCodedSubbands; ++k) {
    const float q = dqt.q[k];
    if (q == 0.0f) continue;
    const float z = dqt.z[k];
    const subband_rect& r = rects[k];
    for (int row = 0; row < r.ly; ++row) {
      float* p = image + static_cast<std::ptrdiff_t>(r.y + row) * width + r.x;
      for (int col = 0; col < r.lx; ++col) p[col] = unquantize_value(static_cast<int>(p[col]), C, q, z);
    }
  }
}

}  // namespace wsq
