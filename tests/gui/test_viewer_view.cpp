// The image view: original size, fit, zoom steps and their bounds, the zoom
// field and slider, panning, the toolbar, re-centring.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QWheelEvent>

#include "app/image_view.h"
#include "app/status_line.h"
#include "viewer_test_support.h"

namespace {

// Builds a mouse event from a point local to the widget and delivers it at once, without a search
// for the widget under the point. `button` is the one that changed and `buttons` the ones held
// down, so a drag move passes no button but the left one as held. The global point is worked out
// at each call, because the widget may have moved since the last event.
void SendMouse(QWidget* w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, mods);
  QApplication::sendEvent(w, &e);
}

// Copies of one cursor share its pixmap and so its key, which makes the keys comparable. This
// tells only pixmap cursors apart: cursors of a standard shape have no pixmap and would all give
// the same key.
qint64 CursorKey(const QCursor& c) { return c.pixmap().cacheKey(); }

}  // namespace

// Functions ending in _data fill the table for the test of the same name, which then runs once per
// row.
class TestViewerView : public QObject {
  Q_OBJECT

 private slots:
  // Runs before each test function and each data row, not once for the class, because
  // localeSeparator changes the default locale and would otherwise affect the tests after it.
  void init() { QLocale::setDefault(QLocale::c()); }
  void zoomSteps_data();
  void zoomSteps();
  void zoomKeepsCentre();
  void ctrlWheelZoomsAboutCursor();
  void zoomKeys();
  void fitLargeImagesOnOpen();
  void viewStatusField();
  void statusTextElided();
  void fitView();
  void originalSizeCentres();
  void recentreOnResize();
  void largeAfterSmallCentred();
  void commandsNeedAnImage();
  void zoomField_data();
  void zoomField();
  void zoomFieldEntryValueSurvivesMenus();
  void sliderSetsField();
  void localeSeparator();
  void keyFilter_data();
  void keyFilter();
  void panning();
  void toolbar();
  void paintsFromDisplayBitmap();
};

// A form with one grey image open. `fx` must be declared before `f`: members are initialised in
// the order declared, and `f` refers to the form that `fx` owns. The form is shown before the file
// is opened, so centring and fitting work with real layout sizes.
struct Shown {
  FormFixture fx;
  TQuorvelMainForm& f;
  explicit Shown(int w, int h) : f(*(fx.form)) {
    fx.showAndWait();
    f.OpenFile(WriteImage(fx.dataHome.path(), "img.png", GrayImage(w, h), "png"));
  }
};

void TestViewerView::zoomSteps_data() {
  QTest::addColumn<QSize>("size");
  QTest::addColumn<QString>("factor");
  QTest::addColumn<QString>("steps");  // '+' zoom in, '-' zoom out
  QTest::addColumn<QList<QSize>>("views");
  QTest::newRow("500 by 1.3") << QSize(500, 500) << "1.3" << "++--"
                              << QList<QSize>{{650, 650}, {845, 845}, {650, 650}, {500, 500}};
  // Upper bound: the larger of 4083 pixels and 16 times the image.
  // 250 * 16 = 4000 < 4083: 4000 is shown, 8000 is not.
  QTest::newRow("small: 4083") << QSize(250, 250) << "2" << "+++++"
                               << QList<QSize>{{500, 500}, {1000, 1000}, {2000, 2000}, {4000, 4000}, {4000, 4000}};
  // 16 * 545 = 8720 and 16 * 622 = 9952, both above 4083, so the fourth step lands exactly on the
  // bound. The fifth would double it and is ignored, not cut down to the bound.
  QTest::newRow("545 x 622 reaches 16x")
      << QSize(545, 622) << "2" << "+++++"
      << QList<QSize>{{1090, 1244}, {2180, 2488}, {4360, 4976}, {8720, 9952}, {8720, 9952}};
  // The same bound with a large image: 16 * 4000 = 64000 is reached and 128000 is not.
  QTest::newRow("4000 x 2500 reaches 16x")
      << QSize(4000, 2500) << "2" << "+++++"
      << QList<QSize>{{8000, 5000}, {16000, 10000}, {32000, 20000}, {64000, 40000}, {64000, 40000}};
  // Lower bound 101: floor(132 / 1.3) = 101 is shown; floor(131 / 1.3) = 100 and 110 / 1.3 = 84 are not.
  QTest::newRow("down to 101") << QSize(132, 132) << "1.3" << "-" << QList<QSize>{{101, 101}};
  QTest::newRow("100 ignored") << QSize(131, 131) << "1.3" << "-" << QList<QSize>{{131, 131}};
  // The height would still be 300 / 1.3 = 230, but one side below the bound is enough to drop the
  // whole step, so neither side changes.
  QTest::newRow("84 ignored") << QSize(110, 300) << "1.3" << "-" << QList<QSize>{{110, 300}};
}

