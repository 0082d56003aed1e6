// Quantization of the WSQ codec. Coefficients of subbands 0..59 with a
// non-zero bin width are stored subband after subband, each row by row over
// its rectangle; blocks 1, 2 and 3 hold subbands 0-18, 19-51 and 52-59.
#include "imaging/diagnostics.h"
#include "imaging/wsq/quantize.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <algorithm>
#include <new>

#include "imaging/large_buffer.h"

namespace wsq {

namespace {

constexpr float kVarianceThreshold = 1.01f;
constexpr float kLowVarianceSwitch = 20000.0f;
constexpr float kRateDivisor = 2.5f;
constexpr float kNonPositiveRateTest = 5.0f;
constexpr float kSmallSLimit = 0.004f;
constexpr double kZeroBinFactor = 1.2;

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

int16_t quantize_value(float c, float Q, float half) {
  double v;
  if (-half <= c && c <= half) {
    v = 0.0;
  } else if (c > 0.0f) {
    v = static_cast<double>((c - half) / Q) + 1.0;
  } else {
    v = static_cast<double>((c + half) / Q) - 1.0;
  }
  // Beyond 16 bits the value would wrap to the wrong sign.
  if (v > 32767.0) v = 32767.0;
  if (v < -32768.0) v = -32768.0;
  return static_cast<int16_t>(static_cast<int>(v));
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
  }

  try {
    if (!quorvel::reserve_large(sip, static_cast<size_t>(width) * static_cast<size_t>(height))) throw std::bad_alloc();
    sip.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : quantize_wsq : calloc : sip\n");
    return -90;
  }
  size_t n = 0;
  for (int k = 0; k < kNumCodedSubbands; ++k) {
    const float Q = qp.qbss[k];
    if (Q == 0.0f) continue;
    const float half = qp.qzbs[k] / 2.0f;
    const subband_rect& r = rects[k];
    for (int row = 0; row < r.ly; ++row) {
      const float* p = fip + static_cast<std::ptrdiff_t>(r.y + row) * width + r.x;
      for (int col = 0; col < r.lx; ++col) {
        sip[n++] = quantize_value(p[col], Q, half);
      }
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
    quorvel::diagnostic("ERROR : unquantize : calloc : fip\n");
    return -91;
  }
  if (!dqt.dqt_def) {
    quorvel::diagnostic("ERROR: unquantize : quantization table parameters not defined!\n");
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
