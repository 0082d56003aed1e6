// quorvel-convert: the headless face of the viewer. Opens and saves by the
// same rules as the window (toolkit formats by lower-case extension, the rest
// through the imaging library).
#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <optional>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/image_dispatch.h"
#include "imaging/imaging.h"

#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif

namespace {

const char* const kUsage =
    "Usage:\n"
    "  quorvel-convert info FILE...\n"
    "  quorvel-convert convert IN OUT [--kind N] [--bitrate R] [--ppi N] [--comment TEXT] [--report]\n"
    "  quorvel-convert --help | --version\n"
    "\n"
    "info     prints width, height and format of each file; for WSQ also its ppi,\n"
    "         comment and software implementation number.\n"
    "convert  decodes IN and writes OUT. The output format comes from --kind or,\n"
    "         without it, from OUT's extension.\n"
    "         WSQ output: --bitrate (bits per pixel, default 0.75), --ppi (default\n"
    "         500), --comment (default none); --report prints the compression\n"
    "         ratio and the PSNR of decoding the written file again.\n"
    "\n"
    "Output kinds: 1 WSQ, 2 BMP, 3 TIF, 4 PNG, 5 JPG, 6 RGB (SGI), 7 TGA, 8 JP2,\n"
    "              9 JPC, 10 PBM, 11 PGM, 12 PPM\n"
    "PNG, JPEG, PNM, BMP, ICO and TIFF are written by extension (lower case).\n";

int fail(const QString& file, const QString& reason) {
  std::fprintf(stderr, "quorvel-convert: %s: %s\n", file.toLocal8Bit().constData(), reason.toLocal8Bit().constData());
  return 1;
}

int usage_error(const char* what) {
  std::fprintf(stderr, "quorvel-convert: %s (see --help)\n", what);
  return 2;
}

QString format_name(const QString& path) {
  if (quorvel::is_toolkit_extension(path)) return quorvel::file_extension(path).mid(1).toUpper();
  return QString::fromStdString(extension_key(path.toStdString()));
}

int run_info(const QStringList& files) {
  int status = 0;
  for (const QString& file : files) {
    const quorvel::LoadedImage loaded = quorvel::load_image(file);
    if (!loaded.ok()) {
      status = fail(file, loaded.error);
      continue;
    }
    std::printf("%s: width %d, height %d, format %s", file.toLocal8Bit().constData(), loaded.image.width(),
                loaded.image.height(), format_name(file).toLocal8Bit().constData());
    if (!loaded.via_toolkit && format_name(file) == "WSQ") {
      const char* comment = get_wsq_comment();
      std::printf(", ppi %d, implementation %d, comment ", get_wsq_ppi(), get_wsq_implementation_number());
      if (comment) {
        std::printf("\"%s\"", comment);
      } else {
        std::printf("none");
      }
    }
    std::printf("\n");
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
  return quorvel::save_kind_for_path(out);
}

// The grey values the WSQ encoder sees: (r + g + b) / 3.
std::vector<uint8_t> grey_of(const QImage& image) {
  const std::vector<uint8_t> planar = quorvel::qimage_to_planar(image);
  const size_t n = static_cast<size_t>(image.width()) * static_cast<size_t>(image.height());
  std::vector<uint8_t> grey(n);
  for (size_t i = 0; i < n; ++i) grey[i] = static_cast<uint8_t>((planar[i] + planar[n + i] + planar[2 * n + i]) / 3);
  return grey;
}

// Decodes the written WSQ file again and prints size ratio and PSNR.
int report_wsq(const QString& written, const QImage& source) {
  QFileInfo info(written);
  const quorvel::LoadedImage back = quorvel::load_image(written);
  if (!back.ok()) return fail(written, back.error);
  const std::vector<uint8_t> a = grey_of(source), b = grey_of(back.image);
  double se = 0.0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - double(b[i])) * (double(a[i]) - double(b[i]));
  const double ratio = double(a.size()) / double(info.size());
  std::printf("compression ratio %.2f:1 (%lld bytes), ", ratio, static_cast<long long>(info.size()));
  if (se == 0.0) {
    std::printf("PSNR inf (lossless)\n");
  } else {
    std::printf("PSNR %.2f dB\n", 10.0 * std::log10(255.0 * 255.0 * double(a.size()) / se));
  }
  return 0;
}

int run_convert(const QStringList& args) {
  QStringList positional;
  int32_t kind = 0;
  double bitrate = 0.75;
  int32_t ppi = 500;
  std::optional<QByteArray> comment;
  bool report = false;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == "--kind") {
      if (i + 1 >= args.size()) return usage_error("--kind needs a number");
      bool ok = false;
      kind = args[++i].toInt(&ok);
      if (!ok || kind < 1 || kind > 12) return usage_error("--kind takes a number from 1 to 12");
    } else if (a == "--bitrate") {
      bool ok = false;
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
  if (kind == 0) return fail(out, "unknown output format; name it with --kind");

  const quorvel::LoadedImage loaded = quorvel::load_image(in);
  if (!loaded.ok()) return fail(in, loaded.error);
  const bool wsq_out = kind == kSaveWsq && !quorvel::is_toolkit_extension(out);
  if (report && !wsq_out) return usage_error("--report applies to WSQ output");
  if (wsq_out) {
    // Loading a WSQ input changed the library's ppi and comment: set all three.
    set_wsq_bitrate(bitrate);
    set_wsq_ppi(ppi);
    set_wsq_comment(comment ? comment->constData() : nullptr);
  }
  const quorvel::SaveOutcome saved = quorvel::save_image(out, kind, loaded.image);
  if (!saved.ok) return fail(out, saved.error);
  std::printf("%s -> %s (%d x %d)\n", in.toLocal8Bit().constData(), saved.written_path.toLocal8Bit().constData(),
              loaded.image.width(), loaded.image.height());
  if (report) return report_wsq(saved.written_path, loaded.image);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const QString command = args.takeFirst();
  if (command == "--help" || command == "-h") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("quorvel-convert %s\n", QUORVEL_VERSION);
    return 0;
  }
  if (command == "info") {
    if (args.isEmpty()) return usage_error("info needs at least one file");
    return run_info(args);
  }
  if (command == "convert") return run_convert(args);
  return usage_error(("unknown command " + command).toLocal8Bit().constData());
}