void TestViewerView::zoomSteps() {
  QFETCH(QSize, size);
  QFETCH(QString, factor);
  QFETCH(QString, steps);
  QFETCH(QList<QSize>, views);
  Shown s(size.width(), size.height());
  // Setting the text runs the field's handler, which updates ZoomFactor. This has to come before
  // the first step, as the steps use that factor.
  s.f.ZoomEdit->setText(factor);
  QCOMPARE(s.f.ZoomFactor, factor.toDouble());
  for (int i = 0; i < steps.size(); ++i) {
    if (steps[i] == '+')
      s.f.ZoomInSpeedButtonClick();
    else
      s.f.ZoomOutSpeedButtonClick();
    // The stored view size and the size of the control are checked after each step, so one cannot
    // drift from the other, also when a step is ignored.
    QCOMPARE(QSize(s.f.ViewWidth, s.f.ViewHeight), views[i]);
    QCOMPARE(s.f.OutputImage->size(), views[i]);
  }
  // Zooming changes the view only; the bitmap keeps the size of the image.
  QCOMPARE(s.f.DisplayBitmap.size(), size);
}

void TestViewerView::zoomKeepsCentre() {
  Shown s(500, 400);
  const int W = s.f.ProcessedImageScrollBox->width(), H = s.f.ProcessedImageScrollBox->height();
  // Moves the picture to an absolute position away from the centre, so the anchor of the zoom
  // shows in the result.
  s.f.ProcessedImageScrollBox->MovePicture(QPoint(-37, 25));
  s.f.ZoomInSpeedButtonClick();
  // floor((left - W div 2) * 1.3) + W div 2, and the same vertically.
  QCOMPARE(s.f.OutputImage->pos(), QPoint(static_cast<int>(std::floor((-37 - W / 2) * 1.3)) + W / 2,
                                          static_cast<int>(std::floor((25 - H / 2) * 1.3)) + H / 2));
  // 500 * 1.3 = 650 and 400 * 1.3 = 520.
  QCOMPARE(s.f.OutputImage->size(), QSize(650, 520));
}

