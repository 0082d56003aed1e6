// The clipboard, the developer page's WSQ stream demonstrations and the leak tests.
#include <QAction>
#include <cmath>
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>

#include "app/image_view.h"
#include "dispatch/image_dispatch.h"
#include "imaging/imaging.h"
#include "app/developer_page.h"
#include "viewer_test_support.h"

namespace {

const QString kSorvaneDecode = QStringLiteral(
    "Sorvane|WSQ file was loaded into memory stream and decompressed into another memory stream.\r\nNow please press "
    "button \"stream -> WSQ\" to compress memory stream and save it to file.\r\nThe decompressed picture is shown "
    "on the Image page.");

// Rings around the top-left corner, like ridges: a turned copy differs
// from it, and the WSQ codec keeps them well at any bit rate.
QImage RidgeImage(int w, int h) {
  QImage img(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.scanLine(y)[x] = static_cast<uchar>(128 + 90 * std::sin(std::sqrt(double(x * x + y * y)) / 2.5));
  return img;
}

// A WSQ file of RidgeImage, written by the library's own buffer encoder.
QString WriteWsq(const QString& dir, const QString& name, int w, int h) {
  const QImage gray = RidgeImage(w, h);
  std::vector<unsigned char> pixels(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) std::copy_n(gray.constScanLine(y), w, pixels.data() + static_cast<size_t>(y) * w);
  unsigned char* out = nullptr;
  int32_t length = 0;
  if (wsq_encode_buffer(pixels.data(), w, h, 2.25, 500, nullptr, &out, &length) != 1) return {};
  const QString path = dir + '/' + name;
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(reinterpret_cast<const char*>(out), length);
  free_image_buffer(out);
  return path;
}

double MeanAbsDifference(const QImage& a, const QImage& b) {
  const QImage ga = a.convertToFormat(QImage::Format_Grayscale8), gb = b.convertToFormat(QImage::Format_Grayscale8);
  double sum = 0;
  for (int y = 0; y < ga.height(); ++y)
    for (int x = 0; x < ga.width(); ++x) sum += std::abs(ga.constScanLine(y)[x] - gb.constScanLine(y)[x]);
  return sum / (static_cast<double>(ga.width()) * ga.height());
}

const QString kSorvaneEncode = QStringLiteral(
    "Sorvane|Memory stream was compressed into another memory stream and saved to WSQ file.\r\nNow please press "
    "button \"Open\", select the saved file, open it and have a look at the\r\nresults of memory stream processing. "
    "The processed image is mirrored/flipped\r\n(UP<->DOWN and LEFT<->RIGHT).");

}  // namespace

class TestViewerClipboard : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    QLocale::setDefault(QLocale::c());
    QGuiApplication::clipboard()->clear();
  }
  void copyPasteKeepsOwnSize();
  void pasteIgnoresEmptyPicture();
  void enablingFollowsClipboardAndImage();
  void wsqToStream();
  void wsqToStreamFailure();
  void streamToWsqTurnsTheImage();
  void streamToWsqFailures();
  void leakTestSave();
  void leakTestOpenRuns_data();
  void leakTestOpenRuns();
};

