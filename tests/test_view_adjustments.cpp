// The view's tone tables and orientation. Auto levels is checked against the
// 0.5 % and 99.5 % points found by sorting every pixel value in the test
// (no histogram), the other steps against worked examples.
#include <QImage>
#include <QtTest>
#include <algorithm>
#include <functional>
#include <cmath>
#include <vector>

#include "dispatch/view_adjustments.h"

using quorvel::ViewAdjustments;

// Pictures and settings go through quorvel's view functions, and the results are compared with
// values worked out here in another way. For levels and orientation whole pictures are shown and
// checked pixel by pixel; the tone examples look up single entries of the table. The _data
// functions supply the rows that Qt Test feeds to the function of the same name, and this
// declaration lets ViewAdjustments travel in a QVariant as a column of such a row.
Q_DECLARE_METATYPE(ViewAdjustments)

namespace {

// Deterministic pseudo-random levels (a linear congruential generator).
struct Levels {
  uint32_t state;
  int next(int lo, int hi) {
    // The shift drops the lowest bits, which repeat after short periods in a generator that works
    // modulo a power of two. Both ends are included: next(95, 165) takes the remainder by 71 and
    // adds 95. A call advances the state, so results depend on the order of calls.
    state = state * 1664525u + 1013904223u;
    return lo + static_cast<int>((state >> 8) % static_cast<uint32_t>(hi - lo + 1));
  }
};

QImage grey_image(int w, int h, const std::function<int(int, int)>& level) {
  QImage image(w, h, QImage::Format_Grayscale8);
  // Pixels are made row by row from the left, which keeps pictures drawn from Levels repeatable.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.scanLine(y)[x] = static_cast<uchar>(level(x, y));
  return image;
}

// The r-th smallest (1-based) of the values, r = ceil(n * permille / 1000).
int value_at_permille(std::vector<int> values, int permille) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  // Adding 999 before the division rounds up: 10240 values at 5 permille give 52199 / 1000 = 52.
  // The lower bound of 1 keeps rank - 1 from wrapping around when the product is 0.
  const size_t rank = std::max<size_t>(1, (n * static_cast<size_t>(permille) + 999) / 1000);
  return values[rank - 1];
}

}  // namespace

class TestViewAdjustments : public QObject {
  Q_OBJECT

 private slots:
  void autoLevels_data() {
    QTest::addColumn<QImage>("image");
    // The first two pictures draw from this one generator, so a change to the first also changes
    // the grey levels of the second.
    Levels r{7};
    // A faint print: ridges and valleys between 95 and 165, a few dust
    // specks at 0 and 255 (0.3 % each: they must not set the stretch).
    QTest::newRow("faint print with specks") << grey_image(401, 299, [&r](int x, int y) {
      // Three of the 1000 residues give 0 and three give 255, hence 0.3 % at either end.
      const int k = (x * 31 + y * 17) % 1000;
      if (k < 3) return 0;
      if (k > 996) return 255;
      return r.next(95, 165);
    });
    // Dust on 0.6 %: now the dark end is the dust.
    QTest::newRow("dust above the cut") << grey_image(250, 200, [&r](int x, int y) {
      return (x * 7 + y * 13) % 1000 < 6 ? 3 : r.next(120, 200);
    });
    // Here 256 levels occur 40 times each. Rank 52 falls on level 1 and rank 10189 on level 254,
    // so the stretch runs from 1 to 254 and clips both ends.
    QTest::newRow("ramp") << grey_image(256, 40, [](int x, int) { return x; });
    QTest::newRow("two levels") << grey_image(100, 100, [](int x, int) { return x < 50 ? 40 : 90; });
    // Low and high are both 130, so a stretch would divide by zero; the picture has to stay as it
    // is.
    QTest::newRow("one level") << grey_image(64, 64, [](int, int) { return 130; });
  }

  void autoLevels() {
    QFETCH(QImage, image);
    std::vector<int> values;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) values.push_back(image.constScanLine(y)[x]);
    const int low = value_at_permille(values, 5);
    const int high = value_at_permille(values, 995);

    const quorvel::LevelPoints points = quorvel::auto_level_points(quorvel::grey_histogram(image));
    QCOMPARE(points.low, low);
    QCOMPARE(points.high, high);

