/*
 * Computes the picture as the view shows it from the image and a set of adjustments. Tone work is
 * reduced to one 256-entry table, built once and applied to every byte; automatic levels first
 * need a histogram and its two cut points. Orientation follows, always turning first and mirroring
 * second. The functions that turn the view and map a shown pixel back to the file depend on that
 * order, so all three must change together.
 */
#include "dispatch/view_adjustments.h"

#include <QStringList>
#include <QTransform>
#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

int clamp_level(double v) { return std::clamp(static_cast<int>(std::lround(v)), 0, 255); }

QString signed_number(int v) { return v > 0 ? QStringLiteral("+%1").arg(v) : QString::number(v); }

}  // namespace

bool ViewAdjustments::tone_identity() const {
  return !invert && brightness == 0 && contrast == 0 && std::abs(gamma - 1.0) < 1e-9 && !auto_levels;
}

QString ViewAdjustments::describe() const {
  QStringList parts;
  if (auto_levels) parts << QStringLiteral("auto levels");
  if (contrast != 0) parts << QStringLiteral("contrast %1").arg(signed_number(contrast));
  if (brightness != 0) parts << QStringLiteral("brightness %1").arg(signed_number(brightness));
  if (std::abs(gamma - 1.0) >= 1e-9) parts << QStringLiteral("gamma %1").arg(gamma, 0, 'g', 3);
  if (invert) parts << QStringLiteral("inverted");
  if (quarter_turns != 0) parts << QStringLiteral("rotated %1°").arg(90 * quarter_turns);
  if (mirror_horizontal) parts << QStringLiteral("mirrored left-right");
  if (mirror_vertical) parts << QStringLiteral("mirrored top-bottom");
  return parts.join(QStringLiteral(", "));
}

GreyHistogram grey_histogram(const QImage& source) {
  GreyHistogram h{};
  if (source.isNull()) return h;
  const bool grey = source.format() == QImage::Format_Grayscale8;
  const QImage image = grey || source.format() == QImage::Format_RGB888 ? source
                                                                         : source.convertToFormat(QImage::Format_RGB888);
  // Counts pixel bytes only; rows of a QImage are padded to a multiple of four bytes, and the
  // padding must stay out of the histogram.
  const int bytes = image.width() * (grey ? 1 : 3);
  for (int y = 0; y < image.height(); ++y) {
    const uchar* line = image.constScanLine(y);
    for (int x = 0; x < bytes; ++x) ++h[line[x]];
  }
  return h;
}

LevelPoints auto_level_points(const GreyHistogram& histogram) {
  uint64_t n = 0;
  for (uint64_t c : histogram) n += c;
  // Adding 999 before dividing rounds up in integers: 1000 values give ranks 5 and 995, and a
  // single value gives rank 1 for both.
  if (n == 0) return {};
  // Ranks are 1-based: rank r is the r-th smallest value.
  const uint64_t low_rank = std::max<uint64_t>(1, (n * 5 + 999) / 1000);
  const uint64_t high_rank = std::max<uint64_t>(1, (n * 995 + 999) / 1000);
  LevelPoints p;
  uint64_t seen = 0;
  bool low_found = false;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[static_cast<size_t>(v)];
    if (!low_found && seen >= low_rank) {
      p.low = v;
      low_found = true;
    }
    if (seen >= high_rank) {
      p.high = v;
      break;
    }
  }
  return p;
}