void TestViewerClipboard::copyPasteKeepsOwnSize() {
  FormFixture fx;
  QTemporaryDir dir;
  QImage source(300, 200, QImage::Format_RGB888);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) source.setPixel(x, y, qRgb(x % 256, y, (x * y) % 256));
  const QString first = WriteImage(dir.path(), "first.png", source, "png");
  const QString second = WriteImage(dir.path(), "second.png", GrayImage(50, 40), "png");
  fx.showAndWait();
  TQuorvelMainForm& f = *fx.form;
  f.OpenFile(first);
  f.ZoomInSpeedButtonClick();
  f.ZoomInSpeedButtonClick();
  QVERIFY(f.ViewWidth > 300);
  f.CopyButtonClick();
  QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(300, 200));

  f.OpenFile(second);
  const QString title = f.windowTitle();
  f.QuorvelPageControl->setCurrentWidget(f.TabSheetAbout);
  f.MenuPasteClick();
  QCOMPARE(f.BottomStatusBar->currentMessage(), QStringLiteral("Image info: width = 300, height = 200, depth = 24 bits"));
  QCOMPARE(f.ImageWidth, 300);
  QCOMPARE(f.ImageHeight, 200);
  QCOMPARE(f.AspectRatio, 1.5);
  QCOMPARE(f.DisplayBitmap, QImage(first).convertToFormat(QImage::Format_RGB888));
  QCOMPARE(f.OutputImage->size(), QSize(300, 200));
  QCOMPARE(f.windowTitle(), title);
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);
  // A pasted picture has no resolution and no place in the folder of the file shown before.
  QCOMPARE(f.ViewStatusLabel->text(), QStringLiteral("100 %"));
  // A zoom step right after the paste starts from the pasted size.
  QCOMPARE(f.ViewWidth, 300);
  f.ZoomInSpeedButtonClick();
  QCOMPARE(f.ViewWidth, static_cast<int>(std::floor(300 * 1.3)));
  QCOMPARE(f.ViewHeight, static_cast<int>(std::floor(200 * 1.3)));
  QVERIFY(fx.log.messages.isEmpty());
}

void TestViewerClipboard::pasteIgnoresEmptyPicture() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  auto* data = new QMimeData;
  data->setImageData(QImage(0, 0, QImage::Format_RGB32));
  QGuiApplication::clipboard()->setMimeData(data);
  f.PasteButtonClick();
  QVERIFY(!f.ImageShown());
  QCOMPARE(f.ImageWidth, 0);
  QVERIFY(f.BottomStatusBar->currentMessage().isEmpty());
}

void TestViewerClipboard::enablingFollowsClipboardAndImage() {
  QTemporaryDir dir;
  FormFixture fx({}, false);
  fx.writeSettings("[Converter]\ndebug_Quorvel=1\n");
  fx.Create();
  TQuorvelMainForm& f = *fx.form;
  const auto editState = [&] {
    f.MenuEdit->popup(QPoint(0, 0));  // runs aboutToShow
    f.MenuEdit->close();
    return QString("%1%2").arg(f.MenuCopy->isEnabled()).arg(f.MenuPaste->isEnabled());
  };
  const auto pageState = [&] {
    f.QuorvelPageControl->setCurrentWidget(f.TabSheetImage);
    f.QuorvelPageControl->setCurrentWidget(f.TabSheetMenu);
    return QString("%1%2").arg(f.DeveloperPage->CopyButton->isEnabled()).arg(f.DeveloperPage->PasteButton->isEnabled());
  };
  // "copy, paste" enabled flags: nothing shown and an empty clipboard, then a picture
  // on the clipboard, then an image shown.
  QCOMPARE(editState(), QStringLiteral("00"));
  QCOMPARE(pageState(), QStringLiteral("00"));
  QGuiApplication::clipboard()->setImage(GrayImage(8, 8));
  QCOMPARE(editState(), QStringLiteral("01"));
  QCOMPARE(pageState(), QStringLiteral("01"));
  f.OpenFile(WriteImage(dir.path(), "a.png", GrayImage(20, 10), "png"));
  QGuiApplication::clipboard()->setText(QStringLiteral("not a picture"));
  QCOMPARE(editState(), QStringLiteral("10"));
  QCOMPARE(pageState(), QStringLiteral("10"));
  f.CopyButtonClick();
  QVERIFY(f.DeveloperPage->PasteButton->isEnabled());
  QCOMPARE(editState(), QStringLiteral("11"));
}

