/*
 * Walks the marker segments of a JPEG stream to count its scans without decoding, and turns too
 * many scans, or a size over the pixel limit, into a refusal text. toolkit_refusal asks the reader
 * for the size first and reads the whole file only for JPEG. The scan check needs nothing but
 * bytes, so it also serves data that is not in a file of its own.
 */
#include "dispatch/input_limits.h"

#include <QFile>

#include "imaging/imaging.h"

namespace quorvel {

namespace {

// FF counts here too: in FF FF D9 the scan loop steps one byte and then tests the second FF as the
// marker's start.
bool is_rst_or_stuffing(uint8_t code) { return code == 0x00 || (code >= 0xD0 && code <= 0xD7) || code == 0xFF; }

}  // namespace

int jpeg_scan_count(const QByteArray& bytes) {
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
  const qsizetype n = bytes.size();
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return -1;
  int scans = 0;
  qsizetype i = 2;
  while (i + 1 < n) {
    if (p[i] != 0xFF) return scans;  // damaged: the decoder will say so
    const uint8_t code = p[i + 1];
    if (code == 0xFF) {  // fill byte
      ++i;
      continue;
    }
    i += 2;
    if (code == 0xD9) break;
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD7)) continue;  // no length
    if (i + 1 >= n) break;
    // Big-endian, and it counts its own two bytes but not the marker: 00 10 moves i 16 bytes on
    // from here.
    const qsizetype length = (qsizetype{p[i]} << 8) | p[i + 1];
    if (length < 2) return scans;
    i += length;
    if (code != 0xDA) continue;
    ++scans;
    // Entropy-coded data runs to the next marker that is not stuffing or a restart.
    while (i + 1 < n && !(p[i] == 0xFF && !is_rst_or_stuffing(p[i + 1]))) ++i;
  }
  return scans;
}

QString jpeg_scan_refusal(const QByteArray& bytes) {
  const int scans = jpeg_scan_count(bytes);
  if (scans > kMaxJpegScans)
    return QStringLiteral("JPEG data has %1 scans, more than the %2 a picture needs").arg(scans).arg(kMaxJpegScans);
  return {};
}

QString toolkit_refusal(QImageReader& reader, const QString& path) {
  const int64_t limit = get_max_image_pixels();
  const QSize size = reader.size();
  if (size.isValid()) {
    const int64_t w = size.width(), h = size.height();
    // Dividing avoids overflow in w * h: with a limit of 100 and h = 30 the quotient is 3, so w =
    // 4 is refused.
    if (w < 1 || h < 1 || w > limit / h)
      return QStringLiteral("image of %1 x %2 pixels is larger than the limit of %3 pixels")
          .arg(w)
          .arg(h)
          .arg(limit);
  }
  if (reader.format() == "jpeg" || reader.format() == "jpg") {
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) return jpeg_scan_refusal(file.readAll());
  }
  return {};
}

}  // namespace quorvel
