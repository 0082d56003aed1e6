/*
 * Decodes a file into the picture the viewer shows, choosing the route by the file name. WSQ files
 * are read and decoded here, which keeps their resolution, software and encoder values and last
 * comment; Type-8 and other files go through the shared loaders, and their result is then
 * converted. Whatever the route, result 1 means success and other values come with an error text.
 * Loaded pictures that hold only grey are narrowed to one byte per pixel.
 */
#include "dispatch/view_picture.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "dispatch/image_dispatch.h"
#include "imaging/file_io.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/wsq/inspect.h"
#include "imaging/wsq/wsq.h"

namespace quorvel {

namespace {

// The decoder's pixel vector becomes the picture's memory: no copy of a
// 10-megapixel scan between the decode and the screen.
QImage adopt_grey(std::vector<uint8_t>&& pixels, int width, int height) {
  // The vector moves to the heap because QImage only points at its memory; the cleanup function
  // frees it when the last image sharing it goes. The width doubles as the bytes per line, since
  // the rows are packed without padding.
  auto* held = new std::vector<uint8_t>(std::move(pixels));
  QImage image(held->data(), width, height, width, QImage::Format_Grayscale8,
               [](void* info) { delete static_cast<std::vector<uint8_t>*>(info); }, held);
  if (image.isNull()) delete held;
  return image;
}

ViewPicture decode_wsq(const QString& path) {
  ViewPicture out;
  out.is_wsq = true;
  const QByteArray native = path.toUtf8();
  std::vector<uint8_t> file;
  int r = read_raw_from_filesize(native.constData(), file);
  if (r != 0) {
    out.result = r;
    out.error = QStringLiteral("cannot read %1").arg(path);
    return out;
  }
  wsq::decoded_image decoded;
  r = wsq::wsq_decode_mem(decoded, file.data(), file.size(), get_max_image_pixels());
  if (r != 0) {
    // Both limit codes are reported as one "too large" result; other decoder codes pass through
    // unchanged.
    const bool too_large = r == wsq::kDecodeOverPixelLimit || r == wsq::kDecodeOverWorkBudget;
    out.result = too_large ? kLoadTooLarge : r;
    out.error = too_large ? QStringLiteral("cannot decode WSQ file %1: image is larger than the pixel limit").arg(path)
                          : QStringLiteral("cannot decode WSQ file %1 (code %2)").arg(path).arg(r);
    return out;
  }
  // The status line shows the last comment before the image data, as a
  // load through the library does.
  wsq::stream_details details;
  // Failing to inspect the stream costs only the comment; the decoded picture is still used.
  if (wsq::inspect_stream(details, file.data(), file.size()) == 0 && !details.comments.empty())
    out.wsq_comment = QString::fromUtf8(details.comments.back());
  // Keeps the decoder's value as it is, while ppi below turns anything not positive into 0,
  // meaning none.
  out.wsq_ppi = decoded.ppi;
  out.ppi = decoded.ppi > 0 ? decoded.ppi : 0;
  out.wsq_software = decoded.software;
  out.wsq_encoder = decoded.encoder;
  out.image = adopt_grey(std::move(decoded.pixels), decoded.width, decoded.height);
  if (out.image.isNull()) {
    out.result = kLoadTooLarge;
    out.error = QStringLiteral("image of %1 x %2 pixels cannot be held in memory").arg(decoded.width).arg(decoded.height);
    return out;
  }
  out.result = 1;
  return out;
}

ViewPicture from_loaded(const LoadedImage& loaded) {
  ViewPicture out;
  out.result = loaded.result;
  out.error = loaded.error;
  out.via_toolkit = loaded.via_toolkit;
  out.source_bit_planes = loaded.source_bit_planes;
  if (!loaded.ok()) return out;
  const QImage grey = narrow_to_grey(loaded.image);
  // A null result means the picture has colour or could not be narrowed, so the loaded one is
  // kept.
  out.image = grey.isNull() ? loaded.image : grey;
  if (loaded.via_toolkit) out.ppi = ppi_from_dots_per_metre(loaded.image);
  return out;
}

}  // namespace

int ppi_from_dots_per_metre(const QImage& image) {
  const int dpm = image.dotsPerMeterX();
  // A reader that finds no resolution leaves Qt's own default in place.
  if (dpm <= 0 || dpm == QImage(1, 1, QImage::Format_Grayscale8).dotsPerMeterX()) return 0;
  // Rounding matters because whole dots per metre rarely match a whole ppi: 19685 * 0.0254 =
  // 499.999 becomes 500.
  return static_cast<int>(std::lround(dpm * 0.0254));
}

QImage narrow_to_grey(const QImage& image) {
  if (image.isNull()) return QImage();
  if (image.format() == QImage::Format_Grayscale8) return image;
  if (image.format() != QImage::Format_RGB888) {
    if (!image.allGray()) return QImage();
    return image.convertToFormat(QImage::Format_Grayscale8);
  }
  // RGB888 is compared byte by byte, and the first pixel with unequal channels ends the scan
  // before any grey image is allocated.
  const int w = image.width(), h = image.height();
  for (int y = 0; y < h; ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < w; ++x)
      if (line[3 * x] != line[3 * x + 1] || line[3 * x] != line[3 * x + 2]) return QImage();
  }
  QImage grey(w, h, QImage::Format_Grayscale8);
  if (grey.isNull()) return grey;
  for (int y = 0; y < h; ++y) {
    const uchar* line = image.constScanLine(y);
    uchar* out = grey.scanLine(y);
    for (int x = 0; x < w; ++x) out[x] = line[3 * x];
  }
  // A new QImage starts with default resolution, so the source's is carried over by hand.
  grey.setDotsPerMeterX(image.dotsPerMeterX());
  grey.setDotsPerMeterY(image.dotsPerMeterY());
  return grey;
}

ViewPicture decode_view_picture(const QString& path, const std::optional<Type8SideInfo>& type8) {
  if (extension_key(path.toStdString()) == "WSQ") return decode_wsq(path);
  if (is_type8_path(path)) return from_loaded(load_type8_image_per_call(path, type8).loaded);
  return from_loaded(load_image(path, ImageFileParams{}));
}

}  // namespace quorvel