// With contrast 50 the slope is 2, so level 100 becomes 72.5, rounded to 73; brightness 20 adds
// 25.6 and gives 99; inverting gives 156. Steps left at their neutral setting are skipped.
ToneTable tone_table(const ViewAdjustments& a, LevelPoints levels) {
  ToneTable t{};
  const double slope = std::pow(2.0, a.contrast / 50.0);
  const double shift = a.brightness * 1.28;
  // The clamp also keeps the exponent 1 / gamma finite.
  const double gamma = std::clamp(a.gamma, ViewAdjustments::kMinGamma, ViewAdjustments::kMaxGamma);
  for (int v = 0; v < 256; ++v) {
    int level = v;
    // A picture of a single level has equal points; it is left unstretched, which avoids a
    // division by zero.
    if (a.auto_levels && levels.high > levels.low)
      level = clamp_level((level - levels.low) * 255.0 / (levels.high - levels.low));
    if (a.contrast != 0) level = clamp_level((level - 127.5) * slope + 127.5);
    if (a.brightness != 0) level = clamp_level(level + shift);
    if (std::abs(gamma - 1.0) >= 1e-9) level = clamp_level(255.0 * std::pow(level / 255.0, 1.0 / gamma));
    if (a.invert) level = 255 - level;
    t[static_cast<size_t>(v)] = static_cast<uint8_t>(level);
  }
  return t;
}

QImage apply_tone(const QImage& source, const ToneTable& table) {
  if (source.isNull()) return QImage();
  const bool grey = source.format() == QImage::Format_Grayscale8;
  QImage out = grey || source.format() == QImage::Format_RGB888 ? source.copy()
                                                                 : source.convertToFormat(QImage::Format_RGB888);
  if (out.isNull()) return out;
  const int bytes = out.width() * (grey ? 1 : 3);
  for (int y = 0; y < out.height(); ++y) {
    uchar* line = out.scanLine(y);
    for (int x = 0; x < bytes; ++x) line[x] = table[line[x]];
  }
  return out;
}

QImage apply_orientation(const QImage& image, const ViewAdjustments& a) {
  if (image.isNull() || a.orientation_identity()) return image;
  QImage out = image;
  // Brings any count into 0..3, negative ones included: -1 becomes 3.
  const int turns = ((a.quarter_turns % 4) + 4) % 4;
  if (turns != 0) out = out.transformed(QTransform().rotate(90.0 * turns));
  if (a.mirror_horizontal || a.mirror_vertical) out = out.mirrored(a.mirror_horizontal, a.mirror_vertical);
  return out;
}

ViewAdjustments turned_view(const ViewAdjustments& a, bool clockwise) {
  // The picture is turned first and mirrored after; one mirror reverses the
  // sense of a turn made underneath it (two mirrors are a half turn and do not).
  const bool reversed = a.mirror_horizontal != a.mirror_vertical;
  ViewAdjustments out = a;
  // Three turns forward equal one back. With only the left-right mirror set, a clockwise request
  // on an unturned view stores 3.
  out.quarter_turns = (((a.quarter_turns + (clockwise != reversed ? 1 : 3)) % 4) + 4) % 4;
  return out;
}

QPoint shown_pixel_to_file(QPoint p, const ViewAdjustments& a, QSize file_size) {
  const int turns = ((a.quarter_turns % 4) + 4) % 4;
  const QSize turned = turns % 2 ? file_size.transposed() : file_size;
  int x = p.x(), y = p.y();
  // The mirror was applied last, so it is undone first, in the turned picture's dimensions.
  if (a.mirror_horizontal) x = turned.width() - 1 - x;
  if (a.mirror_vertical) y = turned.height() - 1 - y;
  // Undo the clockwise quarter turns one by one: a turned pixel (x, y) of a
  // picture H wide came from (y, H - 1 - x).
  QSize size = turned;
  // For a 4 x 3 file turned once, the shown picture is 3 wide; its pixel (0, 0) gives x = 0, y = 3
  // - 1 - 0 = 2, the file's bottom left corner. The point is not checked against the picture's
  // bounds.
  for (int i = 0; i < turns; ++i) {
    const int fx = y, fy = size.width() - 1 - x;
    x = fx;
    y = fy;
    size.transpose();
  }
  return {x, y};
}

QImage apply_view(const QImage& image, const ViewAdjustments& a) {
  if (image.isNull()) return image;
  QImage out = image;
  // With neutral tone the image passes on without a copy or a change of format.
  if (!a.tone_identity()) {
    const LevelPoints levels = a.auto_levels ? auto_level_points(grey_histogram(image)) : LevelPoints{};
    out = apply_tone(image, tone_table(a, levels));
  }
  return apply_orientation(out, a);
}

}  // namespace quorvel
