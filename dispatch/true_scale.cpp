/*
 * Lays pictures out on pages so that one inch of paper holds as many image pixels as the picture's
 * ppi, and writes the result as a PDF. The export builds the document in memory, lets the painting
 * routine fill its pages, and writes the file only once at least one page exists. Painting takes
 * each picture in turn and picks one of three layouts: whole at 1:1, reduced to fit, or cut into
 * parts at 1:1. Every page gets a header line stating the scale used. The small conversion
 * functions share the 25.4 mm inch and return a harmless fallback when a ppi is missing.
 */
#include "dispatch/true_scale.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <cmath>

#include "dispatch/image_dispatch.h"

namespace quorvel {

namespace {

// Device units per inch of the PDF: fine enough that a picture's placement
// and size are exact to a thousandth of a millimetre.
constexpr int kPdfResolution = 1200;

QString mm_text(double mm) { return QString::number(mm, 'f', 1); }

}  // namespace

// Multiplies by the double before dividing, so no fraction is lost: 545 pixels at 500 ppi give
// 27.686 mm, shown as "27.7" in the header.
double millimetres(int pixels, int ppi) { return ppi > 0 ? pixels * 25.4 / ppi : 0.0; }

double matching_zoom(double zoom_first, int ppi_first, int ppi_second) {
  // A screen pixel covers 25.4 / (ppi * zoom) mm in each pane: equal when
  // ppi_first * zoom_first = ppi_second * zoom_second.
  if (ppi_first <= 0 || ppi_second <= 0) return zoom_first;
  // For example, zoom 2 on a 500 ppi picture is matched by zoom 1 on a 1000 ppi one.
  return zoom_first * ppi_first / ppi_second;
}

double mm_per_screen_pixel(double zoom, int ppi) { return ppi > 0 && zoom > 0 ? 25.4 / (ppi * zoom) : 0.0; }

QString true_scale_header(const PrintPicture& picture, int ppi_used, const QDateTime& date, const QString& scale) {
  QStringList parts;
  parts << picture.name;
  parts << (picture.ppi > 0 ? QStringLiteral("%1 ppi").arg(picture.ppi)
                            : QStringLiteral("no ppi in the file, printed as %1 ppi").arg(ppi_used));
  // The size is that of the whole picture at 1:1, also on pages that show one part or a reduced
  // copy; the scale text at the end tells them apart.
  parts << QStringLiteral("%1 x %2 mm")
               .arg(mm_text(millimetres(picture.image.width(), ppi_used)),
                    mm_text(millimetres(picture.image.height(), ppi_used)));
  // simplified() folds line breaks and runs of blanks into single spaces, which keeps the header
  // on one line.
  if (!picture.comment.isEmpty()) parts << picture.comment.simplified();
  parts << date.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  parts << scale;
  return parts.join(QStringLiteral("   "));
}

int paint_true_scale(QPainter& painter, QPagedPaintDevice& device, const std::vector<PrintPicture>& pictures,
                     const TrueScaleOptions& options) {
  const double dpi = device.logicalDpiX();
  // Only the size of this rectangle is used: the painter's origin already lies at the corner
  // inside the margins, so adding its offset would apply the margins twice.
  const QRectF paper = QRectF(device.pageLayout().paintRectPixels(static_cast<int>(std::lround(dpi))));
  const QSizeF area_size(paper.width(), paper.height());

  QFont font(QStringLiteral("Sans Serif"));
  font.setPointSizeF(8.0);
  painter.setFont(font);
  // Measured against the device, so the height is in its units and not the screen's; the factor
  // leaves some space between text and picture.
  const double header_height = QFontMetricsF(font, &device).height() * 1.6;
  const QRectF area(0.0, header_height, area_size.width(), area_size.height() - header_height);

  int pages = 0;
  // The first page is already open when painting starts, so a new one is requested only from the
  // second on; otherwise the document would begin with a blank page.
  auto next_page = [&] {
    if (pages > 0) device.newPage();
    ++pages;
  };
  auto header = [&](const QString& text) {
    painter.setPen(Qt::black);
    painter.drawText(QRectF(0.0, 0.0, area.width(), header_height), Qt::AlignLeft | Qt::AlignVCenter, text);
  };

  for (const PrintPicture& picture : pictures) {
    // A null picture takes no page and does not count, so a list of nothing but null pictures
    // returns 0.
    if (picture.image.isNull()) continue;
    // At least 1, because the next step divides by it.
    const int ppi = picture.ppi > 0 ? picture.ppi : std::max(1, options.fallback_ppi);
    const int w = picture.image.width(), h = picture.image.height();
    // Device units per image pixel at 1:1.
    const double unit = dpi / ppi;
    const QSizeF full(w * unit, h * unit);
    // Smoothing would blend neighbouring pixels wherever the device resamples.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Without it the PDF engine stores colour pictures as JPEG.
    painter.setRenderHint(QPainter::LosslessImageRendering, true);

    // Both sides must fit below the header; a picture exactly as large as the area still counts as
    // fitting.
    if (full.width() <= area.width() && full.height() <= area.height()) {
      next_page();
      header(true_scale_header(picture, ppi, options.date, QStringLiteral("1:1")));
      const QPointF at(area.left() + (area.width() - full.width()) / 2, area.top() + (area.height() - full.height()) / 2);
      painter.drawImage(QRectF(at, full), picture.image);
      continue;
    }
    if (options.large == LargePictures::Fit) {
      // The tighter side decides, and the factor is below 1 because at least one side overflows. A
      // 4000 x 3000 picture in a 2000 x 2500 area gets min(0.5, 0.83) = 0.5 and the header
      // "reduced to 50.0 %".
      const double s = std::min(area.width() / full.width(), area.height() / full.height());
      const QSizeF shown(full.width() * s, full.height() * s);
      next_page();
      header(true_scale_header(picture, ppi, options.date,
                               QStringLiteral("reduced to %1 % (not 1:1)").arg(QString::number(s * 100.0, 'f', 1))));
      const QPointF at(area.left() + (area.width() - shown.width()) / 2, area.top() + (area.height() - shown.height()) / 2);
      painter.drawImage(QRectF(at, shown), picture.image);
      continue;
    }
    // Parts of whole pixels that fit the area at 1:1, left to right, top to bottom.
    const int tw = std::max(1, static_cast<int>(std::floor(area.width() / unit)));
    const int th = std::max(1, static_cast<int>(std::floor(area.height() / unit)));
    // Rounded up so that a remainder gets its own part: 2500 pixels in parts of 1000 make (2500 +
    // 999) / 1000 = 3 columns, the last 500 wide.
    const int cols = (w + tw - 1) / tw, rows = (h + th - 1) / th;
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        const QRect part(c * tw, r * th, std::min(tw, w - c * tw), std::min(th, h - r * th));
        next_page();
        // Part, row and column count from 1, but the pixel coordinates count from 0 and include
        // the last pixel: a first part 1000 wide spans x 0 to 999.
        header(true_scale_header(picture, ppi, options.date,
                                 QStringLiteral("1:1, part %1 of %2 (row %3, column %4; pixels %5,%6 to %7,%8)")
                                     .arg(r * cols + c + 1)
                                     .arg(rows * cols)
                                     .arg(r + 1)
                                     .arg(c + 1)
                                     .arg(part.left())
                                     .arg(part.top())
                                     .arg(part.right())
                                     .arg(part.bottom())));
        // The part's own pixels: the device gets exactly these, no more.
        const QImage piece = picture.image.copy(part);
        // Parts start at the area's corner instead of being centred, and the target size follows
        // the part's own pixels, so a narrow last part stays at 1:1 and is not stretched.
        painter.drawImage(QRectF(QPointF(area.left(), area.top()), QSizeF(part.width() * unit, part.height() * unit)),
                          piece);
      }
  }
  return pages;
}

