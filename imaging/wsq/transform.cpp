// Wavelet transform of the WSQ codec.
//
// Layout it works on: a width x height float image, row by row, transformed
// in place. Each of the 20 regions (wavelet_node) is analysed rows first,
// then columns; reconstruction runs the regions in reverse, columns first. After analysis a line of n samples holds
// ceil(n/2) lowpass values followed by floor(n/2) highpass values, or the
// highpass half first when the region's exchange flag is set.
#include "imaging/wsq/transform.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace wsq {

const float kAnalysisLowpass[kLowpassTaps] = {0.037828457f, -0.023849465f, -0.1106244f,
                                              0.37740284f,  0.8526987f,    0.37740284f,
                                              -0.1106244f,  -0.023849465f, 0.037828457f};
const float kAnalysisHighpass[kHighpassTaps] = {0.06453888f,  -0.040689416f, -0.41809228f,
                                                0.7884856f,   -0.41809228f,  -0.040689416f,
                                                0.06453888f};

int conv_img_2_flt(float* fip, float* m_shift, float* r_scale, const uint8_t* data, int num_pix) {
  int low = 255;
  int high = 0;
  // Every partial sum is an integer far below 2^53, so an integer sum gives
  // exactly the double-precision sum, and it vectorises.
  int64_t isum = 0;
  for (int i = 0; i < num_pix; ++i) {
    const int v = data[i];
    high = v > high ? v : high;
    low = v < low ? v : low;
    isum += v;
  }
  const double sum = static_cast<double>(isum);
  const float shift = static_cast<float>(sum / static_cast<double>(num_pix));
  const float lo_range = shift - static_cast<float>(low);
  const float hi_range = static_cast<float>(high) - shift;
  const float range = hi_range > lo_range ? hi_range : lo_range;
  float scale = static_cast<float>(static_cast<double>(range) / 128.0);
  if (scale == 0.0f) scale = 1.0f;
  for (int i = 0; i < num_pix; ++i) fip[i] = (static_cast<float>(data[i]) - shift) / scale;
  *m_shift = shift;
  *r_scale = scale;
  return 0;
}

void convert_floats_to_pixels(uint8_t* data, const float* img, int width, int height, float m_shift,
                              float r_scale) {
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 0; i < n; ++i) {
    float t = img[i] * r_scale + m_shift;
    t = t + 0.5f;
    if (!(t >= 0.0f)) {  // below 0, or NaN from a damaged stream's overflow
      data[i] = 0;
    } else if (t > 255.0f) {
      data[i] = 255;
    } else {
      data[i] = static_cast<uint8_t>(static_cast<int>(t));
    }
  }
}

// ---------------------------------------------------------------------------
// Subband tables

