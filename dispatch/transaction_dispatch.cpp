/*
 * Opens a transaction file, describes its records and turns an image record into a QImage.
 * open_transaction reads the whole file into memory and parses it; the records then locate their
 * data by offset into those bytes, so the two must stay together. decode_record_image tries the
 * library's decoder first and, when that answers kNeedsToolkit, passes the record's bytes to
 * QImageReader after checking size and scans. Failures come back as text in the result's error.
 */
#include "dispatch/transaction_dispatch.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QStringList>
#include <algorithm>

#include "dispatch/image_dispatch.h"
#include "imaging/diagnostics.h"
#include "dispatch/input_limits.h"
#include "imaging/file_io.h"
#include "imaging/formats.h"
#include "imaging/imaging.h"

namespace quorvel {

namespace {

QImage grey_or_rgb_image(const transaction::DecodedImage& d) {
  return interleaved_to_qimage(d.pixels.data(), d.width, d.height, d.channels);
}

}  // namespace

// Decided by name alone, without opening the file; the directory part is cut off before the
// lookup, and a name without a known format gives false.
bool is_transaction_path(const QString& path) {
  const ImageFormat* format = format_for_path(QFileInfo(path).fileName().toStdString());
  return format && format->reader == FormatReader::Transaction;
}

TransactionFile open_transaction(const QString& path) {
  TransactionFile file;
  file.path = path;
  const QByteArray native = QFile::encodeName(path);
  const int32_t r = read_raw_from_filesize(native.constData(), file.bytes);
  if (r != 0) {
    file.error = r == -3 ? QStringLiteral("not enough memory to read the file") : QStringLiteral("cannot read the file");
    return file;
  }
  // On a parse problem the bytes, and whatever the parser filled in, stay in the result beside the
  // error, so check for the error before using the records.
  if (transaction::parse_transaction(file.bytes.data(), file.bytes.size(), file.parsed) != transaction::kOk)
    file.error = QString::fromStdString(file.parsed.problem);
  return file;
}

// A position outranks the record type, and 0 is a valid one; only a negative value means there is
// none.
QString record_subject(const transaction::Record& rec) {
  if (rec.position >= 0) return QString::fromStdString(transaction::position_name(rec.position));
  if (rec.type == 10) return QString::fromStdString(transaction::display_value(rec.image_kind)).toLower();
  if (rec.type == 8) return QStringLiteral("signature");
  return {};
}

QString describe_record(const transaction::Record& rec) {
  using transaction::Codec;
  QStringList parts;
  if (rec.type == 1) {
    if (const auto* ver = rec.field(2)) parts << QStringLiteral("version ") + QString::fromStdString(transaction::display_value(ver->value));
    if (const auto* tot = rec.field(4)) parts << QStringLiteral("type of transaction ") + QString::fromStdString(transaction::display_value(tot->value));
    return parts.join(QStringLiteral(", "));
  }
  if (!rec.is_image()) {
    if (rec.tagged) return QStringLiteral("%1 fields").arg(rec.fields.size());
    return QStringLiteral("%1 bytes of data").arg(rec.data_size);
  }
  if (const QString subject = record_subject(rec); !subject.isEmpty()) parts << subject;
  parts << QString::fromStdString(rec.compression);
  // Parts without a value are left out: 800 x 750 at 500 ppi ends in "800 x 750, 500 ppi", and at
  // ppi 0 in "800 x 750".
  if (rec.width > 0 || rec.height > 0) parts << QStringLiteral("%1 x %2").arg(rec.width).arg(rec.height);
  if (rec.ppi > 0) parts << QStringLiteral("%1 ppi").arg(rec.ppi);
  return parts.join(QStringLiteral(", "));
}

RecordImage decode_record_image(const TransactionFile& file, size_t index, int64_t max_pixels) {
  RecordImage out;
  // Zero or less selects the library's own pixel limit.
  if (max_pixels <= 0) max_pixels = get_max_image_pixels();
  if (!file.ok() || index >= file.parsed.records.size()) {
    out.error = QStringLiteral("no such record");
    return out;
  }
  const transaction::Record& rec = file.parsed.records[index];
  transaction::DecodedImage decoded;
  std::string why;
  const DiagnosticScope diagnostics;  // the codecs' lines: on the terminal only when the program echoes them
  const int r = transaction::decode_record(file.bytes.data(), file.bytes.size(), rec, decoded, why, max_pixels);
  if (r == transaction::kOk) {
    out.image = grey_or_rgb_image(decoded);
    if (out.image.isNull()) {
      out.error = QStringLiteral("an image of %1 x %2 pixels cannot be held in memory").arg(decoded.width).arg(decoded.height);
      return out;
    }
    out.note = QString::fromStdString(decoded.note);
    // The depth describes the record's data, not out.image, which is 24-bit either way: the two
    // Type-8 codecs give 1, the others 8 for one channel and 24 for three.
    out.depth = rec.codec == transaction::Codec::kType8Bits || rec.codec == transaction::Codec::kType8Group4
                    ? 1
                    : 8 * decoded.channels;
    out.wsq_software = decoded.wsq_software;
    return out;
  }
  if (r != transaction::kNeedsToolkit) {
    out.error = QString::fromStdString(why);
    return out;
  }
  // JPEG and PNG: the toolkit's readers, with the size checked before decoding.
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(file.bytes.data() + rec.data_offset),
                                             static_cast<qsizetype>(rec.data_size));
  // bytes borrows the record's data from file.bytes without copying, and buffer and reader work on
  // it in turn, so file must stay alive and unchanged until the read is done.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, rec.codec == transaction::Codec::kPng ? "png" : "jpeg");
  const QSize size = reader.size();
  // Multiplied in 64 bits, since 70000 x 70000 is 4.9 billion and would overflow an int. When the
  // reader cannot tell the size beforehand, this test is passed over.
  if (size.isValid() && static_cast<int64_t>(size.width()) * size.height() > max_pixels) {
    out.error = QStringLiteral("an image of %1 x %2 pixels is too large").arg(size.width()).arg(size.height());
    return out;
  }
  // PNG has no scans to count; whatever else arrives here is read as JPEG.
  if (rec.codec != transaction::Codec::kPng) {
    const QString refusal = jpeg_scan_refusal(bytes);
    if (!refusal.isEmpty()) {
      out.error = refusal;
      return out;
    }
  }
  QImage image;
  if (!reader.read(&image)) {
    out.error = QStringLiteral("the %1 data cannot be decoded: %2")
                    .arg(QString::fromStdString(rec.compression), reader.errorString());
    return out;
  }
  out.depth = image.isGrayscale() ? 8 : 24;
  out.image = image.convertToFormat(QImage::Format_RGB888);
  // A size mismatch is no failure: the picture keeps the size found in its data and the note gives
  // both. A record that states no width or height is not compared.
  if (rec.width > 0 && rec.height > 0 && (image.width() != rec.width || image.height() != rec.height))
    out.note = QStringLiteral("the record says %1 x %2, the image data holds %3 x %4")
                   .arg(rec.width)
                   .arg(rec.height)
                   .arg(image.width())
                   .arg(image.height());
  return out;
}

}  // namespace quorvel
