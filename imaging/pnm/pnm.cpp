// Netpbm: PBM (P1 plain, P4 raw), PGM (P2, P5) and PPM (P3, P6):
//   magic, then width, height and (PGM, PPM) maxval as decimal numbers, each
//   after any run of whitespace and '#' comments (to the end of the line);
//   raw data starts after the single whitespace byte that ends the last
//   number (a CR LF pair counts as one, for headers written with CR LF lines).
//   Raw: P4 rows of ceil(w/8) bytes, bit 7 leftmost, set = black; P5/P6 one
//        byte per sample up to maxval 255, two (big-endian) above.
//   Plain: P1 one character '0' (white) or '1' (black) per pixel, separators
//        optional; P2/P3 decimal samples separated by whitespace.
// Samples are scaled to 8 bits as round(v * 255 / maxval), ties to even (as
// Pillow does); a sample above the maxval counts as the maxval. Pixels that
// short data does not cover stay white (255).
#include "imaging/pnm/pnm.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/grey.h"
#include "imaging/imaging.h"
#include "imaging/large_buffer.h"
#include "imaging/library_state.h"

namespace {

enum class Family { Pbm, Pgm, Ppm };

struct Header {
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxval = 1;
  bool plain = false;
  size_t data_offset = 0;
};

const char* family_name(Family f) { return f == Family::Pbm ? "PBM" : f == Family::Pgm ? "PGM" : "PPM"; }
char plain_digit(Family f) { return f == Family::Pbm ? '1' : f == Family::Pgm ? '2' : '3'; }
char raw_digit(Family f) { return f == Family::Pbm ? '4' : f == Family::Pgm ? '5' : '6'; }
size_t channels(Family f) { return f == Family::Ppm ? 3 : 1; }

bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Skips whitespace and comments; false when the data ends first.
bool skip_space(const uint8_t* d, size_t n, size_t& pos) {
  while (pos < n) {
    if (d[pos] == '#') {
      while (pos < n && d[pos] != '\n' && d[pos] != '\r') ++pos;
    } else if (is_space(d[pos])) {
      ++pos;
    } else {
      return true;
    }
  }
  return false;
}

// The decimal number at `pos` (capped far beyond any valid value), or -1 when
// there is no digit there.
int64_t read_number(const uint8_t* d, size_t n, size_t& pos) {
  if (pos >= n || !is_digit(d[pos])) return -1;
  int64_t v = 0;
  for (; pos < n && is_digit(d[pos]); ++pos)
    if (v < (int64_t{1} << 40)) v = v * 10 + (d[pos] - '0');
  return v;
}

// The magic and header of a file of `family`; false with the reason.
bool scan_header(const uint8_t* d, size_t n, Family family, Header& h, std::string& why) {
  if (!d || n < 2 || d[0] != 'P' || (d[1] != plain_digit(family) && d[1] != raw_digit(family))) {
    why = std::string("no ") + family_name(family) + " magic (P" + plain_digit(family) + " or P" + raw_digit(family) + ")";
    return false;
  }
  h.plain = d[1] == plain_digit(family);
  const char* names[] = {"width", "height", "maxval"};
  int64_t* fields[] = {&h.width, &h.height, &h.maxval};
  const int count = family == Family::Pbm ? 2 : 3;
  size_t pos = 2;
  for (int i = 0; i < count; ++i) {
    if (!skip_space(d, n, pos)) {
      why = std::string("the header ends before the ") + names[i];
      return false;
    }
    *fields[i] = read_number(d, n, pos);
    if (*fields[i] < 0 || (pos < n && !is_space(d[pos]))) {
      why = std::string("the header's ") + names[i] + " is not a number";
      return false;
    }
  }
  if (h.width == 0 || h.height == 0) {
    why = "image size " + std::to_string(h.width) + " x " + std::to_string(h.height) +
          ": width and height must be at least 1";
    return false;
  }
  if (h.maxval < 1 || h.maxval > 65535) {
    why = "maxval " + std::to_string(h.maxval) + " is out of range (1 to 65535)";
    return false;
  }
  if (pos < n && d[pos] == '\r' && pos + 1 < n && d[pos + 1] == '\n') ++pos;
  h.data_offset = std::min(pos + 1, n);
  return true;
}

// Short data may be padded to at most this many times its size (and files
// of up to this many squared bytes of pixels always are).
constexpr int64_t kPnmMaxPadding = 64;

// The header of a file of `family` whose size is within the pixel limit and
// whose data can hold the image (short data is padded, but a header
// promising far more than the file holds is damaged, not short). Otherwise
// the reader's result (-1, or kLoadTooLarge) and the reason.
bool checked_header(const uint8_t* data, int32_t length, Family family, Header& h, int32_t& result,
                    std::string& why) {
  result = -1;
  if (length <= 2 || !scan_header(data, static_cast<size_t>(length), family, h, why)) {
    if (why.empty()) why = "the file is too short";
    return false;
  }
  if (planar_size(h.width, h.height) < 0) {
    why = pixel_limit_message(h.width, h.height);
    result = kLoadTooLarge;
    return false;
  }
  // The fewest bytes that hold every sample: plain samples take at least one
  // character each.
  const int64_t samples = h.width * h.height * static_cast<int64_t>(channels(family));
  const int64_t need = h.plain ? samples
                       : family == Family::Pbm ? (h.width + 7) / 8 * h.height
                                               : samples * (h.maxval > 255 ? 2 : 1);
  const int64_t avail = static_cast<int64_t>(length) - static_cast<int64_t>(h.data_offset);
  if (need > kPnmMaxPadding * std::max<int64_t>(avail, kPnmMaxPadding)) {
    why = "the header promises " + std::to_string(need) + " bytes of pixels, the file holds " +
          std::to_string(avail);
    return false;
  }
  return true;
}

// 8-bit value of each sample value up to the maxval.
std::vector<uint8_t> scale_table(int64_t maxval) {
  std::vector<uint8_t> t(static_cast<size_t>(maxval) + 1);
  for (int64_t v = 0; v <= maxval; ++v) {
    int64_t q = v * 255 / maxval;
    const int64_t r2 = 2 * (v * 255 % maxval);
    if (r2 > maxval || (r2 == maxval && (q & 1))) ++q;
    t[static_cast<size_t>(v)] = static_cast<uint8_t>(q);
  }
  return t;
}

// Every sample of the pixel data in file order (PBM: 0 black, 255 white),
// scaled to 8 bits, into out[0, count); samples the data does not hold stay
// as they are. false with the reason when a plain sample is malformed.
bool unpack_samples(const uint8_t* p, size_t avail, const Header& h, Family family, size_t count, uint8_t* out,
                    std::string& why) {
  const size_t w = static_cast<size_t>(h.width);
  if (family == Family::Pbm && !h.plain) {
    const size_t row_bytes = (w + 7) / 8;
    const size_t rows = count / w;
    for (size_t y = 0; y < rows; ++y)
      for (size_t bx = 0; bx < row_bytes; ++bx) {
        const size_t i = y * row_bytes + bx;
        if (i >= avail) return true;
        for (size_t bit = 0; bit < 8 && bx * 8 + bit < w; ++bit)  // padding bits of the row's last byte
          out[y * w + bx * 8 + bit] = (p[i] & (0x80 >> bit)) ? 0 : 255;
      }
    return true;
  }
  if (family == Family::Pbm) {
    size_t pos = 0;
    for (size_t i = 0; i < count && skip_space(p, avail, pos); ++i, ++pos) {
      if (p[pos] != '0' && p[pos] != '1') {
        why = "plain PBM pixel " + std::to_string(i) + " is not 0 or 1";
        return false;
      }
      out[i] = p[pos] == '1' ? 0 : 255;
    }
    return true;
  }
  if (!h.plain && h.maxval == 255) {
    std::memcpy(out, p, std::min(avail, count));
    return true;
  }
  const std::vector<uint8_t> table = scale_table(h.maxval);
  const auto scaled = [&](int64_t v) { return v > h.maxval ? uint8_t{255} : table[static_cast<size_t>(v)]; };
  if (!h.plain) {
    if (h.maxval <= 255) {
      for (size_t i = 0, n = std::min(avail, count); i < n; ++i) out[i] = scaled(p[i]);
    } else {
      for (size_t i = 0, n = std::min(avail / 2, count); i < n; ++i) out[i] = scaled(p[2 * i] << 8 | p[2 * i + 1]);
    }
    return true;
  }
  size_t pos = 0;
  for (size_t i = 0; i < count && skip_space(p, avail, pos); ++i) {
    const int64_t v = read_number(p, avail, pos);
    if (v < 0 || (pos < avail && !is_space(p[pos]) && p[pos] != '#')) {
      why = std::string("plain ") + family_name(family) + " sample " + std::to_string(i) + " is not a number";
      return false;
    }
    out[i] = scaled(v);
  }
  return true;
}

// The image as `planes` planes of width x height bytes (1: grey, only for
// PBM and PGM; 3: RGB, grey families repeated in each plane).
int32_t read_pnm(const uint8_t* data, int32_t length, Family family, size_t planes, std::vector<uint8_t>& slot,
                 int32_t* width, int32_t* height, std::string* why) {
  Header h;
  int32_t result;
  std::string reason;
  if (!checked_header(data, length, family, h, result, reason)) {
    if (why) *why = reason;
    return result;
  }
  const size_t plane = static_cast<size_t>(h.width) * static_cast<size_t>(h.height);
  const uint8_t* p = data + h.data_offset;
  const size_t avail = static_cast<size_t>(length) - h.data_offset;
  std::vector<uint8_t> out;
  if (!quorvel::reserve_large(out, planes * plane)) {
    if (why) *why = "not enough memory for " + std::to_string(h.width) + " x " + std::to_string(h.height) + " pixels";
    return kLoadTooLarge;
  }
  bool ok = true;
  if (family == Family::Pgm && !h.plain && h.maxval == 255) {
    // The common case, written once: no clearing of what the data covers.
    out.insert(out.end(), p, p + std::min(avail, plane));
    out.resize(planes * plane, 255);
    for (size_t c = 1; c < planes; ++c) std::memcpy(out.data() + c * plane, out.data(), plane);
  } else if (family != Family::Ppm) {
    out.resize(planes * plane, 255);
    ok = unpack_samples(p, avail, h, family, plane, out.data(), reason);
    for (size_t c = 1; c < planes; ++c) std::memcpy(out.data() + c * plane, out.data(), plane);
  } else if (!h.plain && h.maxval == 255) {
    out.resize(planes * plane, 255);
    const size_t whole = std::min(avail / 3, plane);
    for (size_t i = 0; i < whole; ++i) {
      out[i] = p[3 * i];
      out[plane + i] = p[3 * i + 1];
      out[2 * plane + i] = p[3 * i + 2];
    }
    // A last pixel cut inside its triple keeps the samples that arrived.
    if (whole < plane)
      for (size_t c = 0; c < avail - whole * 3; ++c) out[c * plane + whole] = p[3 * whole + c];
  } else {
    out.resize(planes * plane, 255);
    std::vector<uint8_t> rgb(3 * plane, 255);
    ok = unpack_samples(p, avail, h, family, 3 * plane, rgb.data(), reason);
    for (size_t i = 0; i < plane; ++i)
      for (size_t c = 0; c < 3; ++c) out[c * plane + i] = rgb[3 * i + c];
  }
  if (!ok) {
    if (why) *why = reason;
    return -1;
  }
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
  if (!data || length <= 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6') return false;
  const Family family = (data[1] - '1') % 3 == 0 ? Family::Pbm : (data[1] - '1') % 3 == 1 ? Family::Pgm : Family::Ppm;
  Header h;
  std::string why;
  scan_header(data, static_cast<size_t>(length), family, h, why);
  *width = h.width;
  *height = h.height;
  return true;
}

int32_t pnm_read_pbm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot, int32_t* width,
                     int32_t* height, std::string* why) {
  return read_pnm(data, length, Family::Pbm, 3, slot, width, height, why);
}

int32_t pnm_read_pgm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot, int32_t* width,
                     int32_t* height, std::string* why) {
  return read_pnm(data, length, Family::Pgm, 3, slot, width, height, why);
}

int32_t pnm_read_ppm(const uint8_t* data, int32_t length, std::vector<uint8_t>& slot, int32_t* width,
                     int32_t* height, std::string* why) {
  return read_pnm(data, length, Family::Ppm, 3, slot, width, height, why);
}

int32_t pnm_read_pgm_grey(const uint8_t* data, int32_t length, std::vector<uint8_t>& grey, int32_t* width,
                          int32_t* height, std::string* why) {
  return read_pnm(data, length, Family::Pgm, 1, grey, width, height, why);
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

std::vector<uint8_t> pnm_write_pgm_grey(const uint8_t* grey, int32_t width, int32_t height) {
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> out = with_header("P5", width, height, true, 0);
  const size_t header = out.size();
  quorvel::reserve_large(out, header + plane);
  out.insert(out.end(), grey, grey + plane);
  return out;
}
