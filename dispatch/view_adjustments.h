// Adjustments of the picture on screen that never touch the file's pixels:
// a 256-entry tone table (auto levels, contrast, brightness, gamma, invert)
// applied when painting, and quarter turns and mirroring of the view.
// Widget-free: the window, "Save view as shown" and the tests share it.
#pragma once

#include <QImage>
#include <QString>
#include <QPoint>
#include <QSize>
#include <array>
#include <cstdint>

namespace quorvel {

struct ViewAdjustments {
  bool invert = false;
  int brightness = 0;  // -100..100: a shift of brightness * 1.28 grey levels
  int contrast = 0;    // -100..100: slope 2^(contrast / 50) about mid-grey
  double gamma = 1.0;  // 0.2..5: out = 255 * (in / 255)^(1 / gamma)
  bool auto_levels = false;  // stretch the 0.5 % .. 99.5 % points to 0..255
  int quarter_turns = 0;     // clockwise, 0..3
  bool mirror_horizontal = false;  // left and right swapped (after the turn)
  bool mirror_vertical = false;    // top and bottom swapped

  static constexpr int kStep = 10;           // brightness and contrast per key press
  static constexpr double kGammaStep = 1.1;  // gamma factor per key press
  static constexpr double kMinGamma = 0.2, kMaxGamma = 5.0;

  bool tone_identity() const;
  bool orientation_identity() const { return quarter_turns == 0 && !mirror_horizontal && !mirror_vertical; }
  bool identity() const { return tone_identity() && orientation_identity(); }
  // "inverted, brightness +20, gamma 1.21, rotated 90°": empty when none.
  QString describe() const;
};

using GreyHistogram = std::array<uint64_t, 256>;
using ToneTable = std::array<uint8_t, 256>;

// Counts of each byte value: grey pixels, or every colour channel of a
// colour picture (its levels are stretched alike, so hues keep their order).
GreyHistogram grey_histogram(const QImage& image);

struct LevelPoints {
  int low = 0;
  int high = 255;
};
// The values at rank ceil(0.5 % of n) and ceil(99.5 % of n) of the n
// counted values in ascending order (0 and 255 for an empty histogram).
LevelPoints auto_level_points(const GreyHistogram& histogram);

// In this order: auto levels (with `levels`), contrast, brightness, gamma,
// invert; each step rounded to the nearest level and kept within 0..255.
ToneTable tone_table(const ViewAdjustments& adjustments, LevelPoints levels = {});

// `image` with every byte passed through `table` (Grayscale8 and RGB888 keep
// their format; other formats are converted to RGB888 first).
QImage apply_tone(const QImage& image, const ToneTable& table);

// The picture turned and mirrored as the view shows it.
QImage apply_orientation(const QImage& image, const ViewAdjustments& adjustments);

// `adjustments` with the view turned a quarter clockwise (or counter-
// clockwise) as it is seen: a mirrored view turns the other way underneath.
ViewAdjustments turned_view(const ViewAdjustments& adjustments, bool clockwise);

// The file's pixel behind pixel `shown` of the oriented picture.
QPoint shown_pixel_to_file(QPoint shown, const ViewAdjustments& adjustments, QSize file_size);

// The picture exactly as shown: tone and orientation, at the file's size.
QImage apply_view(const QImage& image, const ViewAdjustments& adjustments);

}  // namespace quorvel