namespace {

void set_node(wavelet_node& n, int x, int y, int dx, int dy) {
  n.x = x;
  n.y = y;
  n.lenx = dx;
  n.leny = dy;
}

void split_node4(wavelet_nodes& w, int p, int f, int dx, int dy, int x, int y, bool fourth) {
  set_node(w[p], x, y, dx, dy);
  int left, right, top, bottom;
  if (dx % 2 == 0) {
    left = right = dx / 2;
  } else if (p == 4) {
    left = (dx - 1) / 2;
    right = left + 1;
  } else {
    left = (dx + 1) / 2;
    right = left - 1;
  }
  if (dy % 2 == 0) {
    top = bottom = dy / 2;
  } else if (p == 5) {
    top = (dy - 1) / 2;
    bottom = top + 1;
  } else {
    top = (dy + 1) / 2;
    bottom = top - 1;
  }
  set_node(w[f], x, y, left, top);
  set_node(w[f + 1], x + left, y, right, top);
  set_node(w[f + 2], x, y + top, left, bottom);
  if (fourth) set_node(w[f + 3], x + left, y + top, right, bottom);
}

void set_rect(subband_rect& r, int x, int y, int lx, int ly) {
  r.x = static_cast<int16_t>(x);
  r.y = static_cast<int16_t>(y);
  r.lx = static_cast<int16_t>(lx);
  r.ly = static_cast<int16_t>(ly);
}

// The larger half first.
int upper_half(int v) { return (v + 1) / 2; }

void split_rect4(subband_rects& q, int first, int dx, int dy, int x, int y) {
  const int lw = upper_half(dx), rw = dx - lw;
  const int th = upper_half(dy), bh = dy - th;
  set_rect(q[first], x, y, lw, th);
  set_rect(q[first + 1], x + lw, y, rw, th);
  set_rect(q[first + 2], x, y + th, lw, bh);
  set_rect(q[first + 3], x + lw, y + th, rw, bh);
}

void split_rect16(subband_rects& q, int first, const wavelet_node& n, int rw, int cl) {
  const int dx = n.lenx, dy = n.leny, x = n.x, y = n.y;
  int tx, t2x, ty, t2y;
  if (dx % 2 == 0) {
    tx = t2x = dx / 2;
  } else if (cl == 1) {
    t2x = (dx + 1) / 2;
    tx = t2x - 1;
  } else {
    tx = (dx + 1) / 2;
    t2x = tx - 1;
  }
  if (dy % 2 == 0) {
    ty = t2y = dy / 2;
  } else if (rw == 1) {
    t2y = (dy + 1) / 2;
    ty = t2y - 1;
  } else {
    ty = (dy + 1) / 2;
    t2y = ty - 1;
  }
  // Top-left half-block: larger halves first.
  const int w0 = upper_half(tx), w1 = tx - w0;
  const int h0 = upper_half(ty), h1 = ty - h0;
  set_rect(q[first + 0], x, y, w0, h0);
  set_rect(q[first + 1], x + w0, y, w1, h0);
  set_rect(q[first + 2], x, y + h0, w0, h1);
  set_rect(q[first + 3], x + w0, y + h0, w1, h1);
  // Top-right half-block: smaller half first horizontally.
  const int w4 = t2x / 2, w5 = t2x - w4;
  set_rect(q[first + 4], x + tx, y, w4, h0);
  set_rect(q[first + 5], x + tx + w4, y, w5, h0);
  set_rect(q[first + 6], x + tx, y + h0, w4, h1);
  set_rect(q[first + 7], x + tx + w4, y + h0, w5, h1);
  // Bottom-left half-block: smaller half first vertically.
  const int h8 = t2y / 2, h10 = t2y - h8;
  set_rect(q[first + 8], x, y + ty, w0, h8);
  set_rect(q[first + 9], x + w0, y + ty, w1, h8);
  set_rect(q[first + 10], x, y + ty + h8, w0, h10);
  set_rect(q[first + 11], x + w0, y + ty + h8, w1, h10);
  set_rect(q[first + 12], x + tx, y + ty, w4, h8);
  set_rect(q[first + 13], x + tx + w4, y + ty, w5, h8);
  set_rect(q[first + 14], x + tx, y + ty + h8, w4, h10);
  set_rect(q[first + 15], x + tx + w4, y + ty + h8, w5, h10);
}

}  // namespace

void build_subband_tables(wavelet_nodes& w, subband_rects& q, int width, int height) {
  w = wavelet_nodes{};
  q = subband_rects{};
  split_node4(w, 0, 1, width, height, 0, 0, false);
  int a, a2, b, b2;
  if (w[1].lenx % 2 == 0) {
    a = a2 = w[1].lenx / 2;
  } else {
    a = (w[1].lenx + 1) / 2;
    a2 = a - 1;
  }
  if (w[1].leny % 2 == 0) {
    b = b2 = w[1].leny / 2;
  } else {
    b = (w[1].leny + 1) / 2;
    b2 = b - 1;
  }
  split_node4(w, 4, 6, a2, b, a, 0, true);
  split_node4(w, 5, 10, a, b2, 0, b, true);
  split_node4(w, 14, 15, a, b, 0, 0, true);
  set_node(w[19], 0, 0, (w[15].lenx + 1) / 2, (w[15].leny + 1) / 2);
  for (int n : {2, 4, 7, 9, 11, 13, 16, 18}) w[n].inv_rw = 1;
  for (int n : {3, 5, 8, 9, 12, 13, 17, 18}) w[n].inv_cl = 1;

  split_rect16(q, 3, w[14], 0, 0);
  split_rect16(q, 19, w[4], 0, 1);
  split_rect16(q, 48, w[0], 0, 0);
  split_rect16(q, 35, w[5], 1, 0);
  split_rect4(q, 0, w[19].lenx, w[19].leny, w[19].x, w[19].y);
}

// ---------------------------------------------------------------------------
// Lines

