/*
 * Lists the records of a transaction file on stdout, or writes its image records out one by one.
 * Both commands open the file through open_transaction and give up only when it can't be opened; a
 * damaged file is still worked through, and the damage is reported last. Extraction either writes
 * a record's stored form or decodes it and saves it in the requested format. The helpers print
 * their own error to stderr and return an exit status, so callers just pass on or collect the
 * number.
 */
#include "cli/transaction_commands.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdio>

#include "dispatch/image_dispatch.h"
#include "dispatch/transaction_dispatch.h"
#include "dispatch/type8_side_file.h"
#include "imaging/file_io.h"
#include "imaging/formats.h"
#include "imaging/imaging.h"

namespace {

// The returned array is a temporary, so take constData() inside the printf call itself; a pointer
// kept past that statement would dangle.
QByteArray local(const QString& s) { return s.toLocal8Bit(); }

int file_failure(const QString& file, const QString& reason) {
  std::fprintf(stderr, "quorvel-convert: %s: %s\n", local(file).constData(), local(reason).constData());
  return 1;
}

// The damage report that follows a listing or an extraction of a damaged file.
int report_damage(const quorvel::TransactionFile& file) {
  return file_failure(file.path, QStringLiteral("damaged: %1; %2 records read")
                                     .arg(QString::fromStdString(file.parsed.problem))
                                     .arg(file.parsed.records.size()));
}

// 1-based, as wide as the file names extract writes.
QString record_number(size_t index, size_t count) {
  // At least two digits: record 7 of 9 gives "07", record 7 of 120 gives "007".
  const int width = std::max(2, static_cast<int>(QString::number(count).size()));
  return QStringLiteral("%1").arg(index + 1, width, 10, QLatin1Char('0'));
}

}  // namespace

int run_transaction_info(const QString& path) {
  const quorvel::TransactionFile file = quorvel::open_transaction(path);
  if (!file.ok()) return file_failure(path, file.error);
  const auto& records = file.parsed.records;
  std::printf("%s: transaction of %zu records\n", local(path).constData(), records.size());
  for (size_t i = 0; i < records.size(); ++i) {
    const transaction::Record& rec = records[i];
    // A negative idc leaves the column blank; 0 is a real value and is printed.
    const QString idc = rec.idc >= 0 ? QStringLiteral("IDC %1").arg(rec.idc) : QString();
    std::printf("  %s  %-8s %-8s %s\n", local(record_number(i, records.size())).constData(),
                transaction::type_name(rec.type).c_str(), local(idc).constData(),
                local(quorvel::describe_record(rec)).constData());
    if (!rec.note.empty()) std::printf("      note: %s\n", rec.note.c_str());
  }
  // The listing is complete by now, but a damaged file still exits with 1.
  return file.damaged() ? report_damage(file) : 0;
}