void TestViewerView::ctrlWheelZoomsAboutCursor() {
  Shown s(800, 600);
  QWidget* vp = s.f.ProcessedImageScrollBox->viewport();
  // Sends a wheel event at a viewport point with the given modifiers. With Ctrl it zooms about
  // that point.
  const auto wheel = [&](QPoint at, int delta, Qt::KeyboardModifiers mods) {
    QWheelEvent e(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
  };
  // Image coordinates of the viewport point `at`.
  const auto imagePoint = [&](QPoint at) {
    // Takes off the picture's position and scales back to image pixels. With the picture at x =
    // -100 and a view 1040 wide, viewport x 300 is (300 + 100) * 800 / 1040 = 307.7 in the image.
    const QPoint pos = s.f.OutputImage->pos();
    return QPointF((at.x() - pos.x()) * 800.0 / s.f.ViewWidth, (at.y() - pos.y()) * 600.0 / s.f.ViewHeight);
  };
  // One point near each of two opposite corners and one between them, so a zoom about the centre
  // of the box would fail the check.
  const QList<QPoint> cursors = {{40, 30}, {300, 200}, {vp->width() - 5, vp->height() - 5}};
  for (const QPoint at : cursors) {
    // Measured once per cursor and not before every notch, so rounding errors that add up over the
    // three notches would be caught too.
    const QPointF before = imagePoint(at);
    for (int delta : {120, 120, -120}) {
      // The width before the notch, from which the expected width is worked out: 800 goes to 1040,
      // then 1352, then back to 1040.
      const int width = s.f.ViewWidth;
      wheel(at, delta, Qt::ControlModifier);
      QCOMPARE(s.f.ViewWidth, static_cast<int>(std::floor(delta > 0 ? width * 1.3 : width / 1.3)));
      // Still under the cursor, to within one screen pixel.
      const QPointF after = imagePoint(at);
      // One screen pixel is 800 / ViewWidth image pixels, about 0.77 at a width of 1040. The 1e-9
      // allows for floating-point error at the limit.
      QVERIFY2(std::abs(after.x() - before.x()) <= 800.0 / s.f.ViewWidth + 1e-9 &&
                   std::abs(after.y() - before.y()) <= 600.0 / s.f.ViewHeight + 1e-9,
               qPrintable(QString("(%1, %2) moved to (%3, %4)").arg(before.x()).arg(before.y()).arg(after.x()).arg(after.y())));
    }
    // Back to 800 pixels, so every cursor position starts from the same size.
    s.f.OriginalSizeSpeedButtonClick();
  }
  // The plain wheel does not zoom.
  wheel(QPoint(40, 30), -120, Qt::NoModifier);
  QCOMPARE(s.f.ViewWidth, 800);
}

// The zoom keys work with the toolbar hidden, through the window's key handling.
void TestViewerView::zoomKeys() {
  Shown s(500, 400);
  QVERIFY(s.f.ZoomPanel->isHidden());
  // The focus is on the view box, so the keys do not come from the zoom field.
  s.f.ProcessedImageScrollBox->setFocus();
  struct Step {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int width;
  };
  // Each width is the one after that key, starting from 500. The equals key zooms in like plus,
  // and Ctrl+0 goes back to the original size. The last two rows leave the width at 500: 0 without
  // Ctrl, and plus with Ctrl.
  const QList<Step> steps = {
      {Qt::Key_Plus, Qt::NoModifier, 650},      {Qt::Key_Plus, Qt::KeypadModifier, 845},
      {Qt::Key_Minus, Qt::KeypadModifier, 650}, {Qt::Key_Equal, Qt::NoModifier, 845},
      {Qt::Key_Minus, Qt::NoModifier, 650},     {Qt::Key_0, Qt::ControlModifier, 500},
      {Qt::Key_0, Qt::NoModifier, 500},         {Qt::Key_Plus, Qt::ControlModifier, 500},
  };
  for (const Step& step : steps) {
    QTest::keyClick(s.f.windowHandle(), step.key, step.mods);
    QCOMPARE(s.f.ViewWidth, step.width);
  }
  QTest::keyClick(s.f.windowHandle(), Qt::Key_F);
  const int W = s.f.ProcessedImageScrollBox->width(), H = s.f.ProcessedImageScrollBox->height();
  // The fit leaves 20 pixels free in each direction. 500 / 400 = 1.25 is the aspect ratio, so the
  // height allows a width of (H - 20) * 1.25, and the smaller of the two limits wins.
  const int w = std::min(W - 20, static_cast<int>(std::floor((H - 20) * 1.25)));
  QCOMPARE(s.f.ViewWidth, w);
}

void TestViewerView::fitLargeImagesOnOpen() {
  Shown s(100, 80);
  QVERIFY(!s.f.MenuFitLargeImages->isChecked());  // the original size stays the default
  const QString big = WriteImage(s.fx.dataHome.path(), "big.png", GrayImage(2000, 1000), "png");
  s.f.OpenFile(big);
  QCOMPARE(s.f.OutputImage->size(), QSize(2000, 1000));
  // The option acts when a file is opened, so the same file is opened again after it is switched
  // on.
  s.f.MenuFitLargeImages->trigger();
  s.f.OpenFile(big);
  const int W = s.f.ProcessedImageScrollBox->width();
  // The image is twice as wide as high, so the width is the limit: a box 800 wide would give 780 x
  // 390.
  QCOMPARE(s.f.OutputImage->size(), QSize(W - 20, (W - 20) / 2));
  // A picture that fits keeps its own size.
  s.f.OpenFile(WriteImage(s.fx.dataHome.path(), "small.png", GrayImage(100, 80), "png"));
  QCOMPARE(s.f.OutputImage->size(), QSize(100, 80));
  // The settings file is read after the form has been closed, which is when the option must have
  // been written.
  s.f.close();
  QVERIFY(s.fx.readSettings().contains("[Show]\nfit_large_images=1\n"));
}

void TestViewerView::viewStatusField() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QVERIFY(!f.ViewStatusLabel->isVisible());
  const QString dir = fx.dataHome.path();
  QImage scan = GrayImage(545, 622);
  // 19685 dots per metre * 0.0254 = 500 dots per inch.
  scan.setDotsPerMeterX(19685);  // 500 ppi
  scan.setDotsPerMeterY(19685);
  // In plain text order fp10.png would come before fp2.png, and fp2.png would be third. The
  // expected place is 2 / 3.
  for (const char* name : {"fp1.png", "fp2.png", "fp10.png"}) WriteImage(dir, name, scan, "png");
  f.OpenFile(dir + "/fp2.png");
  // 545 / 500 * 25.4 = 27.686 mm, 622 / 500 * 25.4 = 31.598 mm; second of three.
  QCOMPARE(f.ViewStatusLabel->text(), QStringLiteral("100 %   27.7 \u00d7 31.6 mm   2 / 3"));
  QVERIFY(f.ViewStatusLabel->isVisible());
  // The pixel under the mouse: GrayImage gives (7x + 3y) & 255.
  SendMouse(f.OutputImage, QEvent::MouseMove, QPoint(10, 20), Qt::NoButton, Qt::NoButton);
  // 7 * 10 + 3 * 20 = 130. The pixel part stands between the zoom and the size in millimetres.
  QCOMPARE(f.ViewStatusLabel->text(), QStringLiteral("100 %   x 10, y 20: grey 130   27.7 \u00d7 31.6 mm   2 / 3"));
  f.ZoomEdit->setText("2");
  f.ZoomInSpeedButtonClick();
  // At 200 % each image pixel covers two screen pixels, so the odd point (41, 21) belongs to image
  // pixel (20, 10), and 7 * 20 + 3 * 10 = 170.
  SendMouse(f.OutputImage, QEvent::MouseMove, QPoint(41, 21), Qt::NoButton, Qt::NoButton);
  QCOMPARE(f.ViewStatusLabel->text(), QStringLiteral("200 %   x 20, y 10: grey 170   27.7 \u00d7 31.6 mm   2 / 3"));
  // Leaving the picture has to take the pixel part away again, as there is no pixel under the
  // mouse.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(f.OutputImage, &leave);
  QCOMPARE(f.ViewStatusLabel->text(), QStringLiteral("200 %   27.7 \u00d7 31.6 mm   2 / 3"));
  // Colour, no resolution stated; navigation keeps the place.
  QImage colour(40, 30, QImage::Format_RGB888);
  colour.fill(QColor(10, 20, 30));
  WriteImage(dir, "fp3.bmp", colour, "bmp");
  // fp3.bmp was written after the first file had been opened. The list is marked invalid so that
  // the next key reads the folder again and counts four files.
  f.CurrentDir = dir + '/';
  f.CurrentFileName = dir + "/fp2.png";
  f.ImageListValid = false;
  QTest::keyClick(f.windowHandle(), Qt::Key_End);
  // The flip has to be settled before the title and the field are read. End lands on fp3.bmp and
  // not on fp10.png, so the list is not sorted by the number alone.
  SettleFlips(f);
  QCOMPARE(f.windowTitle(), QStringLiteral("fp3.bmp - Brantel Quorvel"));
  SendMouse(f.OutputImage, QEvent::MouseMove, QPoint(3, 4), Qt::NoButton, Qt::NoButton);
  QCOMPARE(f.ViewStatusLabel->text(), QStringLiteral("100 %   x 3, y 4: RGB 10, 20, 30   4 / 4"));
}

