// Binary Netpbm, as common writers produce it:
//   "P4" | "P5" | "P6"
//   anything up to the first digit 1-9 ('#' starts a comment to the line feed)
//   width (up to space or LF), one separator byte, height (up to space or LF)
//   P5/P6 only: the maxval, skipped up to and including the next space or LF
//   pixel data: P4 rows of ceil(w/8) bytes, bit 7 leftmost, set = black;
//               P5 one byte per sample whatever the maxval; P6 RGB triples.
// Pixels that short data does not cover stay white (255).
#include "imaging/diagnostics.h"
#include "imaging/pnm/pnm.h"

#include <algorithm>

#include <cstdio>
#include <string>

#include "imaging/grey.h"
#include "imaging/imaging.h"
#include "imaging/large_buffer.h"
#include "imaging/limits.h"

namespace {

constexpr size_t kMaxToken = 128;

struct Header {
  int64_t width = 0;
  int64_t height = 0;
  size_t data_offset = 0;
};

bool is_separator(uint8_t c) { return c == ' ' || c == '\n'; }

int64_t leading_decimal(const uint8_t* p, size_t n) {
  int64_t v = 0;
  for (size_t i = 0; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    v = v * 10 + (p[i] - '0');
    if (v > (int64_t{1} << 40)) break;  // far beyond any allocatable size
  }
  return v;
}

// Reads a token of at most kMaxToken bytes ending before a separator; leaves
// `pos` on the byte that ended it.
int64_t read_token(const uint8_t* d, size_t n, size_t& pos) {
  size_t start = pos;
  while (pos < n && !is_separator(d[pos]) && pos - start < kMaxToken) ++pos;
  return leading_decimal(d + start, pos - start);
}

Header scan_header(const uint8_t* d, size_t n, bool has_maxval) {
  Header h;
  size_t pos = 2;
  while (pos < n && !(d[pos] >= '1' && d[pos] <= '9')) {
    if (d[pos] == '#') {
      while (pos < n && d[pos] != '\n') ++pos;
    }
    if (pos < n) ++pos;
  }
  if (pos >= n) {
    h.data_offset = n;
    return h;
  }
  h.width = read_token(d, n, pos);
  if (pos < n) ++pos;
  h.height = read_token(d, n, pos);
  if (pos < n) ++pos;
  if (has_maxval) {
    while (pos < n && !is_separator(d[pos])) ++pos;
    if (pos < n) ++pos;
  }
  h.data_offset = pos;
  return h;
}

// Short data may be padded to at most this many times its size (and files
// of up to this many squared bytes of pixels always are).
constexpr int64_t kPnmMaxPadding = 64;

// The header of a P`digit` file whose size is within the pixel limit and
// whose data can hold the image (short data is padded, but a header
// promising far more than the file holds is damaged, not short). false,
// with the codec's line, when not.
bool checked_header(const uint8_t* data, int32_t length, char digit, bool has_maxval, Header& h, int32_t& result) {
  result = -1;
  if (!data || length <= 2 || data[0] != 'P' || data[1] != digit) return false;
  h = scan_header(data, static_cast<size_t>(length), has_maxval);
  if (planar_size(h.width, h.height) < 0) {
    quorvel::diagnostic("ERROR : pnm_read : image of %lld x %lld pixels is too large\n",
                 static_cast<long long>(h.width), static_cast<long long>(h.height));
    result = kLoadTooLarge;
    return false;
  }
  const int64_t row = digit == '4' ? (h.width + 7) / 8 : (digit == '5' ? h.width : 3 * h.width);
  const int64_t need = row * h.height;
  const int64_t avail = static_cast<int64_t>(length) - static_cast<int64_t>(h.data_offset);
  if (need > kPnmMaxPadding * std::max<int64_t>(avail, kPnmMaxPadding)) {
    quorvel::diagnostic("ERROR : pnm_read : header promises %lld bytes of pixels, the file holds %lld\n",
                 static_cast<long long>(need), static_cast<long long>(avail));
    return false;
  }
  return true;
}

// What the three readers share: magic, header, checks and a white buffer
// that `fill` covers with what the data holds. fill(p, avail, w, rows, out)
// gets the pixel data, its length, the size and the planar buffer.
template <typename Fill>
int32_t read_pnm(const uint8_t* data, int32_t length, char digit, bool has_maxval, std::vector<uint8_t>& slot,
                 int32_t* width, int32_t* height, Fill fill) {
  Header h;
  int32_t result;
  if (!checked_header(data, length, digit, has_maxval, h, result)) return result;
  std::vector<uint8_t> out(static_cast<size_t>(planar_size(h.width, h.height)), 255);
  fill(data + h.data_offset, static_cast<size_t>(length) - h.data_offset, static_cast<size_t>(h.width),
       static_cast<size_t>(h.height), out);
  slot = std::move(out);
  *width = static_cast<int32_t>(h.width);
  *height = static_cast<int32_t>(h.height);
  return 1;
}

std::vector<uint8_t> with_header(const char* magic, int32_t width, int32_t height, bool maxval,
                                 size_t data_bytes) {
  std::string header = std::string(magic) + "\n# Created by Brantel Sorvane\n" +
                       std::to_string(width) + " " + std::to_string(height) + "\n" +
                       (maxval ? "255\n" : "");
  std::vector<uint8_t> out;
  out.reserve(header.size() + data_bytes);
  out.insert(out.end(), header.begin(), header.end());
  return out;
}

}  // namespace

