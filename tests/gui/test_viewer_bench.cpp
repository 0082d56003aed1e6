// The examiner's bench in the window: flips to neighbours decoded ahead,
// grey pictures kept one byte per pixel, the zoom kept while flipping, view
// adjustments that leave the file's pixels alone, the readout after keyboard
// zoom, and the shortcuts the menus show.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStatusBar>

#include "app/image_view.h"
#include "dispatch/prefetch.h"
#include "viewer_test_support.h"

namespace {

void SendMouse(QWidget* w, QEvent::Type type, QPoint local) {
  QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Lets the worker finish what it was asked for and the window take it.
void SettlePrefetch(TQuorvelMainForm& f) {
  if (f.Prefetch) f.Prefetch->wait_idle();
  QCoreApplication::processEvents();
}

QStringList ActionTexts(QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << a->text();
  return out;
}

}  // namespace

class TestViewerBench : public QObject {
  Q_OBJECT

 private slots:
  void flipShowsTheNeighbourDecodedAhead();
  void keepZoomWhileFlipping();
  void adjustmentsLeaveThePixels();
  void readoutFollowsKeyboardZoom();
  void menusShowTheirKeys();
};

void TestViewerBench::flipShowsTheNeighbourDecodedAhead() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString dir = fx.dataHome.path();
  const QString a = WriteImage(dir, "a.pgm", GrayImage(60, 40), "pgm");
  WriteImage(dir, "b.pgm", GrayImage(70, 50), "pgm");
  WriteImage(dir, "c.png", GrayImage(80, 30), "png");
  fx.log.openAnswers = {a};
  f.OpenButtonClick();
  QCOMPARE(f.windowTitle(), QStringLiteral("a.pgm - Brantel Quorvel"));
  QCOMPARE(f.DisplayBitmap.format(), QImage::Format_Grayscale8);
  SettlePrefetch(f);
  // Both neighbours (the list wraps around) are decoded and held, nothing else.
  QVERIFY(f.Prefetch);
  QVERIFY(f.Prefetch->ready(dir + "/b.pgm"));
  QVERIFY(f.Prefetch->ready(dir + "/c.png"));
  QCOMPARE(f.Prefetch->held(), 2);
  // The flip shows b at once: no decode is waited for.
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  QCOMPARE(f.windowTitle(), QStringLiteral("b.pgm - Brantel Quorvel"));
  QCOMPARE(f.DisplayBitmap.size(), QSize(70, 50));
  QCOMPARE(f.DisplayBitmap.format(), QImage::Format_Grayscale8);
  QCOMPARE(f.DisplayBitmap, GrayImage(70, 50));
  QVERIFY(f.BottomStatusBar->currentMessage().startsWith("Image info: width = 70, height = 50, depth = 24 bits"));
  SettlePrefetch(f);
  // a came back from the screen as b's left neighbour; c is the right one.
  QVERIFY(f.Prefetch->ready(a));
  QVERIFY(f.Prefetch->ready(dir + "/c.png"));
  QCOMPARE(f.Prefetch->held(), 2);
  QTest::keyClick(f.windowHandle(), Qt::Key_Left);
  QCOMPARE(f.windowTitle(), QStringLiteral("a.pgm - Brantel Quorvel"));
  QCOMPARE(f.DisplayBitmap, GrayImage(60, 40));
}

void TestViewerBench::keepZoomWhileFlipping() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString dir = fx.dataHome.path();
  const QString a = WriteImage(dir, "a.png", GrayImage(400, 300), "png");
  WriteImage(dir, "b.png", GrayImage(200, 150), "png");
  fx.log.openAnswers = {a};
  f.OpenButtonClick();
  f.MenuKeepZoom->trigger();
  QVERIFY(f.MenuKeepZoom->isChecked());
  f.ZoomEdit->setText("2");
  f.ZoomInSpeedButtonClick();
  QCOMPARE(f.ViewWidth, 800);
  // The point of the picture in the middle of the box, as a fraction.
  const QPoint middle(f.ProcessedImageScrollBox->viewport()->width() / 2,
                      f.ProcessedImageScrollBox->viewport()->height() / 2);
  const double fx0 = double(middle.x() - f.OutputImage->x()) / f.ViewWidth;
  SettlePrefetch(f);
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  QTRY_COMPARE(f.windowTitle(), QStringLiteral("b.png - Brantel Quorvel"));
  QCOMPARE(f.ViewWidth, 400);  // 200 % of 200 pixels
  QCOMPARE(f.ViewHeight, 300);
  QVERIFY(std::abs(double(middle.x() - f.OutputImage->x()) / f.ViewWidth - fx0) < 0.01);
  // Without the option a flip shows the picture as an open does.
  f.MenuKeepZoom->trigger();
  QTest::keyClick(f.windowHandle(), Qt::Key_Left);
  QTRY_COMPARE(f.windowTitle(), QStringLiteral("a.png - Brantel Quorvel"));
  QCOMPARE(f.ViewWidth, 400);
  f.MenuKeepZoom->trigger();
  f.close();
  QVERIFY(fx.readSettings().contains("keep_zoom_while_flipping=1"));
}