void TestViewerView::statusTextElided() {
  Shown s(100, 80);
  // The form holds the bar as a plain status bar; the cast reaches ShownText, and the check keeps
  // a null pointer from being used.
  auto* line = qobject_cast<TStatusLine*>(s.f.BottomStatusBar);
  QVERIFY(line);
  const QString shortText = QStringLiteral("Image info: width = 1");
  line->showMessage(shortText);
  QCOMPARE(line->ShownText(), shortText);
  // A text that fits has no tooltip; one that is cut carries the full text there.
  QCOMPARE(line->toolTip(), QString());
  // The 400 letters make the text wider than the room in the bar.
  const QString longText = "Image info: width = 545, comments = " + QString(400, 'x') + " end";
  line->showMessage(longText);
  QVERIFY2(line->ShownText().endsWith(QChar(0x2026)) && line->ShownText().size() < longText.size(),
           qPrintable(line->ShownText()));
  // Without its last character, the ellipsis, the shown text must be the start of the message: it
  // is cut at the end, not in the middle.
  QVERIFY(longText.startsWith(line->ShownText().chopped(1)));
  QCOMPARE(line->toolTip(), longText);
  // The message itself stays whole, so code that reads it back does not depend on the width of the
  // window.
  QCOMPARE(line->currentMessage(), longText);
  // The painted text stops before the field on the right.
  QVERIFY(line->fontMetrics().horizontalAdvance(line->ShownText()) <= s.f.ViewStatusLabel->x());
}

void TestViewerView::fitView() {
  Shown s(1000, 500);
  // A fixed size makes the expected numbers exact. The layout may need some turns of the event
  // loop to apply it, hence the wait.
  s.f.ProcessedImageScrollBox->setFixedSize(632, 535);
  QVERIFY(QTest::qWaitFor([&] { return s.f.ProcessedImageScrollBox->size() == QSize(632, 535); }));
  s.f.FitViewSpeedButtonClick();
  // w = 632 - 20 = 612, h = floor(612 / 2.0) = 306, at ((632 - 612) div 2, (535 - 306) div 2).
  QCOMPARE(s.f.OutputImage->geometry(), QRect(10, 114, 612, 306));
  QCOMPARE(s.f.ViewWidth, 612);
  QCOMPARE(s.f.ViewHeight, 306);
  // A tall image is limited by the height instead.
  s.f.OpenFile(WriteImage(s.fx.dataHome.path(), "tall.png", GrayImage(200, 1000), "png"));
  s.f.FitViewSpeedButtonClick();
  // The height limit is 535 - 20 = 515 and the aspect ratio 200 / 1000 = 0.2, so the width is 515
  // * 0.2 = 103. Fitting by width would need a height of 612 / 0.2 = 3060.
  QCOMPARE(s.f.OutputImage->size(), QSize(static_cast<int>(std::floor(515 * 0.2)), 515));
}

void TestViewerView::originalSizeCentres() {
  Shown s(100, 80);
  const QSize page = s.f.TabSheetImage->size();
  // An image smaller than the page gets half of the free space on each side, rounded down.
  QCOMPARE(s.f.OutputImage->geometry(), QRect((page.width() - 100) / 2, (page.height() - 80) / 2, 100, 80));
  // Larger than the page: placed at 0 and scrolled to the middle.
  s.f.OpenFile(WriteImage(s.fx.dataHome.path(), "big.png", GrayImage(2000, 1500), "png"));
  QScrollBar* h = s.f.ProcessedImageScrollBox->horizontalScrollBar();
  QScrollBar* v = s.f.ProcessedImageScrollBox->verticalScrollBar();
  // Half of the scroll range. With a page step of 800 this is (2000 - 800) / 2 = 600, which puts
  // the picture at x = -600.
  QCOMPARE(h->value(), (2000 - h->pageStep()) / 2);
  QCOMPARE(v->value(), (1500 - v->pageStep()) / 2);
  QCOMPARE(s.f.OutputImage->pos(), QPoint(-h->value(), -v->value()));
  // The range ends where the right edge of the picture meets the right edge of the view, so it is
  // the picture's width less one page.
  QCOMPARE(h->maximum(), 2000 - h->pageStep());
  // Scrolling moves the picture.
  h->setValue(0);
  QCOMPARE(s.f.OutputImage->x(), 0);
}