bool pnm_peek_size(const uint8_t* data, int32_t length, int64_t* width, int64_t* height) {
  if (!data || length <= 2 || data[0] != 'P' || data[1] < '4' || data[1] > '6') return false;
  Header h = scan_header(data, static_cast<size_t>(length), data[1] != '4');
  *width = h.width;
  *height = h.height;
  return true;
}

int32_t pnm_read_pbm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot,
                     int32_t* width, int32_t* height) {
  return read_pnm(data, length, '4', false, slot, width, height,
                  [](const uint8_t* p, size_t avail, size_t w, size_t rows, std::vector<uint8_t>& out) {
                    const size_t row_bytes = (w + 7) / 8;
                    const size_t plane = w * rows;
                    for (size_t y = 0; y < rows; ++y) {
                      for (size_t bx = 0; bx < row_bytes; ++bx) {
                        const size_t i = y * row_bytes + bx;
                        if (i >= avail) return;
                        const uint8_t byte = p[i];
                        for (size_t bit = 0; bit < 8; ++bit) {
                          const size_t x = bx * 8 + bit;
                          if (x >= w) break;  // padding bits of the row's last byte
                          const uint8_t v = (byte & (0x80 >> bit)) ? 0 : 255;
                          const size_t o = y * w + x;
                          out[o] = out[plane + o] = out[2 * plane + o] = v;
                        }
                      }
                    }
                  });
}

int32_t pnm_read_pgm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot,
                     int32_t* width, int32_t* height) {
  return read_pnm(data, length, '5', true, slot, width, height,
                  [](const uint8_t* p, size_t avail, size_t w, size_t rows, std::vector<uint8_t>& out) {
                    const size_t plane = w * rows;
                    const size_t n = avail < plane ? avail : plane;
                    for (size_t c = 0; c < 3; ++c) std::copy(p, p + n, out.begin() + static_cast<ptrdiff_t>(c * plane));
                  });
}

int32_t pnm_read_ppm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot,
                     int32_t* width, int32_t* height) {
  return read_pnm(data, length, '6', true, slot, width, height,
                  [](const uint8_t* p, size_t avail, size_t w, size_t rows, std::vector<uint8_t>& out) {
                    const size_t plane = w * rows;
                    const size_t whole = avail / 3 < plane ? avail / 3 : plane;
                    for (size_t i = 0; i < whole; ++i) {
                      out[i] = p[3 * i];
                      out[plane + i] = p[3 * i + 1];
                      out[2 * plane + i] = p[3 * i + 2];
                    }
                    // A last pixel cut inside its triple keeps the samples that arrived.
                    if (whole < plane) {
                      const size_t rest = avail - whole * 3;
                      for (size_t c = 0; c < rest; ++c) out[c * plane + whole] = p[3 * whole + c];
                    }
                  });
}

std::vector<uint8_t> pnm_write_pbm(const uint8_t* planar, int32_t width, int32_t height) {
  const size_t w = static_cast<size_t>(width), rows = static_cast<size_t>(height);
  const size_t row_bytes = (w + 7) / 8;
  std::vector<uint8_t> grey = planar_to_grey(planar, width, height);
  std::vector<uint8_t> out = with_header("P4", width, height, false, row_bytes * rows);
  const size_t start = out.size();
  out.resize(start + row_bytes * rows, 0);  // padding bits stay clear
  for (size_t y = 0; y < rows; ++y)
    for (size_t x = 0; x < w; ++x)
      if (grey[y * w + x] < 128) out[start + y * row_bytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return out;
}

std::vector<uint8_t> pnm_write_pgm(const uint8_t* planar, int32_t width, int32_t height) {
  std::vector<uint8_t> grey = planar_to_grey(planar, width, height);
  std::vector<uint8_t> out = with_header("P5", width, height, true, grey.size());
  out.insert(out.end(), grey.begin(), grey.end());
  return out;
}

std::vector<uint8_t> pnm_write_ppm(const uint8_t* planar, int32_t width, int32_t height) {
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> out = with_header("P6", width, height, true, 3 * plane);
  const size_t start = out.size();
  out.resize(start + 3 * plane);
  uint8_t* d = out.data() + start;
  for (size_t i = 0; i < plane; ++i) {
    d[3 * i] = planar[i];
    d[3 * i + 1] = planar[plane + i];
    d[3 * i + 2] = planar[2 * plane + i];
  }
  return out;
}

int32_t pnm_read_pgm_grey(const uint8_t* data, int32_t length, std::vector<uint8_t>& grey, int32_t* width,
                          int32_t* height) {
  Header h;
  int32_t result;
  if (!checked_header(data, length, '5', true, h, result)) return result;
  const size_t plane = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
  const size_t avail = static_cast<size_t>(length) - h.data_offset;
  const size_t n = avail < plane ? avail : plane;
  std::vector<uint8_t> out;
  if (!quorvel::reserve_large(out, plane)) return kLoadTooLarge;
  out.insert(out.end(), data + h.data_offset, data + h.data_offset + n);
  out.resize(plane, 255);
  grey = std::move(out);
  *width = static_cast<int32_t>(h.width);
  *height = static_cast<int32_t>(h.height);
  return 1;
}

std::vector<uint8_t> pnm_write_pgm_grey(const uint8_t* grey, int32_t width, int32_t height) {
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> out = with_header("P5", width, height, true, 0);
  const size_t header = out.size();
  quorvel::reserve_large(out, header + plane);
  out.insert(out.end(), grey, grey + plane);
  return out;
}