void TestViewerClipboard::wsqToStream() {
  FormFixture fx;
  QTemporaryDir dir;
  const QString wsq = WriteWsq(dir.path(), "print.wsq", 160, 120);
  QVERIFY(!wsq.isEmpty());
  const double bitrate = get_wsq_bitrate();
  const int ppi = get_wsq_ppi();
  TQuorvelMainForm& f = *fx.form;
  QVERIFY(!f.DeveloperPage->StreamToWSQButton->isEnabled());
  QVERIFY(!f.DeveloperPage->SaveButton->isEnabled());
  fx.log.openAnswers << wsq;
  f.WSQtoStreamButtonClick();
  QCOMPARE(f.OpenDialog->nameFilters(), QStringList{"FBI Wavelet Scalar Quantization (*.wsq) (*.wsq)"});
  QCOMPARE(fx.log.infos, QStringList{kSorvaneDecode});
  QVERIFY(fx.log.errors.isEmpty());
  QVERIFY(f.DeveloperPage->StreamToWSQButton->isEnabled());
  QVERIFY(f.DeveloperPage->SaveButton->isEnabled());
  QVERIFY(f.ImageShown());
  // The view shows the decoded stream at its own size, pixel for pixel what
  // decoding the file through the library's file interface gives.
  QCOMPARE(f.OutputImage->size(), QSize(160, 120));
  QCOMPARE(f.DisplayBitmap.size(), QSize(160, 120));
  QCOMPARE(f.DisplayBitmap, quorvel::load_image(wsq).image);
  QCOMPARE(f.DeveloperPage->StreamDemo.StreamPpi, 500);
  // 160 / 500 * 25.4 = 8.128 mm, 120 / 500 * 25.4 = 6.096 mm, from the stream's own ppi.
  QCOMPARE(f.ViewStatusLabel->text(), QStringLiteral("100 %   8.1 \u00d7 6.1 mm"));
  // The library's own settings are left alone.
  QCOMPARE(get_wsq_bitrate(), bitrate);
  QCOMPARE(get_wsq_ppi(), ppi);

  // A second decode hands the buffers in again; the library frees the old ones.
  fx.log.openAnswers << WriteWsq(dir.path(), "small.wsq", 64, 48);
  f.WSQtoStreamButtonClick();
  QCOMPARE(f.DisplayBitmap.size(), QSize(64, 48));
  QCOMPARE(f.DeveloperPage->StreamDemo.StreamWidth, 64);

  // Cancelled: nothing happens.
  f.WSQtoStreamButtonClick();
  QCOMPARE(fx.log.infos.size(), 2);
}

void TestViewerClipboard::wsqToStreamFailure() {
  FormFixture fx;
  QTemporaryDir dir;
  const QString bad = WriteImage(dir.path(), "bad.wsq", GrayImage(10, 10), "png");
  TQuorvelMainForm& f = *fx.form;
  fx.log.openAnswers << bad;
  f.WSQtoStreamButtonClick();
  QCOMPARE(fx.log.errors, QStringList{"WSQ library error|Unable to load file"});
  // Nothing was loaded: no box says it was, and the next step stays off.
  QVERIFY(fx.log.infos.isEmpty());
  QVERIFY(!f.DeveloperPage->StreamToWSQButton->isEnabled());
  QVERIFY(!f.DeveloperPage->SaveButton->isEnabled());
  QVERIFY(!f.ImageShown());
  QCOMPARE(f.DeveloperPage->StreamDemo.StreamWidth, 0);
}

void TestViewerClipboard::leakTestOpenRuns_data() {
  QTest::addColumn<QString>("cycles");
  QTest::addColumn<int>("runs");
  // n + 1 runs; text that is no integer counts as n = 1; below 0 none.
  QTest::newRow("10") << "10" << 11;
  QTest::newRow("0") << "0" << 1;
  QTest::newRow("3") << "3" << 4;
  QTest::newRow("abc") << "abc" << 2;
  QTest::newRow("empty") << "" << 2;
  QTest::newRow("-1") << "-1" << 0;
  QTest::newRow("-7") << "-7" << 0;
}