// The scroll bars appear with the first large image; the centring must use
// the page sizes they leave, not the ones from before.
void TestViewerView::largeAfterSmallCentred() {
  Shown s(100, 80);
  s.f.OpenFile(WriteImage(s.fx.dataHome.path(), "big.png", GrayImage(2000, 1500), "png"));
  // Lets the scroll bars appear and the layout settle before anything is measured.
  QApplication::processEvents();
  QWidget* vp = s.f.ProcessedImageScrollBox->viewport();
  QScrollBar* h = s.f.ProcessedImageScrollBox->horizontalScrollBar();
  QVERIFY(h->isVisible());
  // The page step has to match the viewport as it is with the scroll bars in place, or the middle
  // would be worked out from an old width.
  QCOMPARE(h->pageStep(), vp->width());
  // The picture's middle lies on the viewport's middle, to the rounding of div 2.
  const QPoint middle = s.f.OutputImage->geometry().center() - vp->rect().center();
  QVERIFY2(std::abs(middle.x()) <= 1 && std::abs(middle.y()) <= 1,
           qPrintable(QString("off by %1, %2").arg(middle.x()).arg(middle.y())));
}

void TestViewerView::recentreOnResize() {
  Shown s(900, 100);
  s.f.resize(s.f.width() + 101, s.f.height() + 60);
  QVERIFY(QTest::qWaitFor([&] {
    // Read again on each poll, because the box is itself being resized while the test waits.
    const int W = s.f.ProcessedImageScrollBox->width();
    return s.f.OutputImage->x() == (W - 900) / 2;
  }));
  const int H = s.f.ProcessedImageScrollBox->height();
  QCOMPARE(s.f.OutputImage->y(), (H - 100) / 2);
  // Resizing the window moves the picture and does not scale it.
  QCOMPARE(s.f.OutputImage->size(), QSize(900, 100));
}

void TestViewerView::commandsNeedAnImage() {
  FormFixture fx;
  // The form has no image and is not even shown. The three commands must leave the view at 0 x 0,
  // while the button and the window keys stay active.
  fx.form->ZoomInSpeedButtonClick();
  fx.form->FitViewSpeedButtonClick();
  fx.form->OriginalSizeSpeedButtonClick();
  QCOMPARE(fx.form->OutputImage->size(), QSize(0, 0));
  QCOMPARE(fx.form->ViewWidth, 0);
  QVERIFY(fx.form->WindowKeysActive());
  QVERIFY(fx.form->ZoomInSpeedButton->isEnabled());
}

void TestViewerView::zoomField_data() {
  // `message` is empty when none is expected; `field`, `factor` and `slider` are the state after
  // the text has been set.
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("message");
  QTest::addColumn<QString>("field");
  QTest::addColumn<double>("factor");
  QTest::addColumn<int>("slider");
  // A value out of range is refused as a whole: the message appears, and text, factor and slider
  // are back at 1.3 and 3.
  QTest::newRow("0.5") << "0.5" << "Zoom scale must be bigger than 1.0" << "1.3" << 1.3 << 3;
  QTest::newRow("2.5") << "2.5" << "Zoom scale must be less than 2.0" << "1.3" << 1.3 << 3;
  // floor((1.05 - 1) * 10) = 0, held at the slider's minimum 1.
  QTest::newRow("1.05") << "1.05" << "" << "1.05" << 1.05 << 1;
  // floor((1.99 - 1) * 10) = 9, rounded down and not to the nearest. The limits 1 and 2 themselves
  // are accepted in the rows below, with 1 held at slider position 1.
  QTest::newRow("1.99") << "1.99" << "" << "1.99" << 1.99 << 9;
  QTest::newRow("2") << "2" << "" << "2" << 2.0 << 10;
  QTest::newRow("1") << "1" << "" << "1" << 1.0 << 1;
  // A separator alone is not yet a number. It stays in the field without a message, so the user
  // can go on typing, and the factor keeps its last value.
  QTest::newRow("lone separator") << "." << "" << "." << 1.3 << 3;
}

