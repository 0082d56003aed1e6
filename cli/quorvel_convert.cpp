// quorvel-convert: the headless face of the viewer. Opens and saves by the
// same rules as the window (toolkit formats by lower-case extension, the rest
// through the imaging library).
#include <QCoreApplication>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch_command.h"
#include "cli/pdf_command.h"
#include "cli/transaction_commands.h"
#include "dispatch/image_details.h"
#include "dispatch/image_dispatch.h"
#include "dispatch/transaction_dispatch.h"
#include "imaging/file_io.h"
#include "imaging/imaging.h"
#include "imaging/thumbnail.h"
#include "imaging/wsq_host.h"

#ifndef QUORVEL_VERSION
// Stands in when the build defines no version; --version then prints "quorvel-convert 0".
#define QUORVEL_VERSION "0"
#endif

namespace {

// The defaults quoted here are repeated by hand in the code: 0.75 and 500 in run_convert, 256 in
// run_thumbnail. A change to one needs the other, as does a change to the accepted --kind numbers.
const char* const kUsage =
    "Usage:\n"
    "  quorvel-convert info FILE... [--all | --json] [--type8 WIDTH HEIGHT FORM]\n"
    "  quorvel-convert convert IN OUT [--kind N] [--type8 WIDTH HEIGHT FORM]\n"
    "                  [--bitrate R] [--ppi N] [--comment TEXT] [--report]\n"
    "  quorvel-convert batch INPUT_DIR OUTPUT_DIR --to FORMAT [options]\n"
    "  quorvel-convert extract FILE.an2 OUTDIR [--to FORMAT]\n"
    "  quorvel-convert pdf IN... OUT.pdf [--fit] [--ppi N] [--letter]\n"
    "  quorvel-convert thumbnail [-s SIZE] IN OUT.png [--type8 WIDTH HEIGHT FORM]\n"
    "  quorvel-convert --help | --version\n"
    "Both commands take --max-pixels N (the largest image read, default 64000000)\n"
    "and --verbose (the library's own diagnostics on standard error as well).\n"
    "\n"
    "info     prints width, height and format of each file; for WSQ also its ppi,\n"
    "         software implementation number and comment. --all prints every\n"
    "         header value (WSQ: comments, NISTCOM entries, frame header, filter\n"
    "         taps, bin widths, Huffman tables, blocks); --json prints the same\n"
    "         as one JSON object per file and line.\n"
    "convert  decodes IN and writes OUT. The output format comes from --kind or,\n"
    "         without it, from OUT's extension.\n"
    "         WSQ output: --bitrate (bits per pixel, default 0.75), --ppi (default\n"
    "         500), --comment (default none); --report prints the compression\n"
    "         ratio and the PSNR of decoding the written file again.\n"
    "extract  writes every image record of a transaction file (.an2, .eft, .nist,\n"
    "         .int) to OUTDIR, named by record number, type and position\n"
    "         (04-type14-right-thumb.wsq): the stored bytes, or converted to\n"
    "         FORMAT (png, wsq, pgm, ...). info lists a transaction's records.\n"
    "thumbnail writes IN as a PNG whose longest side is at most SIZE (default\n"
    "         256; never enlarged; grey stays grey). A transaction file gives its\n"
    "         first image record. WSQ is decoded at a reduced size directly.\n"
    "\n"
    "Output kinds: 1 WSQ, 2 BMP, 3 TIF, 4 PNG, 5 JPG, 6 RGB (SGI), 7 TGA, 8 JP2,\n"
    "              9 JPC, 10 PBM, 11 PGM, 12 PPM, 13 Type-8 uncompressed (.bin),\n"
    "              14 Type-8 Group 4 (.bin)\n"
    "PNG, JPEG, PNM, BMP, ICO and TIFF are written by extension (lower case).\n"
    "\n"
    "Type-8 signature images (.bin) keep their form and size in a side text file\n"
    "(same name, .txt), written with every Type-8 output and read with every .bin\n"
    "input. --type8 gives them for a .bin without one: FORM 0 uncompressed, 1 Group 4.\n"
    "\n"
    "pdf      prints each IN at its physical size from its ppi (--ppi N for files\n"
    "         stating none, default 500) on an A4 page of its own (--letter),\n"
    "         under a header line; a larger picture is cut into parts at 1:1,\n"
    "         or with --fit reduced to the page with its scale printed.\n"
    "batch    converts every file of chosen formats in a folder tree on several\n"
    "         threads; quorvel-convert batch --help tells more.\n";

// Set by quorvel_convert_main while it strips the shared options, before any command runs, because
// each Diagnostics object reads it just once, in its constructor.
bool g_verbose = false;

// Holds the library's diagnostics (one line per failure inside the codecs)
// back from the terminal while a load or save runs; the last one can
// complete the converter's single line. With --verbose they pass through.
class Diagnostics {
 public:
  Diagnostics() {
    if (g_verbose) return;
    // Text still buffered from before must reach the terminal now; flushed after the switch, it
    // would land in the capture.
    std::fflush(stderr);
    capture_ = std::tmpfile();
    // Without a temporary file saved_ stays -1 and nothing is redirected: the library's lines then
    // show on the terminal, and the command itself still works.
    saved_ = capture_ ? ::dup(STDERR_FILENO) : -1;
    if (saved_ < 0 || ::dup2(fileno(capture_), STDERR_FILENO) < 0) restore();
  }
  // Gives standard error back on early returns too; after last_reason() there is nothing left to
  // undo.
  ~Diagnostics() { restore(); }
  Diagnostics(const Diagnostics&) = delete;
  Diagnostics& operator=(const Diagnostics&) = delete;