void TestViewerClipboard::leakTestOpenRuns() {
  QFETCH(QString, cycles);
  QFETCH(int, runs);
  FormFixture fx;
  QTemporaryDir dir;
  TQuorvelMainForm& f = *fx.form;
  QCOMPARE(f.DeveloperPage->TestMemoryLeakEdit->text(), QStringLiteral("10"));
  f.DeveloperPage->TestMemoryLeakEdit->setText(cycles);
  // Every run of an open that fails shows one message, so the messages count the runs.
  fx.log.openAnswers << dir.path() + "/missing.wsq";
  f.TestMemoryLeakOpenButtonClick();
  QCOMPARE(fx.log.messages.size(), runs + 1);
  for (int i = 0; i < runs; ++i) QVERIFY(fx.log.messages[i].startsWith("Error: failed to open image."));
  QCOMPARE(fx.log.messages.last(), QStringLiteral("Memory leak test (opening) finished."));
  QVERIFY(f.DeveloperPage->TestMemoryLeakOpenButton->isEnabled());

  // A file that opens shows its image as a normal open does.
  fx.log.messages.clear();
  fx.log.openAnswers << WriteImage(dir.path(), "ok.png", GrayImage(30, 20), "png");
  f.TestMemoryLeakOpenButtonClick();
  QCOMPARE(fx.log.messages, QStringList{"Memory leak test (opening) finished."});
  QCOMPARE(f.ImageShown(), runs > 0);
  if (runs > 0) QCOMPARE(f.windowTitle(), QStringLiteral("ok.png - Brantel Quorvel"));
}

void TestViewerClipboard::streamToWsqTurnsTheImage() {
  FormFixture fx;
  QTemporaryDir dir;
  TQuorvelMainForm& f = *fx.form;
  // The library's settings, which the demonstration must leave alone.
  set_wsq_bitrate(2.25);
  set_wsq_ppi(1000);
  set_wsq_comment("lab 3");
  // The Save command's entry, chosen before, survives the demonstration's own dialog.
  f.SaveDialog->selectNameFilter(SaveFilterNames()[3]);

  fx.log.openAnswers << WriteWsq(dir.path(), "print.wsq", 200, 150);
  f.WSQtoStreamButtonClick();
  const QImage decoded = f.DisplayBitmap;
  const QString written = dir.path() + "/turned.wsq";
  fx.log.saveAnswers << PromptLog::SaveAnswer{written};
  f.StreamToWSQButtonClick();
  QCOMPARE(fx.log.saveFilterLists, QList<QStringList>{{"WSQ Files (*.wsq)"}});
  QCOMPARE(fx.log.infos, QStringList({kSorvaneDecode, kSorvaneEncode}));
  QVERIFY(fx.log.dialogs.isEmpty());
  QCOMPARE(f.SaveDialog->nameFilters(), SaveFilterNames());
  QCOMPARE(f.SaveDialog->selectedNameFilter(), SaveFilterNames()[3]);
  QCOMPARE(get_wsq_bitrate(), 2.25);
  QCOMPARE(get_wsq_ppi(), 1000);
  QCOMPARE(QString::fromUtf8(get_wsq_comment()), QStringLiteral("lab 3"));

  // Opened, the file shows the decoded picture turned by 180 degrees (QImage's
  // own mirroring both ways), within the loss of a 0.75 bit-rate encode.
  f.OpenFile(written);
  QCOMPARE(f.DisplayBitmap.size(), QSize(200, 150));
  const double turned = MeanAbsDifference(f.DisplayBitmap, decoded.mirrored(true, true));
  const double unturned = MeanAbsDifference(f.DisplayBitmap, decoded);
  QVERIFY2(turned < 2.0 && unturned > 20.0, qPrintable(QString("%1 %2").arg(turned).arg(unturned)));
  QVERIFY2(f.BottomStatusBar->currentMessage().contains(", ppi = 500, comments = Brantel, "),
           qPrintable(f.BottomStatusBar->currentMessage()));
}