void TestViewerView::zoomField() {
  QFETCH(QString, typed);
  QFETCH(QString, message);
  QFETCH(QString, field);
  QFETCH(double, factor);
  QFETCH(int, slider);
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  // Opens the zoom settings: the field is hidden until then and could not take the focus.
  f.MoreLessCornerButton->click();
  f.ZoomEdit->setFocus();
  QVERIFY(QTest::qWaitFor([&] { return f.ZoomEdit->hasFocus(); }));
  // Entering the field stores the factor of that moment, which is what an empty field goes back to
  // on leaving.
  QCOMPARE(f.ZoomFactorOnEnter, 1.3);
  f.ZoomEdit->setText(typed);
  QCOMPARE(fx.log.messages, message.isEmpty() ? QStringList() : QStringList{message});
  QCOMPARE(f.ZoomEdit->text(), field);
  QCOMPARE(f.ZoomFactor, factor);
  QCOMPARE(f.ZoomTrackBar->value(), slider);
  // Leaving the field empty puts back the value it had on entry.
  f.ZoomEdit->clear();
  // Moving the focus to the slider makes the field handle the leave. The result is 1.3 in every
  // row, also after an accepted 1.99, because the value from entry counts and not the last one
  // typed.
  f.ZoomTrackBar->setFocus();
  QVERIFY(QTest::qWaitFor([&] { return !f.ZoomEdit->hasFocus(); }));
  QCOMPARE(f.ZoomEdit->text(), QStringLiteral("1.3"));
}

// A menu opening takes the focus away and gives it back; that is not the
// user entering the field, so the value kept from entry stays.
void TestViewerView::zoomFieldEntryValueSurvivesMenus() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  f.MoreLessCornerButton->click();
  // A real click enters the field as a user would, which stores 1.3 as the value on entry.
  QTest::mouseClick(f.ZoomEdit, Qt::LeftButton);
  QTRY_VERIFY(f.ZoomEdit->hasFocus());
  QCOMPARE(f.ZoomFactorOnEnter, 1.3);
  // A valid value that differs from the one on entry. If the menu counted as a new entry, 1.5
  // would be stored and the last check would find 1.5.
  f.ZoomEdit->setText("1.5");
  f.MenuView->popup(f.mapToGlobal(QPoint(10, 10)));
  QTRY_VERIFY(f.MenuView->isVisible());
  f.MenuView->close();
  QTRY_VERIFY(f.ZoomEdit->hasFocus());
  QCOMPARE(f.ZoomFactorOnEnter, 1.3);
  // A refused value falls back to the one from entry, 1.3, and not to the 1.5 typed before the
  // menu opened.
  f.ZoomEdit->setText("2.5");
  QCOMPARE(fx.log.messages, QStringList{"Zoom scale must be less than 2.0"});
  QCOMPARE(f.ZoomEdit->text(), QStringLiteral("1.3"));
}

void TestViewerView::sliderSetsField() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  // The factor is 1 + position / 10, written without trailing zeros: 10 gives "2" and 7 gives
  // "1.7". A slider emits nothing when set to the value it already has, so 3, which belongs to the
  // starting factor 1.3, does not come first.
  const QList<QPair<int, QString>> rows = {{10, "2"}, {1, "1.1"}, {3, "1.3"}, {7, "1.7"}};
  for (const auto& [position, text] : rows) {
    f.ZoomTrackBar->setValue(position);
    QCOMPARE(f.ZoomEdit->text(), text);
    QCOMPARE(f.ZoomFactor, text.toDouble());
    QCOMPARE(f.ZoomTrackBar->value(), position);  // the field's handler did not move it back
  }
  // Changing the factor does not re-render.
  QCOMPARE(f.ViewWidth, 0);
}

void TestViewerView::localeSeparator() {
  // Set before the form is built, because the field gets its first text, "1,3", with the form.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QCOMPARE(f.ZoomEdit->text(), QStringLiteral("1,3"));
  f.ZoomTrackBar->setValue(5);
  QCOMPARE(f.ZoomEdit->text(), QStringLiteral("1,5"));
  f.ZoomEdit->setText("1,25");
  QCOMPARE(f.ZoomFactor, 1.25);
  // floor((1.25 - 1) * 10) = 2, the same rule as with a period.
  QCOMPARE(f.ZoomTrackBar->value(), 2);
  // The comma key is the separator now; the period key is swallowed.
  f.ZoomEdit->setText("1");
  QTest::keyClick(f.ZoomEdit, Qt::Key_Period, Qt::NoModifier);
  QCOMPARE(f.ZoomEdit->text(), QStringLiteral("1"));
  QTest::keyClick(f.ZoomEdit, Qt::Key_Comma, Qt::NoModifier);
  // Follows the comma to show that it was taken as the separator: the text "1,7" is read as 1.7.
  QTest::keyClick(f.ZoomEdit, Qt::Key_7, Qt::NoModifier);
  QCOMPARE(f.ZoomEdit->text(), QStringLiteral("1,7"));
  QCOMPARE(f.ZoomFactor, 1.7);
  // The loading time uses the separator too.
  f.OpenFile(WriteImage(fx.dataHome.path(), "x.png", GrayImage(10, 10), "png"));
  // Only the part after the label is searched, so a period elsewhere in the message does not
  // matter.
  QVERIFY2(!f.BottomStatusBar->currentMessage().section(QStringLiteral("loading time = "), 1).contains('.'),
           qPrintable(f.BottomStatusBar->currentMessage()));
}