namespace {

// Whole-sample symmetric extension, reflected as often as needed.
inline int reflect(int i, int n) {
  if (static_cast<unsigned>(i) < static_cast<unsigned>(n)) return i;
  if (n <= 1) return 0;
  const int period = 2 * (n - 1);
  i %= period;
  if (i < 0) i += period;
  return i < n ? i : period - i;
}

void analyze_line(float* dst, int dst_step, const float* src, int src_step, int n,
                  const float* lo, int losize, const float* hi, int hisize, bool exchange) {
  const int nl = (n + 1) / 2;
  const int nh = n / 2;
  float* lo_out = exchange ? dst + static_cast<std::ptrdiff_t>(nh) * dst_step : dst;
  float* hi_out = exchange ? dst : dst + static_cast<std::ptrdiff_t>(nl) * dst_step;
  const int lo_reach = losize / 2;
  const int hi_reach = hisize / 2;
  auto x = [&](int i) { return src[static_cast<std::ptrdiff_t>(reflect(i, n)) * src_step]; };
  for (int k = 0; k < nl; ++k) {
    const int c = 2 * k - lo_reach;
    float s;
    if (c >= 0 && c + losize - 1 < n) {
      const float* p = src + static_cast<std::ptrdiff_t>(c) * src_step;
      s = lo[0] * p[0];
      for (int t = 1; t < losize; ++t) s += lo[t] * p[static_cast<std::ptrdiff_t>(t) * src_step];
    } else {
      s = lo[0] * x(c);
      for (int t = 1; t < losize; ++t) s += lo[t] * x(c + t);
    }
    lo_out[static_cast<std::ptrdiff_t>(k) * dst_step] = s;
  }
  for (int k = 0; k < nh; ++k) {
    const int c = 2 * k + 1 - hi_reach;
    float s;
    if (c >= 0 && c + hisize - 1 < n) {
      const float* p = src + static_cast<std::ptrdiff_t>(c) * src_step;
      s = hi[0] * p[0];
      for (int t = 1; t < hisize; ++t) s += hi[t] * p[static_cast<std::ptrdiff_t>(t) * src_step];
    } else {
      s = hi[0] * x(c);
      for (int t = 1; t < hisize; ++t) s += hi[t] * x(c + t);
    }
    hi_out[static_cast<std::ptrdiff_t>(k) * dst_step] = s;
  }
}

// A band of one line: every read is reflected into it, so walks that start
// or wander outside a short band stay inside the line.
struct Band {
  const float* base;
  int step;
  int len;
  float at(int p) const { return len > 0 ? base[static_cast<std::ptrdiff_t>(reflect(p, len)) * step] : 0.0f; }
  int last() const { return len - 1; }
};

struct LoCursor {
  int p;
  int dir;
  bool start_flag;
  bool end_flag;
};

struct HiCursor {
  int p;
  int dir;
  bool start_flag;
  bool end_flag;
  float sign;
  int counter;
};

inline void move_lo(LoCursor& c, int last) {
  if (c.p == 0) {
    if (c.start_flag) {
      c.start_flag = false;
      return;
    }
    c.dir = 1;
  } else if (c.p == last) {
    if (c.end_flag) {
      c.end_flag = false;
      return;
    }
    c.dir = -1;
  }
  c.p += c.dir;
}

// Edge rules applied before a highpass value is used; true when the step
// after it is skipped.
inline bool edge_hi(HiCursor& c, int last, bool asym, bool n_odd) {
  if (c.p == 0) {
    if (c.start_flag) {
      c.start_flag = false;
      return true;
    }
    c.dir = 1;
    c.sign = 1.0f;
    return false;
  }
  if (c.p == last) {
    if (c.end_flag) {
      c.end_flag = false;
      if (asym && n_odd) {
        c.end_flag = true;
        c.counter -= 1;
        c.sign = static_cast<float>(c.counter);
        if (c.counter == 0) c.end_flag = false;
      }
      return true;
    }
    c.dir = -1;
    if (asym) c.sign = -1.0f;
  }
  return false;
}

}  // namespace

