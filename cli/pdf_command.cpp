/*
 * Turns the arguments after "pdf" into page options and a list of names, decodes the inputs in
 * their given order and hands all pictures to a single PDF export. Options are taken out of the
 * list first, so they may stand anywhere among the names; what remains is the inputs with the
 * output last. The export starts only after every input has decoded, so one unreadable picture
 * ends the run with 1 before it.
 */
#include "cli/pdf_command.h"

#include <QFileInfo>
#include <cstdio>
#include <vector>

#include "dispatch/true_scale.h"
#include "dispatch/view_picture.h"

namespace {

int pdf_usage(const char* what) {
  std::fprintf(stderr, "quorvel-convert: %s (see --help)\n", what);
  return 2;
}

}  // namespace

int run_pdf(QStringList args) {
  quorvel::TrueScaleOptions options;
  // The index moves only past names: removing an option pulls the next argument into its place,
  // and advancing then would skip it.
  for (qsizetype i = 0; i < args.size();) {
    const QString a = args[i];
    if (a == "--fit") {
      options.large = quorvel::LargePictures::Fit;
      args.removeAt(i);
    } else if (a == "--ppi") {
      bool ok = false;
      const int ppi = i + 1 < args.size() ? args[i + 1].toInt(&ok) : 0;
      if (!ok || ppi < 1 || ppi > 100000) return pdf_usage("--ppi takes a whole number from 1 to 100000");
      options.fallback_ppi = ppi;
      args.remove(i, 2);
    } else if (a == "--letter") {
      options.page = QPageSize(QPageSize::Letter);
      args.removeAt(i);
    } else if (a.startsWith("--")) {
      return pdf_usage(("unknown option " + a).toLocal8Bit().constData());
    } else {
      ++i;
    }
  }
  if (args.size() < 2) return pdf_usage("pdf takes one or more images and the PDF to write");
  const QString out = args.takeLast();
  if (!out.endsWith(".pdf", Qt::CaseInsensitive)) return pdf_usage("the last name must end in .pdf");

  std::vector<quorvel::PrintPicture> pictures;
  for (const QString& in : args) {
    quorvel::ViewPicture decoded = quorvel::decode_view_picture(in);
    if (!decoded.ok()) {
      // The path goes in front only when the decoder's message does not name it already.
      const QString why = decoded.error.contains(in) ? decoded.error : in + ": " + decoded.error;
      std::fprintf(stderr, "quorvel-convert: %s\n", why.toLocal8Bit().constData());
      return 1;
    }
    quorvel::PrintPicture p;
    p.image = std::move(decoded.image);
    p.name = QFileInfo(in).fileName();
    p.ppi = decoded.ppi;
    if (decoded.wsq_comment) p.comment = *decoded.wsq_comment;
    pictures.push_back(std::move(p));
  }
  const quorvel::PdfOutcome written = quorvel::export_true_scale_pdf(out, pictures, options);
  if (!written.ok) {
    std::fprintf(stderr, "quorvel-convert: %s\n", written.error.toLocal8Bit().constData());
    return 1;
  }
  std::printf("%s: %d page%s\n", out.toLocal8Bit().constData(), written.pages, written.pages == 1 ? "" : "s");
  return 0;
}