void TestViewerView::keyFilter_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("after");
  // The column is declared as int, and a row must supply exactly that type, so the enum values are
  // converted before they go in.
  const int none = Qt::NoModifier;
  QTest::newRow("digit") << "1" << int(Qt::Key_5) << none << "15";
  // The keypad counts as the main keys do for digits, but not for the decimal key, which is
  // refused further down.
  QTest::newRow("keypad digit") << "1" << int(Qt::Key_5) << int(Qt::KeypadModifier) << "15";
  QTest::newRow("period") << "1" << int(Qt::Key_Period) << none << "1.";
  // One separator is the limit. The comma in the next row is refused for another reason: it is not
  // the separator of the C locale.
  QTest::newRow("second period") << "1.2" << int(Qt::Key_Period) << none << "1.2";
  QTest::newRow("comma") << "1" << int(Qt::Key_Comma) << none << "1";
  QTest::newRow("keypad decimal") << "1" << int(Qt::Key_Period) << int(Qt::KeypadModifier) << "1";
  QTest::newRow("letter") << "1" << int(Qt::Key_A) << none << "1";
  QTest::newRow("minus") << "1" << int(Qt::Key_Minus) << none << "1";
  QTest::newRow("backspace") << "1.5" << int(Qt::Key_Backspace) << none << "1.";
  const QString long62(62, '1');
  // The field takes 62 characters at most. At 62 a digit is refused while Backspace still works,
  // and at 61 one more digit fits.
  QTest::newRow("62 chars: digit") << long62 << int(Qt::Key_1) << none << long62;
  QTest::newRow("62 chars: backspace") << long62 << int(Qt::Key_Backspace) << none << QString(61, '1');
  const QString long61(61, '1');
  QTest::newRow("61 chars: digit") << long61 << int(Qt::Key_1) << none << long62;
}

void TestViewerView::keyFilter() {
  QFETCH(QString, before);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, after);
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  // With signals on, setting or typing a text such as "15" would start the range check, which
  // shows a message and rewrites the field.
  f.ZoomEdit->blockSignals(true);  // the filter alone, not the range messages
  f.ZoomEdit->setText(before);
  // The caret goes to the end, so a digit is appended and Backspace removes the last character.
  f.ZoomEdit->end(false);
  QTest::keyClick(f.ZoomEdit, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
  QCOMPARE(f.ZoomEdit->text(), after);
}