void synthesize_line_walk(float* dst, int dst_step, const float* src, int src_step, int n,
                          const float* lofilt, int ls, const float* hifilt_in, int hs,
                          bool exchange) {
  if (n <= 0) return;
  const int nl = (n + 1) / 2;
  const int nh = n / 2;
  const Band L{exchange ? src + static_cast<std::ptrdiff_t>(nh) * src_step : src, src_step, nl};
  const Band H{exchange ? src : src + static_cast<std::ptrdiff_t>(nl) * src_step, src_step, nh};
  const bool n_odd = (n % 2) != 0;
  const bool asym = (ls % 2) == 0;

  // An antisymmetric highpass is used with its signs inverted.
  float hi_local[256];
  const float* hifilt = hifilt_in;
  if (asym) {
    for (int i = 0; i < hs && i < 256; ++i) hi_local[i] = -hifilt_in[i];
    hifilt = hi_local;
  }

  int loc, hoc, lotap, hotap;
  LoCursor lstart{0, -1, false, !n_odd};
  HiCursor hstart{0, -1, true, n_odd, 1.0f, 0};
  int counter_start = 0;
  if (!asym) {
    loc = (ls - 1) / 4;
    hoc = (hs + 1) / 4 - 1;
    lotap = ((ls - 1) / 2) % 2;
    hotap = ((hs + 1) / 2) % 2;
  } else {
    loc = ls / 4 - 1;
    hoc = hs / 4 - 1;
    lotap = (ls / 2) % 2;
    hotap = (hs / 2) % 2;
    lstart.start_flag = true;
    hstart.end_flag = true;
    hstart.sign = -1.0f;
    counter_start = 2;
    if (loc == -1) {
      loc = 0;
      lstart.start_flag = false;
    }
    if (hoc == -1) {
      hoc = 0;
      hstart.start_flag = false;
    }
  }
  hstart.counter = counter_start;
  lstart.p = loc;
  hstart.p = hoc;

  auto out = [&](int pos) -> float* { return dst + static_cast<std::ptrdiff_t>(pos) * dst_step; };
  int lo_pos = 0;
  int hi_pos = 0;
  *out(0) = 0.0f;
  if (n > 1) *out(1) = 0.0f;

  auto lowpass_output = [&](int t) {
    LoCursor c = lstart;
    // A lowpass shorter than the walk's first tap (a 1-tap filter asks for
    // tap 1) has no such tap: it counts as zero instead of reading past it.
    float s = t < ls ? lofilt[t] * L.at(c.p) : 0.0f;
    for (int i = t + 2; i < ls; i += 2) {
      move_lo(c, L.last());
      s += lofilt[i] * L.at(c.p);
    }
    if (lo_pos < n) *out(lo_pos) = s;
    ++lo_pos;
  };
  auto highpass_output = [&](int t, const HiCursor& from) {
    if (nh == 0) return;
    HiCursor c = from;
    float* o = hi_pos < n ? out(hi_pos) : nullptr;
    for (int i = t; i < hs; i += 2) {
      const bool stay = edge_hi(c, H.last(), asym, n_odd);
      if (o) *o += hifilt[i] * H.at(c.p) * c.sign;
      if (!stay) c.p += c.dir;
    }
    ++hi_pos;
  };

  for (int j = 0; j < nh; ++j) {
    for (int t = (j == 0 ? lotap : 1); t >= 0; --t) lowpass_output(t);
    if (lstart.p == 0) {
      if (lstart.start_flag) {
        lstart.start_flag = false;
      } else {
        lstart.dir = 1;
        lstart.p += lstart.dir;
      }
    } else {
      lstart.p += lstart.dir;
    }
    for (int t = (j == 0 ? hotap : 1); t >= 0; --t) highpass_output(t, hstart);
    if (hstart.p == 0) {
      if (hstart.start_flag) {
        hstart.start_flag = false;
      } else {
        hstart.dir = 1;
        hstart.sign = 1.0f;
        hstart.p += hstart.dir;
      }
    } else {
      hstart.p += hstart.dir;
    }
  }

  const int lo_end = n_odd ? (lotap ? 1 : 0) : (lotap ? 2 : 1);
  for (int t = 1; t >= lo_end; --t) lowpass_output(t);
  const int hi_end = n_odd ? (hotap ? 1 : 0) : (hotap ? 2 : 1);
  if (n_odd && hs == 2) {
    hstart.p -= hstart.dir;
    hstart.counter = 1;
  } else {
    hstart.counter = counter_start;
  }
  for (int t = 1; t >= hi_end; --t) highpass_output(t, hstart);
}

