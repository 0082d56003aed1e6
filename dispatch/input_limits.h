// Checks the toolkit path makes before a picture codec sees a file: the
// image size against the library's pixel limit, and the work a JPEG file can
// cause (its scans are counted from the markers first).
#pragma once

#include <QByteArray>
#include <QImageReader>
#include <QString>
#include <cstdint>

namespace quorvel {

// Progressive JPEG files have about ten scans; each scan is a full pass over
// the image, so a flood of empty scans costs time without holding data.
constexpr int kMaxJpegScans = 256;

// The number of scans (SOS segments) of a JPEG stream, counted up to EOI or
// the end of the data; -1 when the bytes are not a JPEG stream.
int jpeg_scan_count(const QByteArray& bytes);

// An empty string when a JPEG stream's scans are within kMaxJpegScans; else
// the reason. Files and transaction records alike go through it.
QString jpeg_scan_refusal(const QByteArray& bytes);

// An empty string when `reader` may decode its file; else the reason it must
// not (over the pixel limit, too many scans).
QString toolkit_refusal(QImageReader& reader, const QString& path);

}  // namespace quorvel