    ViewAdjustments a;
    a.auto_levels = true;
    // copy() duplicates the pixels. A plain assignment would share them, and a write that bypassed
    // Qt's detaching would change both images unnoticed.
    const QImage before = image.copy();
    const QImage shown = quorvel::apply_view(image, a);
    QCOMPARE(shown.format(), QImage::Format_Grayscale8);
    QCOMPARE(image, before);  // the file's pixels are not touched
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const int v = image.constScanLine(y)[x];
        // With points 40 and 90, level 40 maps to 0 and 90 to 255. Levels outside the points would
        // leave the byte range and are clamped.
        const int expected = high > low ? std::clamp(static_cast<int>(std::lround((v - low) * 255.0 / (high - low))), 0, 255)
                                        : v;
        if (shown.constScanLine(y)[x] != expected)
          QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 became %4, expected %5")
                               .arg(x).arg(y).arg(v).arg(shown.constScanLine(y)[x]).arg(expected)));
      }
  }

  void toneExamples_data() {
    QTest::addColumn<ViewAdjustments>("adjustments");
    QTest::addColumn<int>("in");
    QTest::addColumn<int>("out");
    // Settings that are not assigned below keep their defaults, so apart from combo the variables
    // change at most one thing.
    ViewAdjustments none, inv, bright, dark, contrast, flat, g2, g05, combo;
    inv.invert = true;
    bright.brightness = 50;   // +64 levels
    dark.brightness = -100;   // -128 levels
    contrast.contrast = 50;   // slope 2 about 127.5
    flat.contrast = -100;     // slope 1/4
    g2.gamma = 2.0;
    g05.gamma = 0.5;
    // The order matters: 112.8 rounds to 113 and inverts to 142, whereas inverting first would
    // give 155 + 12.8, or 168.
    combo.brightness = 10;    // 100 + 12.8 -> 113, then inverted
    combo.invert = true;
    QTest::newRow("identity") << none << 37 << 37;
    QTest::newRow("invert 0") << inv << 0 << 255;
    QTest::newRow("invert 200") << inv << 200 << 55;
    QTest::newRow("brightness +50") << bright << 100 << 164;
    QTest::newRow("brightness +50 clips") << bright << 230 << 255;
    QTest::newRow("brightness -100") << dark << 100 << 0;
    // Exact halves round up, so 72.5 becomes 73.
    QTest::newRow("contrast +50 below mid") << contrast << 100 << 73;   // (100 - 127.5) * 2 + 127.5 = 72.5
    QTest::newRow("contrast +50 above mid") << contrast << 150 << 173;  // 172.5
    QTest::newRow("contrast -100") << flat << 255 << 159;               // 127.5 / 4 + 127.5 = 159.4
    QTest::newRow("gamma 2") << g2 << 64 << 128;                        // 255 * sqrt(64 / 255) = 127.75
    QTest::newRow("gamma 0.5") << g05 << 128 << 64;                     // 255 * (128 / 255)^2 = 64.25
    QTest::newRow("brightness then invert") << combo << 100 << 142;
  }

  void toneExamples() {
    QFETCH(ViewAdjustments, adjustments);
    QFETCH(int, in);
    QFETCH(int, out);
    QCOMPARE(int(quorvel::tone_table(adjustments)[static_cast<size_t>(in)]), out);
  }

  void orientation_data() {
    QTest::addColumn<int>("turns");
    QTest::addColumn<bool>("mirrorH");
    QTest::addColumn<bool>("mirrorV");
    // Where the file's bottom-left pixel lands on screen.
    QTest::addColumn<QPoint>("bottomLeftShownAt");
    // 5 x 3 picture: bottom-left is (0, 2).
    QTest::newRow("none") << 0 << false << false << QPoint(0, 2);
    // The bottom-left corner moving to the top left shows that quarter turns go clockwise.
    QTest::newRow("90") << 1 << false << false << QPoint(0, 0);
    QTest::newRow("180") << 2 << false << false << QPoint(4, 0);
    QTest::newRow("270") << 3 << false << false << QPoint(2, 4);
    QTest::newRow("mirror left-right") << 0 << true << false << QPoint(4, 2);
    QTest::newRow("mirror top-bottom") << 0 << false << true << QPoint(0, 0);
    // The turn comes first and brings the corner to (0, 0), then the mirror moves it across the
    // 3-pixel width to (2, 0). Mirroring first would put it at (0, 4).
    QTest::newRow("90 mirrored") << 1 << true << false << QPoint(2, 0);
  }

  void orientation() {
    QFETCH(int, turns);
    QFETCH(bool, mirrorH);
    QFETCH(bool, mirrorV);
    QFETCH(QPoint, bottomLeftShownAt);
    // With x below 10 the level 10 * y + x is unique, so a level tells which file pixel it came
    // from; the bottom-left one is 20.
    const QImage file = grey_image(5, 3, [](int x, int y) { return 10 * y + x; });
    ViewAdjustments a;
    a.quarter_turns = turns;
    a.mirror_horizontal = mirrorH;
    a.mirror_vertical = mirrorV;
    const QImage shown = quorvel::apply_view(file, a);
    // An odd number of quarter turns swaps width and height.
    QCOMPARE(shown.size(), turns % 2 ? QSize(3, 5) : QSize(5, 3));
    QCOMPARE(int(shown.constScanLine(bottomLeftShownAt.y())[bottomLeftShownAt.x()]), 20);
    // The readout's mapping agrees with the picture everywhere.
    for (int y = 0; y < shown.height(); ++y)
      for (int x = 0; x < shown.width(); ++x) {
        // This maps from the screen back to the file, the opposite direction to apply_view, so the
        // level seen at (x, y) must be the one the file has at f.
        const QPoint f = quorvel::shown_pixel_to_file(QPoint(x, y), a, file.size());
        QCOMPARE(int(shown.constScanLine(y)[x]), 10 * f.y() + f.x());
      }
  }
};

QTEST_MAIN(TestViewAdjustments)
#include "test_view_adjustments.moc"
