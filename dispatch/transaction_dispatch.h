// Transaction files for the viewer and the converter: reading the file, the
// record descriptions people see, and every record's image as a QImage (the
// toolkit decodes the JPEG and PNG records, the library the rest).
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

#include "imaging/transaction/transaction.h"

namespace quorvel {

// ".an2", ".eft", ".nist" or ".int", in any case.
bool is_transaction_path(const QString& path);

struct TransactionFile {
  QString path;
  std::vector<uint8_t> bytes;
  transaction::Transaction parsed;
  QString error;  // the file cannot be read or is no transaction; empty otherwise
  bool ok() const { return error.isEmpty(); }
  // Reading stopped early: parsed.problem says where. Records before it are kept.
  bool damaged() const { return ok() && !parsed.complete; }
};

TransactionFile open_transaction(const QString& path);

// What the image shows: "right thumb", "face", "signature"; empty when unknown.
QString record_subject(const transaction::Record& record);

// "right thumb, WSQ20, 72 x 64, 500 ppi" and the like; for records without an
// image what they hold ("version 0400, 8 records listed", "5 fields").
QString describe_record(const transaction::Record& record);

struct RecordImage {
  QImage image;      // 24-bit RGB; null on failure
  QString error;     // why there is no image
  QString note;      // what disagrees with the record, when the image came anyway
  int depth = 0;     // bits per pixel of the picture as stored: 1, 8 or 24
  int wsq_software = -1;
  bool ok() const { return !image.isNull(); }
};

// `max_pixels` 0: the library's pixel limit (set_max_image_pixels, the
// converter's --max-pixels, the viewer's setting).
RecordImage decode_record_image(const TransactionFile& file, size_t index, int64_t max_pixels = 0);

}  // namespace quorvel
