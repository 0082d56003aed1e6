// The WSQ handler: whole stream in, grey picture out (Format_Grayscale8, dots
// per metre from the ppi, the comment as text "Comment"); Size from the frame
// header alone; ScaledSize through the reduced-size decode; writing with the
// quality mapped to a bit rate.
#include "integrations/qt/wsq_plugin.h"

#include <QIODevice>
#include <QImage>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/wsq/reduced.h"
#include "imaging/wsq/wsq.h"
#include "imaging/wsq_host.h"

namespace {

// The largest stream read from a device: far above any real print (a 64
// megapixel frame at the encoder's highest rates is a few tens of MiB).
constexpr qint64 kMaxStreamBytes = qint64{256} << 20;

// QImageWriter's quality to the encoder's bit rate: -1 (unset) and 0 give
// 0.75 bits per pixel, the rate recommended for 500 ppi prints; 100 gives
// 2.25, the top of the range the viewer's WSQ dialog names. In between the
// rate, and so the coded size, grows linearly with the quality.
double bitrate_for_quality(int quality) {
  if (quality < 0) return 0.75;
  return 0.75 + 1.5 * std::min(quality, 100) / 100.0;
}

// The library's default pixel limit (kDefaultMaxImagePixels) holds here:
// the host has no settings of ours.
constexpr double kInchesPerMetre = 1.0 / 0.0254;

bool read_stream(QIODevice* device, std::vector<uint8_t>& bytes) {
  const qint64 size = device->size() - device->pos();
  if (!device->isSequential() && size > kMaxStreamBytes) return false;
  const QByteArray all = device->read(kMaxStreamBytes + 1);
  if (all.size() > kMaxStreamBytes) return false;
  bytes.assign(reinterpret_cast<const uint8_t*>(all.constData()),
               reinterpret_cast<const uint8_t*>(all.constData()) + all.size());
  return true;
}

}  // namespace

bool WsqHandler::canRead(QIODevice* device) {
  if (!device) return false;
  const QByteArray head = device->peek(4);
  return quorvel::wsq_signature(reinterpret_cast<const uint8_t*>(head.constData()), static_cast<size_t>(head.size()));
}

bool WsqHandler::canRead() const {
  if (!canRead(device())) return false;
  setFormat("wsq");
  return true;
}

bool WsqHandler::readHeader() const {
  if (header_read_) return size_.isValid();
  header_read_ = true;
  QIODevice* dev = device();
  if (!dev) return false;
  // The frame header stands after the table and comment segments; a few
  // KiB hold it in any stream written by an encoder, 64 KiB in any other.
  const QByteArray head = dev->peek(64 * 1024);
  int w = 0, h = 0;
  if (wsq::wsq_frame_size(reinterpret_cast<const uint8_t*>(head.constData()), static_cast<size_t>(head.size()), w,
                          h) != 0 ||
      w < 1 || h < 1)
    return false;
  size_ = QSize(w, h);
  return true;
}

bool WsqHandler::read(QImage* image) {
  try {
    std::vector<uint8_t> stream;
    if (!read_stream(device(), stream)) return false;
    int fw = 0, fh = 0;
    if (wsq::wsq_frame_size(stream.data(), stream.size(), fw, fh) != 0 || fw < 1 || fh < 1) return false;
    if (int64_t{fw} * fh > kDefaultMaxImagePixels) return false;
    const QSize target = scaled_size_.isValid() && !scaled_size_.isEmpty() ? scaled_size_ : QSize(fw, fh);
    QImage out;
    // The host's allocation limit (QImageReader::allocationLimit) holds too.
    if (!QImageIOHandler::allocateImage(target, QImage::Format_Grayscale8, &out)) return false;

    std::vector<uint8_t> pixels;
    int ppi = -1;
    if (target == QSize(fw, fh)) {
      wsq::decoded_image decoded;
      if (wsq::wsq_decode_mem(decoded, stream.data(), stream.size(), kDefaultMaxImagePixels) != 0) return false;
      pixels = std::move(decoded.pixels);
      ppi = decoded.ppi;
    } else if (quorvel::wsq_decode_scaled(pixels, ppi, stream.data(), stream.size(), target.width(), target.height(),
                                          kDefaultMaxImagePixels) != 0) {
      return false;
    }
    const int w = target.width(), h = target.height();
    for (int y = 0; y < h; ++y) std::memcpy(out.scanLine(y), pixels.data() + static_cast<size_t>(y) * w, w);
    if (ppi > 0) {
      // The picture covers the frame's area whatever its size: scale the density with it.
      const double dpm_x = ppi * kInchesPerMetre * w / fw, dpm_y = ppi * kInchesPerMetre * h / fh;
      out.setDotsPerMeterX(static_cast<int>(std::lround(dpm_x)));
      out.setDotsPerMeterY(static_cast<int>(std::lround(dpm_y)));
    }
    if (const auto comment = quorvel::wsq_last_comment(stream.data(), stream.size()))
      out.setText(QStringLiteral("Comment"), QString::fromUtf8(comment->data(), static_cast<qsizetype>(comment->size())));
    *image = std::move(out);
    return true;
  } catch (...) {
    return false;
  }
}

bool WsqHandler::write(const QImage& image) {
  try {
    if (image.isNull() || image.width() > wsq::kMaxDimension || image.height() > wsq::kMaxDimension) return false;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull()) return false;
    const int w = grey.width(), h = grey.height();
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) std::memcpy(pixels.data() + static_cast<size_t>(y) * w, grey.constScanLine(y), w);
    const int ppi = static_cast<int>(std::lround(image.dotsPerMeterX() / kInchesPerMetre));
    const QString text = image.text(QStringLiteral("Comment"));
    const QByteArray comment = text.toUtf8();
    std::vector<uint8_t> stream;
    if (wsq::wsq_encode_1(stream, static_cast<float>(bitrate_for_quality(quality_)), pixels.data(), w, h, 8, ppi,
                          text.isEmpty() ? nullptr : comment.constData()) != 0)
      return false;
    return device()->write(reinterpret_cast<const char*>(stream.data()), static_cast<qint64>(stream.size())) ==
           static_cast<qint64>(stream.size());
  } catch (...) {
    return false;
  }
}

QVariant WsqHandler::option(ImageOption option) const {
  switch (option) {
    case Size:
      return readHeader() ? QVariant(size_) : QVariant();
    case ScaledSize:
      return scaled_size_;
    case Quality:
      return quality_;
    case ImageFormat:
      return QImage::Format_Grayscale8;
    default:
      return {};
  }
}

void WsqHandler::setOption(ImageOption option, const QVariant& value) {
  if (option == ScaledSize) scaled_size_ = value.toSize();
  if (option == Quality) quality_ = value.toInt();
}

bool WsqHandler::supportsOption(ImageOption option) const {
  return option == Size || option == ScaledSize || option == Quality || option == ImageFormat;
}

QImageIOPlugin::Capabilities WsqPlugin::capabilities(QIODevice* device, const QByteArray& format) const {
  if (format == "wsq") return CanRead | CanWrite;
  if (!format.isEmpty() || !device || !device->isOpen()) return {};
  Capabilities caps;
  if (device->isReadable() && WsqHandler::canRead(device)) caps |= CanRead;
  if (device->isWritable()) caps |= CanWrite;
  return caps;
}

QImageIOHandler* WsqPlugin::create(QIODevice* device, const QByteArray& format) const {
  auto* handler = new WsqHandler;
  handler->setDevice(device);
  handler->setFormat(format.isEmpty() ? QByteArray("wsq") : format);
  return handler;
}