void TestViewerBench::adjustmentsLeaveThePixels() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QImage file = GrayImage(64, 48);
  fx.log.openAnswers = {WriteImage(fx.dataHome.path(), "a.png", file, "png")};
  f.OpenButtonClick();
  const QPoint p(10, 7);
  const int v = file.pixelColor(p).red();
  QCOMPARE(f.OutputImage->grab().toImage().pixelColor(p).red(), v);
  QTest::keyClick(f.windowHandle(), Qt::Key_I);
  QVERIFY(f.Adjustments.invert);
  QCOMPARE(f.OutputImage->grab().toImage().pixelColor(p).red(), 255 - v);
  QCOMPARE(f.DisplayBitmap, file);  // the file's pixels
  QVERIFY(f.AdjustStatusLabel->isVisible());
  QVERIFY(f.AdjustStatusLabel->text().contains("inverted"));
  // Copy gives the file's pixels, by Ctrl+C on the Image page.
  QApplication::clipboard()->clear();
  QTest::keyClick(f.windowHandle(), Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->image().convertToFormat(QImage::Format_Grayscale8), file);
  // B twice: +20 brightness (25.6 levels) on top of the inversion.
  QTest::keyClick(f.windowHandle(), Qt::Key_B);
  QTest::keyClick(f.windowHandle(), Qt::Key_B);
  QCOMPARE(f.Adjustments.brightness, 20);
  QCOMPARE(f.OutputImage->grab().toImage().pixelColor(p).red(), 255 - std::min(255, int(std::lround(v + 25.6))));
  QTest::keyClick(f.windowHandle(), Qt::Key_Backspace);
  QVERIFY(f.Adjustments.identity());
  QVERIFY(!f.AdjustStatusLabel->isVisible());
  QCOMPARE(f.OutputImage->grab().toImage().pixelColor(p).red(), v);
  // Save view as shown gives the adjusted picture; the file stays.
  QTest::keyClick(f.windowHandle(), Qt::Key_I);
  const QString shown = fx.dataHome.path() + "/shown.png";
  fx.log.saveAnswers = {{shown, 0}};
  f.MenuSaveViewAsShownClick();
  QImage saved(shown);
  QVERIFY(!saved.isNull());
  QCOMPARE(saved.pixelColor(p).red(), 255 - v);
  QCOMPARE(QImage(fx.dataHome.path() + "/a.png").convertToFormat(QImage::Format_Grayscale8), file);
}

void TestViewerBench::readoutFollowsKeyboardZoom() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  fx.log.openAnswers = {WriteImage(fx.dataHome.path(), "a.png", GrayImage(200, 160), "png")};
  f.OpenButtonClick();
  SendMouse(f.OutputImage, QEvent::MouseMove, QPoint(50, 40));
  QVERIFY2(f.ViewStatusLabel->text().contains("x 50, y 40: grey"), qPrintable(f.ViewStatusLabel->text()));
  // The mouse stays; + zooms by 1.3 about the box's middle. The readout names
  // the pixel now under the mouse, found from where the picture went.
  const QPoint mouseInBox = QPoint(50, 40) + f.OutputImage->pos();
  QTest::keyClick(f.windowHandle(), Qt::Key_Plus);
  QCOMPARE(f.ViewWidth, 260);
  const QPoint onPicture = mouseInBox - f.OutputImage->pos();
  const int x = onPicture.x() * 200 / 260, y = onPicture.y() * 160 / f.ViewHeight;
  const int grey = (x * 7 + y * 3) & 0xff;
  QVERIFY2(f.ViewStatusLabel->text().contains(QStringLiteral("x %1, y %2: grey %3").arg(x).arg(y).arg(grey)),
           qPrintable(f.ViewStatusLabel->text()));
  QVERIFY(x != 50 || y != 40);  // the old readout would be stale
}

void TestViewerBench::menusShowTheirKeys() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  const QStringList edit = ActionTexts(f.MenuEdit);
  QVERIFY(edit.contains("&Copy\tCtrl+C"));
  QVERIFY(edit.contains("&Paste\tCtrl+V"));
  const QStringList file = ActionTexts(f.MenuFile).join('|').split('|');
  QVERIFY(file.contains(QString::fromUtf8("&Print\u2026\tCtrl+P")));
  const QString view = ActionTexts(f.MenuView).join('|');
  for (const char* key : {"\tI", "\tL", "\tB", "\tShift+B", "\tC", "\tShift+C", "\tG", "\tShift+G", "\tBackspace",
                          "\t+", "\t-", "\tF", "\tCtrl+0"})
    QVERIFY2(view.contains(QLatin1String(key)), key);
}

QTEST_MAIN(TestViewerBench)
#include "test_viewer_bench.moc"
