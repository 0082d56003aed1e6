// Side by side and the turned view, offscreen: the second pane's zoom for
// two ppi, the keys that reach each pane, and the file's pixels kept from a
// turned view.
#include <QApplication>
#include <QMimeData>
#include <QLabel>
#include <QtTest>

#include "app/compare_bench.h"
#include "app/compare_pane.h"
#include "app/image_view.h"
#include "viewer_test_support.h"

namespace {

// A picture that states `ppi` (PNG pHYs, pixels per metre) or nothing (PGM).
QString WritePrint(const QString& dir, const QString& name, int w, int h, int ppi) {
  QImage image = GrayImage(w, h);
  if (ppi <= 0) return WriteImage(dir, name + ".pgm", image, "PGM");
  image.setDotsPerMeterX(qRound(ppi / 0.0254));
  image.setDotsPerMeterY(qRound(ppi / 0.0254));
  return WriteImage(dir, name + ".png", image, "PNG");
}

// Turned a quarter clockwise, by hand: the left column becomes the top row.
QImage TurnedClockwise(const QImage& src) {
  QImage out(src.height(), src.width(), QImage::Format_Grayscale8);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.scanLine(y)[x] = src.constScanLine(src.height() - 1 - x)[y];
  return out;
}

QImage MirroredLeftRight(const QImage& src) {
  QImage out(src.width(), src.height(), QImage::Format_Grayscale8);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.scanLine(y)[x] = src.constScanLine(y)[src.width() - 1 - x];
  return out;
}

QImage Grey(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

}  // namespace

class TestViewerCompare : public QObject {
  Q_OBJECT

 private slots:
  void init() { QLocale::setDefault(QLocale::c()); }
  void samePhysicalScale_data();
  void samePhysicalScale();
  void keysFollowTheActivePane();
  void dropOpensWhereDropped();
  void turnedViewKeepsTheFile();
};

void TestViewerCompare::samePhysicalScale_data() {
  QTest::addColumn<int>("ppi1");
  QTest::addColumn<int>("ppi2");
  QTest::addColumn<int>("width2");      // the second pane's picture on screen, first at 1:1 (400 wide)
  QTest::addColumn<QString>("status");  // the scale note in the status line
  // 400 px at 500 ppi is 20.32 mm over 400 screen pixels: 0.0508 mm each.
  // The 1000-ppi print's 400 px are 10.16 mm: at 0.0508 mm per screen pixel,
  // 200 screen pixels (zoom 0.5).
  QTest::newRow("500 beside 1000") << 500 << 1000 << 200
                                   << "Same physical scale (500 and 1000 ppi): 0.0508 mm per screen pixel";
  // 400 px at 1000 ppi shown at 1:1 is 0.0254 mm per screen pixel; the
  // 500-ppi print's 20.32 mm over 800 screen pixels (zoom 2).
  QTest::newRow("1000 beside 500") << 1000 << 500 << 800
                                   << "Same physical scale (1000 and 500 ppi): 0.0254 mm per screen pixel";
  // Equal ppi, or one unknown: the same zoom, nothing to say.
  QTest::newRow("500 beside 500") << 500 << 500 << 400 << "";
  QTest::newRow("500 beside none") << 500 << 0 << 400 << "";
}

void TestViewerCompare::samePhysicalScale() {
  QFETCH(int, ppi1);
  QFETCH(int, ppi2);
  QFETCH(int, width2);
  QFETCH(QString, status);
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QTemporaryDir dir;
  f.OpenChosenFile(WritePrint(dir.path(), "one", 400, 300, ppi1));
  SettleFlips(f);
  QCOMPARE(f.OutputImage->width(), 400);
  // K asks for the second print in the open dialog.
  fx.log.openAnswers << WritePrint(dir.path(), "two", 400, 300, ppi2);
  f.FormKeyDown(Qt::Key_K);
  QVERIFY(f.Compare->Shown());
  TComparePane* pane = f.Compare->Pane();
  QCOMPARE(pane->Box()->Picture()->width(), width2);
  QCOMPARE(pane->Box()->Picture()->height(), width2 * 300 / 400);
  auto* note = f.BottomStatusBar->findChild<QLabel*>(QStringLiteral("CompareScaleLabel"));
  QVERIFY(note);
  QCOMPARE(note->isVisibleTo(f.BottomStatusBar) ? note->text() : QString(), status);
  // Linked, a zoom step of the first pane (400 -> 520) keeps the relation.
  f.FormKeyDown(Qt::Key_Plus);
  QCOMPARE(f.OutputImage->width(), 520);
  QCOMPARE(pane->Box()->Picture()->width(), 520 * width2 / 400);
  // K again closes the pane.
  f.FormKeyDown(Qt::Key_K);
  QVERIFY(!f.Compare->Shown());
}

void TestViewerCompare::keysFollowTheActivePane() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QTemporaryDir dir;
  f.OpenChosenFile(WritePrint(dir.path(), "one", 300, 200, 500));
  SettleFlips(f);
  QVERIFY(f.Compare->OpenSecond(WritePrint(dir.path(), "two", 300, 200, 500)));
  QCOMPARE(f.Compare->ActivePane(), 0);
  // Tab goes through the window's key filter, as a key on the display does.
  QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
  QCOMPARE(f.Compare->ActivePane(), 1);
  f.FormKeyDown(Qt::Key_I);
  QVERIFY(f.Compare->Pane()->Adjustments().invert);
  QVERIFY(!f.Adjustments.invert);
  QVERIFY(f.MenuInvert->isChecked());  // the menu shows the active pane's
  // Unlinked, the second pane zooms alone (300 -> 390); linked, the zoom
  // keys work the first and the second follows.
  f.FormKeyDown(Qt::Key_K, Qt::ShiftModifier);
  QVERIFY(!f.Compare->Linked());
  f.FormKeyDown(Qt::Key_Plus);
  QCOMPARE(f.Compare->Pane()->Box()->Picture()->width(), 390);
  QCOMPARE(f.OutputImage->width(), 300);
  f.FormKeyDown(Qt::Key_K, Qt::ShiftModifier);
  f.FormKeyDown(Qt::Key_Plus);
  QCOMPARE(f.OutputImage->width(), 390);
  QCOMPARE(f.Compare->Pane()->Box()->Picture()->width(), 507);
  // Unlinked, Right steps the second pane through its folder (one, two:
  // wrapping to one) at its own zoom: 300 pixels at 507 / 300 = 1.69 stay 507.
  f.FormKeyDown(Qt::Key_K, Qt::ShiftModifier);
  f.FormKeyDown(Qt::Key_Right);
  QCOMPARE(QFileInfo(f.Compare->Pane()->FileName()).fileName(), QStringLiteral("one.png"));
  QCOMPARE(f.Compare->Pane()->Box()->Picture()->width(), 507);
  QVERIFY(f.ShownFileName.endsWith(QStringLiteral("one.png")));
  QTest::keyClick(f.windowHandle(), Qt::Key_Tab);
  QCOMPARE(f.Compare->ActivePane(), 0);
  QVERIFY(!f.MenuInvert->isChecked());
}