void TestViewerView::panning() {
  Shown s(800, 700);
  TImageControl* pic = s.f.OutputImage;
  const QPoint start = pic->pos();
  SendMouse(pic, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
  // Cursors[2] is set while the button is down, and Cursors[1] again after the release.
  QCOMPARE(CursorKey(pic->cursor()), CursorKey(s.f.Cursors[2]));
  // The points are local to the picture, which has not moved yet, so the shift is (80 - 50, 40 -
  // 50) = (30, -10).
  SendMouse(pic, QEvent::MouseMove, QPoint(80, 40), Qt::NoButton, Qt::LeftButton);
  QCOMPARE(pic->pos(), start + QPoint(30, -10));
  // With Ctrl held the picture stays.
  SendMouse(pic, QEvent::MouseMove, QPoint(120, 40), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
  // The position after the first move still holds, although the mouse went on with the button
  // down.
  QCOMPARE(pic->pos(), start + QPoint(30, -10));
  SendMouse(pic, QEvent::MouseButtonRelease, QPoint(120, 40), Qt::LeftButton, Qt::NoButton);
  QCOMPARE(CursorKey(pic->cursor()), CursorKey(s.f.Cursors[1]));
  // The scroll bars follow the picture.
  QCOMPARE(s.f.ProcessedImageScrollBox->verticalScrollBar()->value(), -pic->y());
}

void TestViewerView::toolbar() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  f.MenuZoomToolbar->trigger();
  QVERIFY(f.ZoomPanel->isVisible());
  // The toolbar opens with its settings closed; the corner button opens and closes them.
  QVERIFY(f.ZoomLabel->isHidden());
  f.MoreLessCornerButton->click();
  QVERIFY(f.ZoomSettingsExpanded());
  QCOMPARE(f.ZoomPanel->size(), QSize(160, 168));
  QVERIFY(f.ZoomLabel->isVisible() && f.ZoomEdit->isVisible() && f.ZoomTrackBar->isVisible());
  QCOMPARE(f.MoreLessCornerButton->text(), QStringLiteral("Less"));
  QCOMPARE(f.MoreLessCornerButton->toolTip(), QStringLiteral("Close zoom settings"));
  // The last pixel of the button is (80 + 75 - 1, 136 + 30 - 1) = (154, 165), which leaves 5
  // pixels to the right edge of the panel and 2 to the bottom.
  QCOMPARE(f.MoreLessCornerButton->geometry(), QRect(80, 136, 75, 30));
  f.MoreLessCornerButton->click();
  QCOMPARE(f.ZoomPanel->height(), 120);
  QCOMPARE(f.MoreLessCornerButton->toolTip(), QStringLiteral("Open zoom settings"));
  // bottomRight is the last pixel inside the rectangle. In the closed panel, 120 pixels high, the
  // button keeps the same gaps: 160 - 155 = 5 and 120 - 118 = 2.
  QCOMPARE(f.MoreLessCornerButton->geometry().bottomRight(), QPoint(154, 117));
  // Dragging by the toolbar's own background moves it; the label does not start a drag.
  const QPoint at = f.ZoomPanel->pos();
  SendMouse(f.ZoomLabel, QEvent::MouseButtonPress, QPoint(3, 3), Qt::LeftButton, Qt::LeftButton);
  SendMouse(f.ZoomLabel, QEvent::MouseMove, QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
  SendMouse(f.ZoomLabel, QEvent::MouseButtonRelease, QPoint(30, 30), Qt::LeftButton, Qt::NoButton);
  // A press on a child must not move the panel, even with a drag of 27 pixels each way.
  QCOMPARE(f.ZoomPanel->pos(), at);
  SendMouse(f.ZoomPanel, QEvent::MouseButtonPress, QPoint(70, 20), Qt::LeftButton, Qt::LeftButton);
  QCOMPARE(CursorKey(f.ZoomPanel->cursor()), CursorKey(f.Cursors[2]));
  SendMouse(f.ZoomPanel, QEvent::MouseMove, QPoint(90, 5), Qt::NoButton, Qt::LeftButton);
  SendMouse(f.ZoomPanel, QEvent::MouseButtonRelease, QPoint(90, 5), Qt::LeftButton, Qt::NoButton);
  // From (70, 20) to (90, 5) is a shift of (20, -15).
  QCOMPARE(f.ZoomPanel->pos(), at + QPoint(20, -15));
  QCOMPARE(CursorKey(f.ZoomPanel->cursor()), CursorKey(f.Cursors[1]));
  QCOMPARE(f.ZoomPanel->size(), QSize(160, 120));
  // Dragged far past any edge, it stops at the view box's edge; so does a shrinking window.
  const QRect box = f.ProcessedImageScrollBox->geometry();
  // bottomRight is the last pixel inside the box, so a panel of 160 x 120 that ends on it starts
  // 159 pixels further left and 119 further up.
  const QList<QPair<QPoint, QPoint>> drags = {{{-3000, -3000}, box.topLeft()},
                                              {{3000, 3000}, box.bottomRight() - QPoint(159, 119)}};
  for (const auto& [by, expected] : drags) {
    SendMouse(f.ZoomPanel, QEvent::MouseButtonPress, QPoint(70, 20), Qt::LeftButton, Qt::LeftButton);
    // The target is the point of the press plus the shift, so the requested movement is exactly
    // `by` before the box limits it.
    SendMouse(f.ZoomPanel, QEvent::MouseMove, QPoint(70, 20) + by, Qt::NoButton, Qt::LeftButton);
    SendMouse(f.ZoomPanel, QEvent::MouseButtonRelease, QPoint(70, 20) + by, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(f.ZoomPanel->pos(), expected);
  }
  // The last drag left the panel in the bottom right corner, so a smaller window would leave it
  // outside the box unless it is moved along.
  f.resize(f.width() - 200, f.height() - 150);
  QTRY_VERIFY(f.ProcessedImageScrollBox->geometry().contains(f.ZoomPanel->geometry()));
}

void TestViewerView::paintsFromDisplayBitmap() {
  // Zooming out and back in shows the original pixels, not a resampled copy.
  Shown s(300, 300);
  // With factor 2 the view goes from 300 to 150, which is above the lower bound, and back to 300.
  // A picture resampled from the 150-pixel view would have lost detail.
  s.f.ZoomEdit->setText("2");
  s.f.ZoomOutSpeedButtonClick();
  s.f.ZoomInSpeedButtonClick();
  QCOMPARE(s.f.OutputImage->size(), QSize(300, 300));
  // Grabs what the control really paints and converts it to 8-bit grey for comparison with the
  // source image.
  const QImage shown = s.f.OutputImage->grab().toImage().convertToFormat(QImage::Format_Grayscale8);
  QCOMPARE(shown, GrayImage(300, 300));
  // At 2x each source pixel covers a 2 x 2 block.
  s.f.ZoomInSpeedButtonClick();
  const QImage big = s.f.OutputImage->grab(QRect(0, 0, 40, 40)).toImage().convertToFormat(QImage::Format_Grayscale8);
  const QImage src = GrayImage(300, 300);
  // The integer division sends screen pixels 0 and 1 to source pixel 0, 2 and 3 to 1, and so on.
  // Smoothing between neighbours would give values in between and fail.
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) QCOMPARE(qGray(big.pixel(x, y)), qGray(src.pixel(x / 2, y / 2)));
}

QTEST_MAIN(TestViewerView)
#include "test_viewer_view.moc"