namespace {

// Closed form of the walk for a 7-tap lofilt and a 9-tap hifilt on lines of
// 6 or more samples; same products, same order, so the same floats.
struct Ext79 {
  int nl, nh;
  bool n_odd;
  int l(int i) const {
    if (i < 0) return -i;
    if (i >= nl) return n_odd ? 2 * (nl - 1) - i : 2 * nl - 1 - i;
    return i;
  }
  int h(int i) const {
    if (i < 0) return -1 - i;
    if (i >= nh) return n_odd ? 2 * nh - 1 - i : 2 * (nh - 1) - i;
    return i;
  }
};

void synthesize_line_79(float* dst, int dst_step, const float* src, int src_step, int n,
                        const float* lo, const float* hi, bool exchange) {
  const int nl = (n + 1) / 2;
  const int nh = n / 2;
  const float* L = exchange ? src + static_cast<std::ptrdiff_t>(nh) * src_step : src;
  const float* H = exchange ? src : src + static_cast<std::ptrdiff_t>(nl) * src_step;
  const Ext79 e{nl, nh, (n % 2) != 0};
  auto Lv = [&](int i) { return L[static_cast<std::ptrdiff_t>(e.l(i)) * src_step]; };
  auto Hv = [&](int i) { return H[static_cast<std::ptrdiff_t>(e.h(i)) * src_step]; };
  auto Ld = [&](int i) { return L[static_cast<std::ptrdiff_t>(i) * src_step]; };
  auto Hd = [&](int i) { return H[static_cast<std::ptrdiff_t>(i) * src_step]; };
  auto even = [&](int k, auto&& lv, auto&& hv) {
    float s = lo[1] * lv(k - 1);
    s += lo[3] * lv(k);
    s += lo[5] * lv(k + 1);
    s += hi[1] * hv(k - 2);
    s += hi[3] * hv(k - 1);
    s += hi[5] * hv(k);
    s += hi[7] * hv(k + 1);
    return s;
  };
  auto odd = [&](int k, auto&& lv, auto&& hv) {
    float s = lo[0] * lv(k - 1);
    s += lo[2] * lv(k);
    s += lo[4] * lv(k + 1);
    s += lo[6] * lv(k + 2);
    s += hi[0] * hv(k - 2);
    s += hi[2] * hv(k - 1);
    s += hi[4] * hv(k);
    s += hi[6] * hv(k + 1);
    s += hi[8] * hv(k + 2);
    return s;
  };
  for (int k = 0; 2 * k < n; ++k) {
    // Direct indexing where k-2 .. k+2 lie inside both bands.
    const bool inner = k >= 2 && k + 2 < nl && k + 2 < nh;
    float* o = dst + static_cast<std::ptrdiff_t>(2 * k) * dst_step;
    *o = inner ? even(k, Ld, Hd) : even(k, Lv, Hv);
    if (2 * k + 1 < n) o[dst_step] = inner ? odd(k, Ld, Hd) : odd(k, Lv, Hv);
  }
}

}  // namespace

