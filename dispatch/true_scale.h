// Pictures on paper at their physical size: a picture of w pixels at p ppi
// is w / p inches wide on the page, its pixels handed to the device as they
// are (a PDF holds them unresampled, so its image resolution is the file's
// ppi). One page per picture, centred under a header line; a picture larger
// than the page is cut into page-sized parts at 1:1, or fitted with its scale
// printed. The PDF export, the print command and `quorvel-convert pdf` share
// this layout.
#pragma once

#include <QDateTime>
#include <QImage>
#include <QPageSize>
#include <QString>
#include <vector>

class QPainter;
class QPagedPaintDevice;

namespace quorvel {

struct PrintPicture {
  QImage image;     // the file's pixels
  QString name;     // the file name for the header
  int ppi = 0;      // pixels per inch the file states; 0: none
  QString comment;  // the file's comment, if any
};

enum class LargePictures { Tile, Fit };

struct TrueScaleOptions {
  LargePictures large = LargePictures::Tile;
  int fallback_ppi = 500;  // for a picture that states no ppi (the header says so)
  QDateTime date = QDateTime::currentDateTime();
  QPageSize page = QPageSize(QPageSize::A4);
  double margin_mm = 10.0;
};

// The header line of one page: "scan.wsq  500 ppi  27.7 x 31.6 mm  desk 4
// 2026-12-15 14:03  1:1" (`scale` is "1:1", a part number or the fitted scale).
QString true_scale_header(const PrintPicture& picture, int ppi_used, const QDateTime& date, const QString& scale);

// Size of the picture on paper, in millimetres.
double millimetres(int pixels, int ppi);

// Two pictures side by side at the same physical scale: the zoom (screen
// pixels per picture pixel) of the second for `zoom_first` of the first.
// Where either states no ppi, the same zoom.
double matching_zoom(double zoom_first, int ppi_first, int ppi_second);
// Millimetres of the print per screen pixel at `zoom`; 0 without a ppi.
double mm_per_screen_pixel(double zoom, int ppi);

// Paints every picture on `device` (already begun by `painter`), one or more
// pages each, starting on the current page. Returns the number of pages.
int paint_true_scale(QPainter& painter, QPagedPaintDevice& device, const std::vector<PrintPicture>& pictures,
                     const TrueScaleOptions& options);

struct PdfOutcome {
  bool ok = false;
  int pages = 0;
  QString error;
};

// Writes the pictures as a PDF to `path` (a temporary file beside it,
// renamed into place). Needs a QGuiApplication (fonts).
PdfOutcome export_true_scale_pdf(const QString& path, const std::vector<PrintPicture>& pictures,
                                 const TrueScaleOptions& options);

}  // namespace quorvel