void TestViewerClipboard::streamToWsqFailures() {
  FormFixture fx;
  QTemporaryDir dir;
  TQuorvelMainForm& f = *fx.form;
  // A folder that cannot exist: it lies under a regular file (root can write anywhere else).
  const QString blocker = WriteImage(dir.path(), "file.png", GrayImage(4, 4), "png");
  fx.log.openAnswers << WriteWsq(dir.path(), "print.wsq", 64, 64);
  f.WSQtoStreamButtonClick();
  fx.log.saveAnswers << PromptLog::SaveAnswer{blocker + "/out.wsq"};
  f.StreamToWSQButtonClick();
  QCOMPARE(fx.log.dialogs.size(), 1);
  QVERIFY2(fx.log.dialogs[0].startsWith("Error: failed to save image.\r\n" + blocker + "/out.wsq: "),
           qPrintable(fx.log.dialogs[0]));
  QCOMPARE(fx.log.infos.size(), 1);  // no success message

  // After a decode that failed there is nothing to encode: no file, no success.
  fx.log.openAnswers << blocker;
  f.WSQtoStreamButtonClick();
  fx.log.errors.clear();
  fx.log.saveAnswers << PromptLog::SaveAnswer{dir.path() + "/empty.wsq"};
  f.StreamToWSQButtonClick();
  QCOMPARE(fx.log.errors, QStringList{"WSQ library error|Unable to compress the memory stream."});
  QVERIFY(!QFile::exists(dir.path() + "/empty.wsq"));
  // The failed decode said nothing about a loaded stream either.
  QCOMPARE(fx.log.infos.size(), 1);
  QVERIFY(!f.DeveloperPage->StreamToWSQButton->isEnabled());

  // Cancelled: nothing at all.
  f.StreamToWSQButtonClick();
  QCOMPARE(fx.log.errors.size(), 1);
  QCOMPARE(fx.log.infos.size(), 1);
}

void TestViewerClipboard::leakTestSave() {
  FormFixture fx;
  QTemporaryDir dir;
  TQuorvelMainForm& f = *fx.form;
  const QImage picture = GrayImage(40, 30);
  f.OpenFile(WriteImage(dir.path(), "in.png", picture, "png"));
  f.DeveloperPage->TestMemoryLeakEdit->setText("2");
  // Entry 11 is PGM; the name has no extension, so the library appends it.
  fx.log.saveAnswers << PromptLog::SaveAnswer{dir.path() + "/out", 11};
  f.TestMemoryLeakSaveButtonClick();
  QCOMPARE(fx.log.saveFilterLists.size(), 1);
  QCOMPARE(fx.log.saveFilterLists[0], SaveFilterNames().mid(0, 12));
  QVERIFY(!fx.log.saveFilterLists[0].join('|').contains("Type-8"));
  QCOMPARE(QImage(dir.path() + "/out.pgm").convertToFormat(QImage::Format_Grayscale8), picture);
  QCOMPARE(fx.log.messages, QStringList{"Memory leak test (saving) finished."});
  QVERIFY(fx.log.dialogs.isEmpty());
  QVERIFY(f.DeveloperPage->TestMemoryLeakSaveButton->isEnabled());
  QVERIFY(f.DeveloperPage->TestMemoryLeakOpenButton->isEnabled());
  QCOMPARE(f.SaveDialog->nameFilters(), SaveFilterNames());

  // WSQ saves use the library's settings as they are: no properties dialog.
  set_wsq_ppi(333);
  fx.log.saveAnswers << PromptLog::SaveAnswer{dir.path() + "/out.wsq", 1};
  f.TestMemoryLeakSaveButtonClick();
  QVERIFY(fx.log.wsqShown.isEmpty());
  f.OpenFile(dir.path() + "/out.wsq");
  QVERIFY(f.BottomStatusBar->currentMessage().contains(", ppi = 333, "));

  // A save that fails is reported once, not once per cycle.
  const QString blocker = WriteImage(dir.path(), "file.png", picture, "png");
  fx.log.messages.clear();
  fx.log.saveAnswers << PromptLog::SaveAnswer{blocker + "/x.pgm", 11};
  f.DeveloperPage->TestMemoryLeakEdit->setText("10");
  f.TestMemoryLeakSaveButtonClick();
  QCOMPARE(fx.log.dialogs.size(), 1);
  QVERIFY(fx.log.dialogs[0].startsWith("Error: failed to save image."));
  QCOMPARE(fx.log.messages, QStringList{"Memory leak test (saving) finished."});
}

QTEST_MAIN(TestViewerClipboard)
#include "test_viewer_clipboard.moc"