void TestViewerCompare::dropOpensWhereDropped() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QTemporaryDir dir;
  const QString one = WritePrint(dir.path(), "one", 300, 200, 500);
  const QString two = WritePrint(dir.path(), "two", 320, 200, 1000);
  const QString three = WritePrint(dir.path(), "three", 340, 200, 0);
  f.OpenChosenFile(one);
  SettleFlips(f);
  QVERIFY(f.Compare->OpenSecond(two));
  const auto drop = [](QWidget* target, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    QCoreApplication::processEvents();  // the open comes after the drag has ended
  };
  // On the second pane: it shows the file; the first keeps its own.
  drop(f.Compare->Pane(), three);
  QCOMPARE(f.Compare->Pane()->FileName(), three);
  QCOMPARE(f.Compare->Pane()->Shown().width(), 340);
  QCOMPARE(f.ShownFileName, one);
  // On the window (the first pane): the first pane opens it.
  drop(&f, two);
  SettleFlips(f);
  QCOMPARE(f.ShownFileName, two);
  QCOMPARE(f.Compare->Pane()->FileName(), three);
}

void TestViewerCompare::turnedViewKeepsTheFile() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QTemporaryDir dir;
  const QImage source = GrayImage(30, 20);
  f.OpenChosenFile(WriteImage(dir.path(), "print.pgm", source, "PGM"));
  SettleFlips(f);
  // R: clockwise; H after it mirrors the turned view; Shift+R with the view
  // mirrored still turns it counter-clockwise as seen.
  f.FormKeyDown(Qt::Key_R);
  QCOMPARE(Grey(f.OutputImage->Picture()), TurnedClockwise(source));
  f.FormKeyDown(Qt::Key_H);
  const QImage mirroredTurn = MirroredLeftRight(TurnedClockwise(source));
  QCOMPARE(Grey(f.OutputImage->Picture()), mirroredTurn);
  f.FormKeyDown(Qt::Key_R, Qt::ShiftModifier);
  // Counter-clockwise is three clockwise quarters.
  const QImage back = TurnedClockwise(TurnedClockwise(TurnedClockwise(mirroredTurn)));
  QCOMPARE(Grey(f.OutputImage->Picture()), back);
  f.FormKeyDown(Qt::Key_R);
  QCOMPARE(Grey(f.OutputImage->Picture()), mirroredTurn);
  // Save writes the file's pixels; "Save view as shown" the turned ones.
  const qsizetype png = SaveFilterNames().indexOf(
      *std::find_if(SaveFilterNames().cbegin(), SaveFilterNames().cend(),
                    [](const QString& s) { return s.endsWith(QStringLiteral("(*.png)")); }));
  const QString saved = dir.path() + "/saved.png";
  QVERIFY(f.SaveFile(saved, static_cast<int32_t>(png + 1)).ok);
  QCOMPARE(Grey(QImage(saved)), source);
  fx.log.saveAnswers << PromptLog::SaveAnswer{dir.path() + "/view.png", 0};
  f.MenuSaveViewAsShownClick();
  QCOMPARE(Grey(QImage(dir.path() + "/view.png")), mirroredTurn);
}

QTEST_MAIN(TestViewerCompare)
#include "test_viewer_compare.moc"