  // The reason of the last "ERROR ..." line, e.g. "premature End Of Buffer".
  QString last_reason() {
    // Asking for the reason also ends the capture. Callers do so before they print a failure,
    // since a line from fail() written while standard error is still redirected would end in the
    // temporary file and not be seen.
    restore();
    return last_;
  }

 private:
  // May run several times: from a failed constructor, from last_reason() and from the destructor.
  // saved_ at -1 and a null capture_ mark the two halves as done, so a second call neither closes
  // a descriptor twice nor loses the reason already found.
  void restore() {
    if (saved_ >= 0) {
      // Order matters: buffered lines must go into the capture before descriptor 2 points at the
      // terminal again, or they would appear there and be missing from the search below.
      std::fflush(stderr);
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
      // Descriptor 2 was a duplicate of the capture's own and shared its file position, which now
      // stands at the end of what was written; reading has to start from the top.
      std::rewind(capture_);
      char line[1024];
      while (std::fgets(line, sizeof line, capture_)) {
        const QString text = QString::fromLocal8Bit(line).trimmed();
        // Each later ERROR line replaces the earlier one, so the last wins. The text after the
        // last colon is kept: "ERROR: block: premature End Of Buffer" gives "premature End Of
        // Buffer"; a line without a colon is kept whole.
        if (!text.startsWith("ERROR")) continue;
        const qsizetype colon = text.lastIndexOf(':');
        last_ = (colon >= 0 ? text.mid(colon + 1) : text).trimmed();
      }
    }
    if (capture_) {
      std::fclose(capture_);
      capture_ = nullptr;
    }
  }
  // Temporary file that receives standard error; null with --verbose and after restore(). Closing
  // it also deletes it.
  std::FILE* capture_ = nullptr;
  // Duplicate of the real standard error, owned here, or -1 while nothing is redirected.
  int saved_ = -1;
  // Outlives the capture, so the reason can be asked for again; empty with --verbose or when no
  // ERROR line came.
  QString last_;
};

// One line per failure: the library's message names the file itself (else
// the file comes first), completed by the codec's own reason when the
// message does not already hold it. A refused size says all there is.
int fail(const QString& file, const QString& reason, const QString& detail = {}, int32_t result = 0) {
  // For "a.wsq", "cannot read" and the detail "bad marker" the line becomes "a.wsq: cannot read
  // (bad marker)". The returned 1 is the exit status, so callers can return the call directly.
  QString line = reason.contains(file) ? reason : file + ": " + reason;
  if (result != kLoadTooLarge && !detail.isEmpty() && !line.contains(detail)) line += " (" + detail + ")";
  std::fprintf(stderr, "quorvel-convert: %s\n", line.toLocal8Bit().constData());
  return 1;
}

// Returns 2, which keeps a mistyped command line apart from the 1 of a file that failed; callers
// pass it straight on as the exit status.
int usage_error(const char* what) {
  std::fprintf(stderr, "quorvel-convert: %s (see --help)\n", what);
  return 2;
}

QString format_name(const QString& path) {
  // The toolkit test comes first, so such a name is labelled by its extension (".jpg" becomes
  // "JPG") and other names by the library's key. Callers compare the result with "WSQ" to find WSQ
  // input.
  if (quorvel::is_toolkit_extension(path)) return quorvel::file_extension(path).mid(1).toUpper();
  return QString::fromStdString(extension_key(path.toStdString()));
}

// `--type8 WIDTH HEIGHT FORM` taken out of args; 0 when absent, 2 when malformed.
int take_type8_option(QStringList& args, std::optional<quorvel::Type8SideInfo>& type8) {
  const qsizetype at = args.indexOf("--type8");
  if (at < 0) return 0;
  // All three values must exist: with the option at index 0, the list needs at least four entries.
  if (at + 3 >= args.size()) return usage_error("--type8 needs WIDTH HEIGHT FORM");
  bool ok_w = false, ok_h = false, ok_f = false;
  // The command line gives WIDTH HEIGHT FORM, but the structure starts with the form, hence the
  // offsets 3, 1, 2.
  quorvel::Type8SideInfo info{args[at + 3].toInt(&ok_f), args[at + 1].toInt(&ok_w), args[at + 2].toInt(&ok_h)};
  if (!ok_w || !ok_h || !ok_f || !quorvel::type8_side_info_valid(info))
    return usage_error("--type8 takes a positive WIDTH and HEIGHT and FORM 0 (uncompressed) or 1 (Group 4)");
  // The option and its values leave the list together, so the callers' own parsing does not take
  // the numbers for file names. type8 is set only here; on absence or error it keeps the caller's
  // value.
  args.remove(at, 4);
  type8 = info;
  return 0;
}

// Type-8 input goes through its side text file (or --type8); all else by extension.
quorvel::LoadedImage load_input(const QString& file, const std::optional<quorvel::Type8SideInfo>& type8,
                                QString* detail) {
  // detail is left untouched on this path, so a caller that starts with an empty string prints
  // nothing extra for other formats.
  if (!quorvel::is_type8_path(file)) return quorvel::load_image(file);
  const quorvel::Type8LoadOutcome t = quorvel::load_type8_image(file, type8);
  // A readable side file wins over --type8; the note appears only when the two disagree, so that a
  // repeated but equal option stays silent.
  if (t.side == quorvel::SideFileStatus::Ok && type8 && !(*type8 == t.info))
    std::fprintf(stderr, "quorvel-convert: %s: the side text file's form and size are used, not --type8\n",
                 file.toLocal8Bit().constData());
  if (detail)
    *detail = QStringLiteral(", form %1 (%2)").arg(t.info.form).arg(t.info.form == 1 ? "Group 4" : "uncompressed");
  return t.loaded;
}

// Every header value: readable lines (--all) or one JSON object per file per
// line (--json).
int run_info_details(const QStringList& files, const std::optional<quorvel::Type8SideInfo>& type8, bool json) {
  int status = 0;
  bool first = true;
  for (const QString& file : files) {
    const QJsonObject details = quorvel::describe_image_file(file, type8);
    // One failing file sets the status for the whole run, but its object is still printed and the
    // remaining files are still described.
    if (details.contains("error")) status = 1;
    if (json) {
      // toJson gives UTF-8 whatever the locale, whereas the readable text below is converted to
      // the local encoding. Compact form has no line breaks, which keeps one object to a line.
      std::printf("%s\n", QJsonDocument(details).toJson(QJsonDocument::Compact).constData());
    } else {
      std::printf("%s%s", first ? "" : "\n", quorvel::details_text(details).toLocal8Bit().constData());
    }
    first = false;
  }
  return status;
}

int run_info(QStringList files) {
  // Both options are removed wherever they stand, and repeats with them, so that only --type8 and
  // file names remain. If both are given, --json decides the form.
  const bool json = files.removeAll(QStringLiteral("--json")) > 0;
  const bool all = files.removeAll(QStringLiteral("--all")) > 0;
  std::optional<quorvel::Type8SideInfo> type8;
  if (int r = take_type8_option(files, type8)) return r;
  if (files.isEmpty()) return usage_error("info needs at least one file");
  if (json || all) return run_info_details(files, type8, json);
  int status = 0;
  for (const QString& file : files) {
    if (quorvel::is_transaction_path(file)) {
      // Or-ed in, so a transaction that succeeds does not clear the failure of an earlier file.
      status |= run_transaction_info(file);
      continue;
    }
    QString detail;
    // A new capture for each file keeps one file's reason from being reported for the next.
    Diagnostics diagnostics;
    const quorvel::LoadedImage loaded = load_input(file, type8, &detail);
    const QString why = diagnostics.last_reason();
    if (!loaded.ok()) {
      status = fail(file, loaded.error, why, loaded.result);
      continue;
    }
    // The library holds these values globally for the WSQ file loaded last, so they must be read
    // before the next turn of the loop loads another. A null comment prints as none, an empty one
    // as a pair of quotes.
    if (!loaded.via_toolkit && format_name(file) == "WSQ") {
      const char* comment = get_wsq_comment();
      detail = QStringLiteral(", ppi %1, implementation %2, comment %3")
                   .arg(get_wsq_ppi())
                   .arg(get_wsq_implementation_number())
                   .arg(comment ? "\"" + QString::fromUtf8(comment) + "\"" : QStringLiteral("none"));
    }
    std::printf("%s: width %d, height %d, format %s%s\n", file.toLocal8Bit().constData(), loaded.image.width(),
                loaded.image.height(), format_name(file).toLocal8Bit().constData(), detail.toLocal8Bit().constData());
  }
  return status;
}

// The save kind for an output name: lower-case toolkit extensions name their
// own encoder; anything else must match one of the library's kinds.
int32_t kind_from_name(const QString& out) {
  const QString ext = quorvel::file_extension(out);
  if (ext == ".bmp") return kSaveBmp;
  if (ext == ".tif" || ext == ".tiff") return kSaveTif;
  if (ext == ".png") return kSavePng;
  if (ext == ".jpg" || ext == ".jpeg") return kSaveJpg;
  if (quorvel::is_toolkit_extension(out)) return kSavePng;  // .pnm, .ico: the toolkit picks by extension
  // A result of 0 means that no kind matches; run_convert turns it into an error and does not try
  // to save.
  return quorvel::save_kind_for_path(out);
}

// Decodes the written WSQ file again and prints size ratio and PSNR.
int report_wsq(const QString& written, const QImage& source) {
  QFileInfo info(written);
  Diagnostics diagnostics;
  // The file is read back from disk, so the figures cover what was really stored. Loading it
  // changes the library's WSQ ppi and comment again, which does no harm here because the save is
  // over.
  const quorvel::LoadedImage back = quorvel::load_image(written);
  const QString why = diagnostics.last_reason();
  if (!back.ok()) return fail(written, back.error, why, back.result);
  // The grey values the WSQ encoder saw.
  const std::vector<uint8_t> a = quorvel::qimage_to_grey(source), b = quorvel::qimage_to_grey(back.image);
  double se = 0.0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
  // Grey pixels take one byte each, so the pixel count is the uncompressed size: 512 x 512 =
  // 262144 bytes against a file of 17476 gives 15.00:1.
  const double ratio = double(a.size()) / double(info.size());
  std::printf("compression ratio %.2f:1 (%lld bytes), ", ratio, static_cast<long long>(info.size()));
  // Identical pictures have no error to divide by, so they are reported apart.
  if (se == 0.0) {
    std::printf("PSNR inf (lossless)\n");
  } else {
    // The sum divided by the pixel count is the mean squared error; a mean of 1 gives 10 *
    // log10(65025), about 48.13 dB.
    std::printf("PSNR %.2f dB\n", 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / se));
  }
  return 0;
}