namespace {

// d = w * r, or d += w * r: one product of one filter tap for every line.
constexpr int kMaxFusedTaps = 9;
// Lines transformed side by side in one block (see transform_rows).
constexpr int kBlock = 16;

inline void tap_first(float* __restrict d, float w, const float* __restrict r, int count) {
  for (int i = 0; i < count; ++i) d[i] = w * r[i];
}
inline void tap_add(float* __restrict d, float w, const float* __restrict r, int count) {
  for (int i = 0; i < count; ++i) d[i] += w * r[i];
}

// Lines side by side in memory (line step 1), as the columns of a region:
// one output position of every line at a time, so memory is walked row by
// row and the loop over lines vectorises. Every value still receives the
// same products in the same order as in the line-by-line form.
// Sum of taps[t] * rows[t][i] for t = 0..T-1, formed in that order, for each
// line i; fused so the partial sums stay in registers.
typedef float v4 __attribute__((vector_size(16)));

inline v4 load4(const float* p) {
  v4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <int T>
inline void fused_taps(float* __restrict d, const float* const* rows, const float* taps, int count) {
  if (count == kBlock) {
    // A full block: the sixteen partial sums live in four vector registers.
    // Lane-wise products and sums round exactly as the scalar ones.
    v4 acc[kBlock / 4];
    for (int q = 0; q < kBlock / 4; ++q) acc[q] = load4(rows[0] + 4 * q) * taps[0];
    for (int t = 1; t < T; ++t) {
      const float* r = rows[t];
      const float w = taps[t];
      for (int q = 0; q < kBlock / 4; ++q) acc[q] += load4(r + 4 * q) * w;
    }
    for (int q = 0; q < kBlock / 4; ++q) std::memcpy(d + 4 * q, &acc[q], sizeof(v4));
    return;
  }
  for (int i = 0; i < count; ++i) {
    float s = taps[0] * rows[0][i];
    for (int t = 1; t < T; ++t) s += taps[t] * rows[t][i];
    d[i] = s;
  }
}

void analyze_columns(float* dst, int dst_step, const float* src, int src_step, int count, int n,
                     const float* lo, int losize, const float* hi, int hisize, bool exchange) {
  const int nl = (n + 1) / 2;
  const int nh = n / 2;
  float* lo_out = exchange ? dst + static_cast<std::ptrdiff_t>(nh) * dst_step : dst;
  float* hi_out = exchange ? dst : dst + static_cast<std::ptrdiff_t>(nl) * dst_step;
  auto row = [&](int i) { return src + static_cast<std::ptrdiff_t>(reflect(i, n)) * src_step; };
  const float* rows[kMaxFusedTaps];
  auto output = [&](float* d, int c, const float* taps, int size) {
    if (size == 9 || size == 7) {
      if (c >= 0 && c + size <= n) {
        for (int t = 0; t < size; ++t) rows[t] = src + static_cast<std::ptrdiff_t>(c + t) * src_step;
      } else {
        for (int t = 0; t < size; ++t) rows[t] = row(c + t);
      }
      if (size == 9) {
        fused_taps<9>(d, rows, taps, count);
      } else {
        fused_taps<7>(d, rows, taps, count);
      }
      return;
    }
    tap_first(d, taps[0], row(c), count);
    for (int t = 1; t < size; ++t) tap_add(d, taps[t], row(c + t), count);
  };
  for (int k = 0; k < nl; ++k)
    output(lo_out + static_cast<std::ptrdiff_t>(k) * dst_step, 2 * k - losize / 2, lo, losize);
  for (int k = 0; k < nh; ++k)
    output(hi_out + static_cast<std::ptrdiff_t>(k) * dst_step, 2 * k + 1 - hisize / 2, hi, hisize);
}

void synthesize_columns_79(float* dst, int dst_step, const float* src, int src_step, int count,
                           int n, const float* lo, const float* hi, bool exchange) {
  const int nl = (n + 1) / 2;
  const int nh = n / 2;
  const float* L = exchange ? src + static_cast<std::ptrdiff_t>(nh) * src_step : src;
  const float* H = exchange ? src : src + static_cast<std::ptrdiff_t>(nl) * src_step;
  const Ext79 e{nl, nh, (n % 2) != 0};
  auto Lr = [&](int i) { return L + static_cast<std::ptrdiff_t>(e.l(i)) * src_step; };
  auto Hr = [&](int i) { return H + static_cast<std::ptrdiff_t>(e.h(i)) * src_step; };
  // Taps in the order they are summed: lowpass first, then highpass.
  const float even_taps[7] = {lo[1], lo[3], lo[5], hi[1], hi[3], hi[5], hi[7]};
  const float odd_taps[9] = {lo[0], lo[2], lo[4], lo[6], hi[0], hi[2], hi[4], hi[6], hi[8]};
  const std::ptrdiff_t step = src_step;
  for (int k = 0; 2 * k < n; ++k) {
    float* d = dst + static_cast<std::ptrdiff_t>(2 * k) * dst_step;
    if (k >= 2 && k + 2 < nl && k + 2 < nh) {
      // Inside both bands: no extension needed.
      const float* l = L + (k - 1) * step;
      const float* h = H + (k - 2) * step;
      const float* even_in[7] = {l, l + step, l + 2 * step, h, h + step, h + 2 * step, h + 3 * step};
      fused_taps<7>(d, even_in, even_taps, count);
      const float* odd_in[9] = {l, l + step, l + 2 * step, l + 3 * step, h,
                                h + step, h + 2 * step, h + 3 * step, h + 4 * step};
      fused_taps<9>(d + dst_step, odd_in, odd_taps, count);
      continue;
    }
    const float* even_rows[7] = {Lr(k - 1), Lr(k), Lr(k + 1), Hr(k - 2), Hr(k - 1), Hr(k), Hr(k + 1)};
    fused_taps<7>(d, even_rows, even_taps, count);
    if (2 * k + 1 >= n) break;
    const float* odd_rows[9] = {Lr(k - 1), Lr(k), Lr(k + 1), Lr(k + 2), Hr(k - 2),
                                Hr(k - 1), Hr(k),     Hr(k + 1), Hr(k + 2)};
    fused_taps<9>(d + dst_step, odd_rows, odd_taps, count);
  }
}

}  // namespace

void analyze_lines(float* dst, int dst_line_step, int dst_step, const float* src,
                   int src_line_step, int src_step, int count, int len, const float* lofilt,
                   int losize, const float* hifilt, int hisize, bool exchange) {
  if (count > 1 && dst_line_step == 1 && src_line_step == 1) {
    analyze_columns(dst, dst_step, src, src_step, count, len, lofilt, losize, hifilt, hisize, exchange);
    return;
  }
  for (int i = 0; i < count; ++i) {
    analyze_line(dst + static_cast<std::ptrdiff_t>(i) * dst_line_step, dst_step,
                 src + static_cast<std::ptrdiff_t>(i) * src_line_step, src_step, len, lofilt, losize,
                 hifilt, hisize, exchange);
  }
}

void synthesize_lines(float* dst, int dst_line_step, int dst_step, const float* src,
                      int src_line_step, int src_step, int count, int len, const float* lofilt,
                      int losize, const float* hifilt, int hisize, bool exchange) {
  const bool fast = losize == 7 && hisize == 9 && len >= 6;
  if (fast && count > 1 && dst_line_step == 1 && src_line_step == 1) {
    synthesize_columns_79(dst, dst_step, src, src_step, count, len, lofilt, hifilt, exchange);
    return;
  }
  for (int i = 0; i < count; ++i) {
    float* d = dst + static_cast<std::ptrdiff_t>(i) * dst_line_step;
    const float* s = src + static_cast<std::ptrdiff_t>(i) * src_line_step;
    if (fast) {
      synthesize_line_79(d, dst_step, s, src_step, len, lofilt, hifilt, exchange);
    } else {
      synthesize_line_walk(d, dst_step, s, src_step, len, lofilt, losize, hifilt, hisize, exchange);
    }
  }
}

namespace {

// Lines are transformed a block of kBlock lines at a time through scratch:
// the block's samples are copied side by side (sample j of line b at
// j * kBlock + b), transformed there in the column form, and copied back in
// place. Same products in the same order per value as line by line, but
// vectorised, and no image-sized work array to allocate and fault in.
// Partial blocks are computed over all kBlock lanes too (the scratch is
// always initialised); only the lanes in use are copied back.

struct Scratch {
  std::vector<float> in, out;
  bool make(int longest) {
    try {
      in.resize(static_cast<size_t>(kBlock) * static_cast<size_t>(longest));
      out.resize(in.size());
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
};

// Below this many samples in a pass a second thread costs more than it saves.
constexpr int64_t kTwoThreadSamples = int64_t{1} << 18;

// Two threads share a pass over `lines` lines of `len` samples: each takes
// whole blocks of kBlock lines with its own scratch, and every value is
// computed by the same operations as on one thread. One thread when the pass
// is small, there is no second scratch, or no thread can be started.
template <typename Pass>
void split_pass(int lines, int len, Scratch& sc0, Scratch* sc1, Pass&& pass) {
  const int blocks = (lines + kBlock - 1) / kBlock;
  if (!sc1 || blocks < 2 || int64_t{lines} * len < kTwoThreadSamples) {
    pass(0, lines, sc0);
    return;
  }
  const int split = blocks / 2 * kBlock;
  std::thread second;
  try {
    second = std::thread([&] { pass(split, lines, *sc1); });
  } catch (const std::system_error&) {
    pass(0, lines, sc0);
    return;
  }
  pass(0, split, sc0);
  second.join();
}

// A second scratch for the other thread, for images large enough to use it.
std::unique_ptr<Scratch> second_scratch(int width, int height) {
  if (int64_t{width} * height < kTwoThreadSamples || std::thread::hardware_concurrency() < 2) return nullptr;
  auto sc = std::make_unique<Scratch>();
  if (!sc->make(width > height ? width : height)) return nullptr;
  return sc;
}

// Rows [first, end) of a region, in place.
template <typename Transform>
void transform_rows(float* region, int stride, int first, int end, int n, Scratch& sc, Transform&& transform) {
  float* tin = sc.in.data();
  float* tout = sc.out.data();
  const int rows = end;
  for (int r0 = first; r0 < rows; r0 += kBlock) {
    const int bc = rows - r0 < kBlock ? rows - r0 : kBlock;
    float* block = region + static_cast<std::ptrdiff_t>(r0) * stride;
    if (bc == kBlock) {
      // Sixteen row streams in, one contiguous stream out (and back).
      for (int j = 0; j < n; ++j) {
        float* t = tin + static_cast<std::ptrdiff_t>(j) * kBlock;
        for (int b = 0; b < kBlock; ++b) t[b] = block[static_cast<std::ptrdiff_t>(b) * stride + j];
      }
      transform(tout, tin, kBlock);
      for (int j = 0; j < n; ++j) {
        const float* t = tout + static_cast<std::ptrdiff_t>(j) * kBlock;
        for (int b = 0; b < kBlock; ++b) block[static_cast<std::ptrdiff_t>(b) * stride + j] = t[b];
      }
      continue;
    }
    for (int b = 0; b < bc; ++b) {
      const float* s = block + static_cast<std::ptrdiff_t>(b) * stride;
      for (int j = 0; j < n; ++j) tin[static_cast<std::ptrdiff_t>(j) * kBlock + b] = s[j];
    }
    transform(tout, tin, kBlock);
    for (int b = 0; b < bc; ++b) {
      float* d = block + static_cast<std::ptrdiff_t>(b) * stride;
      for (int j = 0; j < n; ++j) d[j] = tout[static_cast<std::ptrdiff_t>(j) * kBlock + b];
    }
  }
}

// The columns of a region (cols wide, n high), in place.
// Columns [first, end) of a region n high, in place.
template <typename Transform>
void transform_columns(float* region, int stride, int first, int end, int n, Scratch& sc, Transform&& transform) {
  float* tin = sc.in.data();
  float* tout = sc.out.data();
  const int cols = end;
  for (int c0 = first; c0 < cols; c0 += kBlock) {
    const int bc = cols - c0 < kBlock ? cols - c0 : kBlock;
    for (int j = 0; j < n; ++j) {
      const float* s = region + static_cast<std::ptrdiff_t>(j) * stride + c0;
      float* t = tin + static_cast<std::ptrdiff_t>(j) * kBlock;
      for (int b = 0; b < bc; ++b) t[b] = s[b];
    }
    transform(tout, tin, kBlock);
    for (int j = 0; j < n; ++j) {
      float* d = region + static_cast<std::ptrdiff_t>(j) * stride + c0;
      const float* t = tout + static_cast<std::ptrdiff_t>(j) * kBlock;
      for (int b = 0; b < bc; ++b) d[b] = t[b];
    }
  }
}

}  // namespace

int wsq_decompose(float* fdata, int width, int height, const wavelet_nodes& nodes,
                  const float* hifilt, int hisize, const float* lofilt, int losize) {
  Scratch sc;
  if (!sc.make(width > height ? width : height)) {
    std::fprintf(stderr, "ERROR : wsq_decompose : malloc : fdata1\n");
    return -94;
  }
  const std::unique_ptr<Scratch> sc1 = second_scratch(width, height);
  for (const wavelet_node& nd : nodes) {
    if (nd.lenx <= 0 || nd.leny <= 0) continue;
    float* region = fdata + static_cast<std::ptrdiff_t>(nd.y) * width + nd.x;
    split_pass(nd.leny, nd.lenx, sc, sc1.get(), [&](int first, int end, Scratch& s) {
      transform_rows(region, width, first, end, nd.lenx, s, [&](float* out, const float* in, int lines) {
        analyze_columns(out, kBlock, in, kBlock, lines, nd.lenx, lofilt, losize, hifilt, hisize,
                        nd.inv_rw != 0);
      });
    });
    split_pass(nd.lenx, nd.leny, sc, sc1.get(), [&](int first, int end, Scratch& s) {
      transform_columns(region, width, first, end, nd.leny, s, [&](float* out, const float* in, int lines) {
        analyze_columns(out, kBlock, in, kBlock, lines, nd.leny, lofilt, losize, hifilt, hisize,
                        nd.inv_cl != 0);
      });
    });
  }
  return 0;
}

int wsq_reconstruct(float* fdata, int width, int height, const wavelet_nodes& nodes,
                    const transform_table& dtt, uint32_t node_mask) {
  if (!dtt.lodef || dtt.lofilt.empty()) {
    std::fprintf(stderr, "ERROR: wsq_reconstruct : Lopass filter coefficients not defined\n");
    return -95;
  }
  if (!dtt.hidef || dtt.hifilt.empty()) {
    std::fprintf(stderr, "ERROR: wsq_reconstruct : Hipass filter coefficients not defined\n");
    return -96;
  }
  Scratch sc;
  if (!sc.make(width > height ? width : height)) {
    std::fprintf(stderr, "ERROR : wsq_reconstruct : malloc : fdata1\n");
    return -97;
  }
  const float* lo = dtt.lofilt.data();
  const float* hi = dtt.hifilt.data();
  const int ls = static_cast<int>(dtt.lofilt.size());
  const int hs = static_cast<int>(dtt.hifilt.size());
  const std::unique_ptr<Scratch> sc1 = second_scratch(width, height);
  for (int k = kNumWaveletNodes - 1; k >= 0; --k) {
    const wavelet_node& nd = nodes[k];
    if (nd.lenx <= 0 || nd.leny <= 0 || !(node_mask >> k & 1u)) continue;
    float* region = fdata + static_cast<std::ptrdiff_t>(nd.y) * width + nd.x;
    split_pass(nd.lenx, nd.leny, sc, sc1.get(), [&](int first, int end, Scratch& s) {
      transform_columns(region, width, first, end, nd.leny, s, [&](float* out, const float* in, int lines) {
        synthesize_lines(out, 1, kBlock, in, 1, kBlock, lines, nd.leny, lo, ls, hi, hs, nd.inv_cl != 0);
      });
    });
    split_pass(nd.leny, nd.lenx, sc, sc1.get(), [&](int first, int end, Scratch& s) {
      transform_rows(region, width, first, end, nd.lenx, s, [&](float* out, const float* in, int lines) {
        synthesize_lines(out, 1, kBlock, in, 1, kBlock, lines, nd.lenx, lo, ls, hi, hs, nd.inv_rw != 0);
      });
    });
  }
  return 0;
}

}  // namespace wsq