PdfOutcome export_true_scale_pdf(const QString& path, const std::vector<PrintPicture>& pictures,
                                 const TrueScaleOptions& options) {
  PdfOutcome out;
  if (pictures.empty()) {
    out.error = QStringLiteral("no picture to print");
    return out;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // Resolution, page size and margins are set before begin(), since they must already hold for
    // the first page. Ending the painter completes the PDF, so the buffer's bytes are used only
    // after this block.
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setPageSize(options.page);
    writer.setPageMargins(QMarginsF(options.margin_mm, options.margin_mm, options.margin_mm, options.margin_mm),
                          QPageLayout::Millimeter);
    writer.setCreator(QStringLiteral("Quorvel"));
    writer.setTitle(pictures.front().name);
    QPainter painter;
    if (!painter.begin(&writer)) {
      out.error = QStringLiteral("cannot start the PDF");
      return out;
    }
    out.pages = paint_true_scale(painter, writer, pictures, options);
    painter.end();
  }
  // Reached when every picture was null; nothing is written to the path.
  if (out.pages == 0) {
    out.error = QStringLiteral("no picture to print");
    return out;
  }
  // An empty string means the write succeeded. After a failed write the page count stays set, so
  // callers must look at ok.
  out.error = write_file_bytes(path, bytes);
  if (!out.error.isEmpty()) return out;
  out.ok = true;
  return out;
}

}  // namespace quorvel