int run_convert(QStringList args) {
  std::optional<quorvel::Type8SideInfo> type8;
  if (int r = take_type8_option(args, type8)) return r;
  QStringList positional;
  // 0 stands for "no --kind given"; the option accepts 1 to 14 only, so the two cannot be
  // confused.
  int32_t kind = 0;
  double bitrate = 0.75;
  int32_t ppi = 500;
  // Optional so that an empty --comment text stays different from none at all: the first passes an
  // empty string to the library, the second a null pointer.
  std::optional<QByteArray> comment;
  bool report = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--kind") {
      if (i + 1 >= args.size()) return usage_error("--kind needs a number");
      bool ok = false;
      kind = args[++i].toInt(&ok);
      if (!ok || kind < 1 || kind > 14) return usage_error("--kind takes a number from 1 to 14");
    } else if (a == "--bitrate") {
      bool ok = false;
      // With no value after the option ok stays false, so a missing and an unreadable number end
      // in the same message. The negated comparison also refuses NaN, which "bitrate <= 0.0" would
      // let through.
      if (i + 1 < args.size()) bitrate = args[++i].toDouble(&ok);
      if (!ok || !(bitrate > 0.0)) return usage_error("--bitrate takes a positive number");
    } else if (a == "--ppi") {
      bool ok = false;
      if (i + 1 < args.size()) ppi = args[++i].toInt(&ok);
      if (!ok) return usage_error("--ppi takes a whole number");
    } else if (a == "--comment") {
      if (i + 1 >= args.size()) return usage_error("--comment needs a text");
      comment = args[++i].toUtf8();
    } else if (a == "--report") {
      report = true;
    } else if (a.startsWith("--")) {
      return usage_error(("unknown option " + a).toLocal8Bit().constData());
    } else {
      positional << a;
    }
  }
  if (positional.size() != 2) return usage_error("convert takes IN and OUT");
  const QString in = positional[0], out = positional[1];
  if (kind == 0) kind = kind_from_name(out);
  // A .bin name does not tell which of the two Type-8 forms is wanted, so it gets its own message
  // before the general one.
  if (kind == 0 && quorvel::is_type8_path(out))
    return fail(out, "name the Type-8 form with --kind 13 (uncompressed) or --kind 14 (Group 4)");
  if (kind == 0) return fail(out, "unknown output format; name it with --kind");

  Diagnostics load_diagnostics;
  const quorvel::LoadedImage loaded = load_input(in, type8, nullptr);
  // Ends this capture before save_diagnostics starts another; the object lives on to the end of
  // the function but has nothing left to restore.
  const QString load_why = load_diagnostics.last_reason();
  if (!loaded.ok()) return fail(in, loaded.error, load_why, loaded.result);
  // A toolkit extension on OUT outranks --kind 1: such a save gets no WSQ settings, and --report
  // is refused for it.
  const bool wsq_out = kind == kSaveWsq && !quorvel::is_toolkit_extension(out);
  if (report && !wsq_out) return usage_error("--report applies to WSQ output");
  if (wsq_out) {
    // Loading a WSQ input changed the library's ppi and comment: set all three.
    set_wsq_bitrate(bitrate);
    set_wsq_ppi(ppi);
    // The pointer refers to bytes owned by comment, which lives until the function returns and so
    // outlasts the save below.
    set_wsq_comment(comment ? comment->constData() : nullptr);
  }
  Diagnostics save_diagnostics;
  const quorvel::SaveOutcome saved = quorvel::save_image(out, kind, loaded.image);
  const QString save_why = save_diagnostics.last_reason();
  // The encoder's failures are complete in words; its diagnostic lines name internals.
  if (!saved.ok) return fail(out, saved.error, wsq_out ? QString() : save_why);
  // The path the save reports is printed, and reopened for --report, rather than OUT as typed.
  std::printf("%s -> %s (%d x %d)\n", in.toLocal8Bit().constData(), saved.written_path.toLocal8Bit().constData(),
              loaded.image.width(), loaded.image.height());
  if (report) return report_wsq(saved.written_path, loaded.image);
  return 0;
}


