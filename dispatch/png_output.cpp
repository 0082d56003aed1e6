/*
 * Packs a picture's rows into one buffer without gaps and hands it to encode_png with one or three
 * channels. A Format_Grayscale8 picture is copied as it stands; any other is brought to RGB888,
 * scanned, and reduced to one channel when all its pixels are grey. A null picture, a failed
 * conversion and std::bad_alloc all come back as an empty vector.
 */
#include "dispatch/png_output.h"

#include <algorithm>
#include <new>

#include "imaging/png/png_writer.h"

namespace quorvel {

namespace {

bool every_pixel_grey(const QImage& rgb) {
  for (int y = 0; y < rgb.height(); ++y) {
    const uchar* p = rgb.constScanLine(y);
    for (int x = 0; x < rgb.width(); ++x, p += 3)
      if (p[0] != p[1] || p[1] != p[2]) return false;
  }
  return true;
}

}  // namespace

namespace {

std::vector<uint8_t> file_bytes(const QImage& image, int32_t ppi, const std::string& comment) {
  PngOptions options;
  options.ppi = ppi;
  options.comment = comment;
  const int w = image.width(), h = image.height();
  if (image.format() == QImage::Format_Grayscale8) {
    std::vector<uint8_t> grey(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Rows are copied one at a time because QImage normally pads them to four bytes: at w = 5 the
    // source rows start 8 bytes apart, the packed ones 5.
    for (int y = 0; y < h; ++y) std::copy_n(image.constScanLine(y), w, grey.data() + static_cast<size_t>(y) * w);
    return encode_png(grey.data(), w, h, 1, options);
  }
  const QImage rgb = image.format() == QImage::Format_RGB888 ? image : image.convertToFormat(QImage::Format_RGB888);
  if (rgb.isNull()) return {};
  const bool grey = every_pixel_grey(rgb);
  const int channels = grey ? 1 : 3;
  const size_t row = static_cast<size_t>(w) * static_cast<size_t>(channels);
  std::vector<uint8_t> pixels(row * static_cast<size_t>(h));
  for (int y = 0; y < h; ++y) {
    const uchar* src = rgb.constScanLine(y);
    uint8_t* dst = pixels.data() + static_cast<size_t>(y) * row;
    if (grey) {
      // Red can stand for all three channels, since every_pixel_grey found them equal.
      for (int x = 0; x < w; ++x) dst[x] = src[3 * x];
    } else {
      std::copy_n(src, row, dst);
    }
  }
  return encode_png(pixels.data(), w, h, channels, options);
}

}  // namespace

std::vector<uint8_t> png_file_bytes(const QImage& image, int32_t ppi, const std::string& comment) {
  if (image.isNull()) return {};
  try {
    return file_bytes(image, ppi, comment);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace quorvel