namespace {

// The output format named by --to: its extension and save kind (0 for the
// toolkit's formats, which go by extension).
bool output_format(const QString& name, QString* ext, int32_t* kind) {
  *ext = '.' + (name.startsWith('.') ? name.mid(1) : name).toLower();
  // A toolkit extension picks its own encoder, whatever the kind.
  *kind = quorvel::output_kind_for_path(ext->toStdString());
  // Tested before the kind, so a toolkit extension is accepted even when its kind lies outside the
  // range below. ".PNG" and "png" both arrive here as ".png".
  if (quorvel::is_toolkit_extension(*ext)) return true;
  return *kind == kSaveWsq || (*kind >= kSaveRgb && *kind <= kSavePpm);
}

int write_stored(const quorvel::TransactionFile& file, const transaction::Record& rec, const QString& out) {
  const std::vector<uint8_t> bytes = transaction::stored_file(file.bytes.data(), file.bytes.size(), rec);
  const std::string native = QFile::encodeName(out).toStdString();
  if (write_raw_from_memsize(native.c_str(), bytes.data(), bytes.size()) != 0)
    return file_failure(out, QStringLiteral("cannot write the file"));
  if (rec.codec == transaction::Codec::kType8Bits || rec.codec == transaction::Codec::kType8Group4) {
    // Our own Type-8 files keep their form and size beside them.
    const quorvel::Type8SideInfo info{rec.codec == transaction::Codec::kType8Group4 ? 1 : 0, rec.width, rec.height};
    const std::string side = quorvel::type8_side_file_path(native);
    // The image is already on disk here, so a failure leaves it without its side file and the
    // record counts as failed.
    if (quorvel::write_type8_side_file(side, info) != 0)
      return file_failure(QFile::decodeName(QByteArray::fromStdString(side)), QStringLiteral("cannot write the file"));
  }
  return 0;
}

int write_converted(const quorvel::TransactionFile& file, size_t index, const QString& out, int32_t kind) {
  const quorvel::RecordImage image = quorvel::decode_record_image(file, index);
  if (!image.ok()) return file_failure(file.path, QStringLiteral("record %1: %2").arg(index + 1).arg(image.error));
  // The record's resolution travels to every output that can state one.
  quorvel::StatedFacts facts;
  // A negative resolution becomes 0.
  facts.ppi = std::max(0, static_cast<int>(file.parsed.records[index].ppi));
  if (kind == kSaveWsq && !quorvel::is_toolkit_extension(out)) {
    // These setters take no image or file, so they must run before save_image, and they are
    // repeated for each WSQ record.
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    set_wsq_comment(nullptr);
  }
  const quorvel::SaveOutcome saved = quorvel::save_image(out, kind, image.image, facts);
  if (!saved.ok) return file_failure(out, saved.error);
  return 0;
}

}  // namespace

int run_transaction_extract(QStringList args) {
  QString to;
  const qsizetype at = args.indexOf(QStringLiteral("--to"));
  if (at >= 0) {
    if (at + 1 >= args.size()) {
      std::fprintf(stderr, "quorvel-convert: --to needs a format (see --help)\n");
      return 2;
    }
    to = args[at + 1];
    // Removes the option and its value, so only the two paths should remain. A second --to stays
    // in the list and fails the count check below.
    args.remove(at, 2);
  }
  if (args.size() != 2 || args[0].startsWith("--") || args[1].startsWith("--")) {
    std::fprintf(stderr, "quorvel-convert: extract takes FILE and OUTDIR (see --help)\n");
    return 2;
  }
  QString to_ext;
  int32_t kind = 0;
  // Checked before the file is opened or the folder made, so a bad format leaves the disk
  // untouched.
  if (!to.isEmpty() && !output_format(to, &to_ext, &kind)) {
    std::fprintf(stderr,
                 "quorvel-convert: --to takes png, jpg, bmp, tif, wsq, jp2, jpc, rgb, tga, pbm, pgm or ppm "
                 "(see --help)\n");
    return 2;
  }
  const QString path = args[0], dir = args[1];
  const quorvel::TransactionFile file = quorvel::open_transaction(path);
  if (!file.ok()) return file_failure(path, file.error);
  if (!QDir().mkpath(dir)) return file_failure(dir, QStringLiteral("cannot create the folder"));

  int status = 0;
  const auto& records = file.parsed.records;
  for (size_t i = 0; i < records.size(); ++i) {
    const transaction::Record& rec = records[i];
    if (!rec.is_image()) continue;
    const std::string stored = transaction::stored_extension(file.bytes.data(), file.bytes.size(), rec);
    // Applies with --to as well, and a skipped record leaves the exit status alone.
    if (stored.empty()) {
      std::printf("record %zu: %s, not an image: skipped\n", i + 1, rec.compression.c_str());
      continue;
    }
    const QString name = QString::fromStdString(transaction::record_file_stem(rec, i + 1, records.size())) +
                         (to.isEmpty() ? QString::fromStdString(stored) : to_ext);
    const QString out = QDir(dir).filePath(name);
    const int r = to.isEmpty() ? write_stored(file, rec, out) : write_converted(file, i, out, kind);
    // One failed record doesn't stop the rest; it only makes the final status 1.
    if (r != 0) {
      status = 1;
      continue;
    }
    std::printf("record %zu -> %s\n", i + 1, local(out).constData());
  }
  // report_damage returns 1, so this can't hide an earlier failure.
  if (file.damaged()) status = report_damage(file);
  return status;
}