// Last step of both routes through run_thumbnail: grey pixels from the WSQ decoder come with
// channels 1, scaled pictures with whatever collapse_grey left.
int write_thumbnail(const QString& in, const QString& out, const uint8_t* pixels, int w, int h, int channels) {
  Diagnostics diagnostics;
  const int32_t r = quorvel::write_png_file(QFile::encodeName(out).constData(), pixels, w, h, channels);
  const QString why = diagnostics.last_reason();
  if (r != 0) return fail(out, "cannot write the thumbnail", why);
  std::printf("%s -> %s (%d x %d)\n", in.toLocal8Bit().constData(), out.toLocal8Bit().constData(), w, h);
  return 0;
}

// Tries the reduced WSQ decoding first; any other input, or a WSQ file for which that fails, is
// loaded in full and scaled down afterwards.
int run_thumbnail(QStringList args) {
  std::optional<quorvel::Type8SideInfo> type8;
  if (int r = take_type8_option(args, type8)) return r;
  int size = 256;
  QStringList positional;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "-s" || a == "--size") {
      bool ok = false;
      if (i + 1 < args.size()) size = args[++i].toInt(&ok);
      if (!ok || size < 1) return usage_error("-s takes a positive number of pixels");
    } else if (a.startsWith("-") && a.size() > 1) {
      return usage_error(("unknown option " + a).toLocal8Bit().constData());
    } else {
      // A lone "-" also counts as a name, since only longer words starting with a dash are taken
      // for options.
      positional << a;
    }
  }
  if (positional.size() != 2) return usage_error("thumbnail takes IN and OUT");
  const QString in = positional[0], out = positional[1];

  // WSQ: only the subbands the thumbnail needs are decoded.
  if (!quorvel::is_toolkit_extension(in) && format_name(in) == "WSQ") {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
    Diagnostics diagnostics;
    const bool ok = read_raw_from_filesize(QFile::encodeName(in).constData(), bytes) == 0 &&
                    quorvel::wsq_thumbnail(pixels, w, h, bytes.data(), bytes.size(), size,
                                           get_max_image_pixels()) == 0;
    // Called for its effect, not its value: standard error must be back before write_thumbnail
    // starts its own capture. The reason is dropped because the full load below finds its own.
    diagnostics.last_reason();
    if (ok) return write_thumbnail(in, out, pixels.data(), w, h, 1);
    // The reason is worded as convert words it: the file is read the usual way.
  }

  QImage picture;
  if (quorvel::is_transaction_path(in)) {
    const quorvel::TransactionFile file = quorvel::open_transaction(in);
    if (!file.ok()) return fail(in, file.error);
    QString error = QStringLiteral("the transaction holds no image record");
    for (size_t i = 0; i < file.parsed.records.size(); ++i) {
      if (!file.parsed.records[i].is_image()) continue;
      Diagnostics diagnostics;
      const quorvel::RecordImage record = quorvel::decode_record_image(file, i);
      const QString why = diagnostics.last_reason();
      // Only the first image record is tried: if it cannot be decoded the run fails, even when
      // later ones could be. Messages count records from 1, the index from 0.
      if (!record.ok()) return fail(in, QStringLiteral("record %1: %2").arg(i + 1).arg(record.error), why);
      picture = record.image;
      break;
    }
    if (picture.isNull()) return fail(in, error);
  } else {
    Diagnostics diagnostics;
    const quorvel::LoadedImage loaded = load_input(in, type8, nullptr);
    const QString why = diagnostics.last_reason();
    if (!loaded.ok()) return fail(in, loaded.error, why, loaded.result);
    picture = loaded.image;
  }
  // Scaled straight from the picture's rows (no copy of a picture that may
  // be the size of the pixel limit); a grey picture gives a grey thumbnail.
  if (picture.format() != QImage::Format_RGB888) picture = picture.convertToFormat(QImage::Format_RGB888);
  int w = 0, h = 0;
  quorvel::thumbnail_dimensions(picture.width(), picture.height(), size, w, h);
  int channels = 3;
  // The row stride is passed on its own because QImage pads rows to four bytes: a row 5 pixels
  // wide holds 15 bytes of RGB but takes 16.
  std::vector<uint8_t> scaled = quorvel::area_scale_rows(picture.constBits(), static_cast<size_t>(picture.bytesPerLine()),
                                                          picture.width(), picture.height(), 3, w, h);
  // Has to come before the write, where channels tells the PNG writer how many bytes make up a
  // pixel.
  quorvel::collapse_grey(scaled, channels);
  return write_thumbnail(in, out, scaled.data(), w, h, channels);
}
}  // namespace

