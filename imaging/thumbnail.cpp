// Thumbnail helpers: sizes, the area filter and PNG bytes (zlib).
#include "imaging/thumbnail.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "imaging/file_io.h"

namespace quorvel {

void thumbnail_dimensions(int width, int height, int size, int& out_width, int& out_height) {
  out_width = width;
  out_height = height;
  const int longest = std::max(width, height);
  // Pictures that already fit keep their size. Returning for size < 1 also keeps the clamps below
  // valid, whose lower bound of 1 must not exceed the upper.
  if (size < 1 || longest <= size) return;
  const double s = static_cast<double>(size) / longest;
  // 4000 x 3000 at 256 gives a factor of 0.064 and 256 x 192. A 5000 x 3 strip at 100 would get a
  // height of 0.06, rounded to 0, so the clamp lifts it to 1.
  out_width = std::clamp(static_cast<int>(std::lround(width * s)), 1, size);
  out_height = std::clamp(static_cast<int>(std::lround(height * s)), 1, size);
}

namespace {

// For each output index along one axis: the first source index it covers and
// the weights of the source indices from there (summing to 1).
struct Taps {
  // Output i uses source indices first[i] to first[i] + count[i] - 1.
  std::vector<int> first;
  std::vector<int> count;
  std::vector<double> weights;  // count[i] entries per output, in order
  // Where output i's weights begin in `weights`; needed because the counts differ from one output
  // to the next.
  std::vector<size_t> offset;
};

// Output o covers [o * scale + shift, (o + 1) * scale + shift), cut to the source. With 10 inputs,
// 4 outputs and scale 2.5, output 1 covers [2.5, 5): index 2 by half, 3 and 4 fully, with weights
// 0.2, 0.4 and 0.4. `in` must be at least 1.
Taps area_taps(int in, int out, double scale, double shift) {
  Taps t;
  t.first.resize(static_cast<size_t>(out));
  t.count.resize(static_cast<size_t>(out));
  t.offset.resize(static_cast<size_t>(out));
  for (int o = 0; o < out; ++o) {
    double a = std::max(0.0, o * scale + shift), b = std::min(static_cast<double>(in), (o + 1) * scale + shift);
    if (b <= a) {  // entirely outside: the nearest edge pixel
      // Before the source a is already 0, and past the end it is pulled back to in - 1. One whole
      // pixel then gets weight 1, which avoids a division by zero or a negative width below.
      a = std::clamp(std::floor(a), 0.0, in - 1.0);
      b = a + 1.0;
    }
    const int i0 = static_cast<int>(std::floor(a));
    const int i1 = std::min(in, static_cast<int>(std::ceil(b)));
    t.first[static_cast<size_t>(o)] = i0;
    t.count[static_cast<size_t>(o)] = i1 - i0;
    t.offset[static_cast<size_t>(o)] = t.weights.size();
    for (int i = i0; i < i1; ++i) {
      const double lo = std::max(a, static_cast<double>(i)), hi = std::min(b, static_cast<double>(i + 1));
      // Divides by the width left after cutting, not by scale, so the weights still sum to 1 at
      // the borders and the edges do not darken.
      t.weights.push_back((hi - lo) / (b - a));
    }
  }
  return t;
}

}  // namespace

std::vector<uint8_t> area_scale(const uint8_t* src, int width, int height, int channels, int out_width,
                                int out_height) {
  // A stride of 0 makes area_resample assume packed rows.
  return area_scale_rows(src, 0, width, height, channels, out_width, out_height);
}

std::vector<uint8_t> area_scale_rows(const uint8_t* src, size_t src_stride, int width, int height, int channels,
                                     int out_width, int out_height) {
  // With these scales and no shift, the output pixels together cover the source exactly.
  return area_resample(src, width, height, channels, out_width, out_height,
                       static_cast<double>(width) / out_width, static_cast<double>(height) / out_height, 0.0,
                       src_stride);
}

void collapse_grey(std::vector<uint8_t>& pixels, int& channels) {
  if (channels != 3) return;
  const size_t n = pixels.size() / 3;
  // Everything is checked before anything is changed, so a picture with a single coloured pixel
  // comes back intact.
  for (size_t i = 0; i < n; ++i)
    if (pixels[3 * i] != pixels[3 * i + 1] || pixels[3 * i] != pixels[3 * i + 2]) return;
  // Works in place because the write position i never passes the read position 3 * i: 10 10 10 20
  // 20 20 becomes 10 20.
  for (size_t i = 0; i < n; ++i) pixels[i] = pixels[3 * i];
  pixels.resize(n);
  channels = 1;
}

std::vector<uint8_t> area_resample(const uint8_t* src, int width, int height, int channels, int out_width,
                                   int out_height, double scale_x, double scale_y, double shift,
                                   size_t src_stride) {
  // The horizontal and vertical weights are independent, so each axis gets its own table and a
  // pixel's share is the product of the two. Halving a 4 x 4 picture weighs each of four pixels
  // 0.5 * 0.5 = 0.25.
  const Taps tx = area_taps(width, out_width, scale_x, shift), ty = area_taps(height, out_height, scale_y, shift);
  const size_t in_row = static_cast<size_t>(width) * channels;
  const size_t stride = src_stride ? src_stride : in_row;
  const size_t row = static_cast<size_t>(out_width) * channels;
  std::vector<uint8_t> out(row * static_cast<size_t>(out_height));
  // Columns first, one output row at a time through a single row of sums:
  // no intermediate picture to allocate (fresh pages cost more than the
  // arithmetic here).
  std::vector<double> column(in_row);
  for (int o = 0; o < out_height; ++o) {
    const double* wy = ty.weights.data() + ty.offset[static_cast<size_t>(o)];
    const int first_y = ty.first[static_cast<size_t>(o)], ny = ty.count[static_cast<size_t>(o)];
    // The sums belong to one output row and must start from zero for the next.
    std::fill(column.begin(), column.end(), 0.0);
    for (int k = 0; k < ny; ++k) {
      const uint8_t* s = src + static_cast<size_t>(first_y + k) * stride;
      // Sums every sample of the source row, channels still interleaved, into a row of the
      // source's width.
      for (size_t x = 0; x < in_row; ++x) column[x] += wy[k] * s[x];
    }
    uint8_t* d = out.data() + static_cast<size_t>(o) * row;
    for (int ox = 0; ox < out_width; ++ox) {
      const double* wx = tx.weights.data() + tx.offset[static_cast<size_t>(ox)];
      const int first_x = tx.first[static_cast<size_t>(ox)], nx = tx.count[static_cast<size_t>(ox)];
      for (int c = 0; c < channels; ++c) {
        double sum = 0.0;
        for (int k = 0; k < nx; ++k) sum += wx[k] * column[static_cast<size_t>(first_x + k) * channels + c];
        // Rounding happens only here, after both passes, so no error builds up between them. The
        // bounds are long because lround returns long and std::clamp needs one type.
        d[static_cast<size_t>(ox) * channels + c] = static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
    }
  }
  return out;
}

namespace {

// Appends the high byte first: 13 becomes 0, 0, 0, 13.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

// The length counts only the data, while the checksum covers the type and the data. `start` is
// therefore taken after the length is written. An empty chunk still gets a checksum over its four
// type letters.
void chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  put32(png, static_cast<uint32_t>(data.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, png.data() + start, static_cast<uInt>(png.size() - start));
  put32(png, static_cast<uint32_t>(crc));
}

}  // namespace

// `pixels` must hold height packed rows of width * channels bytes; there is no stride here.
int32_t write_png_file(const char* path, const uint8_t* pixels, int width, int height, int channels) {
  if (width < 1 || height < 1 || (channels != 1 && channels != 3)) {
    std::fprintf(stderr, "ERROR : write_png_file : cannot write a %d x %d picture of %d channels\n", width, height,
                 channels);
    return -5;
  }
  const size_t row = static_cast<size_t>(width) * channels;
  std::vector<uint8_t> raw;
  // Each row is preceded by one filter byte, so a 2 x 1 RGB picture takes 7 bytes before
  // compression.
  raw.reserve((row + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    raw.insert(raw.end(), pixels + static_cast<size_t>(y) * row, pixels + static_cast<size_t>(y + 1) * row);
  }
  // compressBound gives the largest possible result, so the buffer cannot be too small. compress2
  // then replaces packed_size with the real size, and the resize below trims to it.
  uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<uint8_t> packed(packed_size);
  // The fastest level: for a thumbnail of a print it costs three times less
  // than the default and makes the file about a tenth larger.
  if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    std::fprintf(stderr, "ERROR : write_png_file : cannot compress the picture for %s\n", path);
    return -3;
  }
  packed.resize(packed_size);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(ihdr, static_cast<uint32_t>(width));
  put32(ihdr, static_cast<uint32_t>(height));
  // 8 bits per sample, colour type 0 for grey or 2 for RGB, then the default compression and
  // filter methods and no interlacing. With the two sides this makes the 13 bytes of the header
  // chunk.
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(channels == 1 ? 0 : 2), 0, 0, 0});
  chunk(png, "IHDR", ihdr);
  chunk(png, "IDAT", packed);
  chunk(png, "IEND", {});
  // A thumbnail is made again if lost: no waiting for the disk.
  return write_raw_from_memsize(path, png.data(), png.size(), false);
}

}  // namespace quorvel
