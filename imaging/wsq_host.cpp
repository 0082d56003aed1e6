// Helpers for hosts of WSQ reading: signature, comment, thumbnails.
#include "imaging/wsq_host.h"

#include <algorithm>
#include <cmath>

#include "imaging/byte_cursor.h"
#include "imaging/thumbnail.h"
#include "imaging/wsq/reduced.h"
#include "imaging/wsq/wsq_stream.h"

namespace quorvel {

namespace {
// Measured on the shared prints against an area-filtered full decode: with
// no margin the mean difference reached 6.5 grey levels where a level was
// barely larger than the picture; with 1.25 it stays below 4.5, and a
// 256-pixel thumbnail of a 4000 x 2500 print still comes from 1/8 size.
constexpr double kLevelMargin = 1.25;
}  // namespace

bool wsq_signature(const uint8_t* data, size_t length) {
  if (length < 4 || data[0] != 0xFF || data[1] != 0xA0 || data[2] != 0xFF) return false;
  switch (0xFF00 | data[3]) {
    case wsq::kSOF:
    case wsq::kDTT:
    case wsq::kDQT:
    case wsq::kDHT:
    case wsq::kCOM:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> wsq_last_comment(const uint8_t* data, size_t length) {
  std::optional<std::string> last;
  ByteCursor cursor(data, length);
  uint16_t marker = 0;
  if (wsq::getc_marker_wsq(marker, wsq::marker_kind::soi, cursor)) return last;
  if (wsq::getc_marker_wsq(marker, wsq::marker_kind::any, cursor)) return last;
  while (marker != wsq::kSOB) {
    if (marker == wsq::kCOM) {
      std::string text;
      if (wsq::getc_comment(text, cursor)) return last;
      last = std::move(text);
    } else if (wsq::getc_skip_marker_segment(marker, cursor)) {
      return last;
    }
    if (wsq::getc_marker_wsq(marker, wsq::marker_kind::any, cursor)) return last;
  }
  return last;
}

int wsq_thumbnail(std::vector<uint8_t>& pixels, int& width, int& height, const uint8_t* data, size_t length,
                  int size, int64_t max_pixels) {
  int frame_w = 0, frame_h = 0;
  if (int r = wsq::wsq_frame_size(data, length, frame_w, frame_h)) return r;
  int tw = 0, th = 0;
  thumbnail_dimensions(frame_w, frame_h, size, tw, th);
  int ppi = -1;
  if (int r = wsq_decode_scaled(pixels, ppi, data, length, tw, th, max_pixels)) return r;
  width = tw;
  height = th;
  return 0;
}

int wsq_decode_scaled(std::vector<uint8_t>& pixels, int& ppi, const uint8_t* data, size_t length, int width,
                      int height, int64_t max_pixels) {
  if (width < 1 || height < 1 || int64_t{width} * height > max_pixels) return wsq::kDecodeOverPixelLimit;
  int frame_w = 0, frame_h = 0;
  if (int r = wsq::wsq_frame_size(data, length, frame_w, frame_h)) return r;
  // A level only a little larger than the picture keeps ridges near its
  // finest resolvable spacing at a contrast an area filter would not leave:
  // decode at a level at least kLevelMargin times larger.
  const int want_w = std::min(frame_w, static_cast<int>(std::ceil(width * kLevelMargin)));
  const int want_h = std::min(frame_h, static_cast<int>(std::ceil(height * kLevelMargin)));
  wsq::decoded_image reduced;
  int level = 0;
  if (int r = wsq::wsq_decode_reduced(reduced, level, data, length, want_w, want_h, max_pixels)) return r;
  ppi = reduced.ppi;
  if (level == 0 && reduced.width == width && reduced.height == height) {
    pixels = std::move(reduced.pixels);
    return 0;
  }
  if (reduced.width >= width && reduced.height >= height) {
    // A reduced pixel i stands for the frame's pixels around 2^level * i (the
    // lowpass is centred there), not for the block that starts there: the
    // footprints are placed accordingly, or the picture shifts by almost half
    // a pixel at every level.
    const double f = static_cast<double>(1 << level);
    const double shift = (f / 2.0 - 0.5) / f;
    pixels = area_resample(reduced.pixels.data(), reduced.width, reduced.height, 1, width, height,
                           frame_w / (width * f), frame_h / (height * f), shift);
    return 0;
  }
  // Larger than the frame in some direction: nearest pixel.
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y) * reduced.height / height);
    for (int x = 0; x < width; ++x) {
      const int sx = static_cast<int>(static_cast<int64_t>(x) * reduced.width / width);
      out[static_cast<size_t>(y) * width + x] = reduced.pixels[static_cast<size_t>(sy) * reduced.width + sx];
    }
  }
  pixels = std::move(out);
  return 0;
}

}  // namespace quorvel