// Called by the toolkit-free entry point (convert_launcher.cpp), which loads
// this converter as a module.
extern "C" __attribute__((visibility("default"))) int quorvel_convert_main(int argc, char** argv) {
  // The PDF's header line needs fonts, which only a GUI application has;
  // no display is needed for them.
  const bool pdf = argc > 1 && std::string(argv[1]) == "pdf";
  // Must be set before the application object is made, as the platform is chosen at its
  // construction. A value the user has set is kept.
  if (pdf && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  std::unique_ptr<QCoreApplication> app_holder =
      pdf ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  if (args.isEmpty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // The command has to be the first word; shared options are recognised only after it.
  const QString command = args.takeFirst();
  // Options of both commands.
  for (qsizetype i = 0; i < args.size();) {
    // Stripped here, ahead of the dispatch, because the commands' own parsers would refuse these
    // words as unknown options. As in run_pdf, the index stands still after a removal.
    if (args[i] == "--verbose") {
      g_verbose = true;
      args.removeAt(i);
    } else if (args[i] == "--max-pixels") {
      bool ok = false;
      // A missing value leaves ok false and meets the same usage error as a bad one. The upper
      // limit 1 << 28 is the 268435456 named in the message.
      const qlonglong n = i + 1 < args.size() ? args[i + 1].toLongLong(&ok) : 0;
      if (!ok || n < 1 || n > (qlonglong{1} << 28))
        return usage_error("--max-pixels takes a number of pixels from 1 to 268435456");
      set_max_image_pixels(n);
      args.remove(i, 2);
    } else {
      ++i;
    }
  }
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("quorvel-convert %s\n", QUORVEL_VERSION);
    return 0;
  }
  if (command == "info") return run_info(args);
  if (command == "convert") return run_convert(args);
  if (command == "batch") return run_batch(args);
  if (command == "extract") return run_transaction_extract(args);
  if (command == "pdf") return run_pdf(args);
  if (command == "thumbnail") return run_thumbnail(args);
  // Reached only when no command matched; otherwise the command's return value has already become
  // the exit status.
  return usage_error(("unknown command " + command).toLocal8Bit().constData());
}
