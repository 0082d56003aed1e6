// Opening files (toolkit or library, status texts, failures) and stepping
// through the folder by keys, wheel and buttons; window-level keys.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>
#include <QWheelEvent>

#include "dispatch/image_dispatch.h"
#include "app/image_view.h"
#include "imaging/imaging.h"
#include "app/developer_page.h"
#include "viewer_test_support.h"

namespace {

// A failed open names the file on the second line, then the reason.
QString OpenFailed(const QString& name, const QString& reason = QString()) {
  return "Error: failed to open image.\r\n" + name + ": " + reason;
}
// Every status text of a shown image ends with the loading time.
const QRegularExpression kLoadingTime(QStringLiteral(", loading time = \\d+(\\.\\d{1,3})? ms$"));

QString StatusWithoutTime(const TQuorvelMainForm& f) {
  QString s = f.BottomStatusBar->currentMessage();
  const QRegularExpressionMatch m = kLoadingTime.match(s);
  return m.hasMatch() ? s.left(m.capturedStart()) : s + QStringLiteral(" <no loading time>");
}

void CopyFile(const QString& from, const QString& to) { QVERIFY(QFile::copy(from, to)); }

void WriteText(const QString& path, const QByteArray& text) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(text);
}

}  // namespace

class TestViewerOpen : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale::c()); }
  void opensByExtension_data();
  void opensByExtension();
  void failedOpenKeepsPicture();
  void openFailureNamesFileAndReason();
  void wsqStatusText();
  void wsqCommentWithPercent();
  void type8SideFile_data();
  void type8SideFile();
  void type8StatusText_data();
  void type8StatusText();
  void type8UpperCaseNames();
  void openCommandSetsFolder();
  void openDialogFilter();
  void listOrder();
  void naturalOrder_data();
  void naturalOrder();
  void recentFileRules();
  void openRecentMenu();
  void dropOpensFile();
  void navigation();
  void singleFileFolder();
  void navigationKeysDoNotScroll();
  void commandLineOpenNavigates();
  void windowKeys();
  void enterMaximizesOnImagePageOnly();
  void menuBarKeepsItsKeys();
};

void TestViewerOpen::opensByExtension_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("source");  // "png", "jpeg", "pgm": how the file is written
  QTest::addColumn<QString>("status");  // without loading time; empty: the open fails
  QTest::addColumn<QString>("message");
  const QString gray = QStringLiteral("Image info: width = 160, height = 150, depth = 8 bits");
  const QString rgb = QStringLiteral("Image info: width = 160, height = 150, depth = 24 bits");
  // The toolkit reads exactly the lower-case toolkit extensions...
  QTest::newRow("scan.png") << "scan.png" << "png" << gray << "";
  QTest::newRow("scan.jpeg") << "scan.jpeg" << "jpeg" << gray << "";
  QTest::newRow("scan.pnm") << "scan.pnm" << "pgm" << gray << "";
  // ...everything else goes to the library, whose pictures are always 24 bits.
  QTest::newRow("scan.pgm") << "scan.pgm" << "pgm" << rgb << "";
  QTest::newRow("scan.PGM") << "scan.PGM" << "pgm" << rgb << "";
  // The library's reason follows the file name (its wording is the library's).
  QTest::newRow("scan.PNG") << "scan.PNG" << "png" << "" << OpenFailed("scan.PNG");
  QTest::newRow("scan.xyz") << "scan.xyz" << "pgm" << "" << OpenFailed("scan.xyz");
  QTest::newRow("no extension") << "scan" << "pgm" << "" << OpenFailed("scan");
}

void TestViewerOpen::opensByExtension() {
  QFETCH(QString, name);
  QFETCH(QString, source);
  QFETCH(QString, status);
  QFETCH(QString, message);
  FormFixture fx;
  const QString path = fx.dataHome.path() + '/' + name;
  if (source == "pgm")
    CopyFile(TestDataPath("fp_small.pgm"), path);
  else
    QVERIFY(QImage(TestDataPath("fp_small.pgm")).save(path, source.toLatin1()));
  TQuorvelMainForm& f = *fx.form;
  f.OpenFile(path);
  if (status.isEmpty()) {
    QCOMPARE(fx.log.messages.size(), 1);
    QVERIFY2(fx.log.messages[0].startsWith(message) && fx.log.messages[0].size() > message.size() &&
                 !fx.log.messages[0].contains(fx.dataHome.path()) && !fx.log.messages[0].contains("incorect"),
             qPrintable(fx.log.messages[0]));
    QCOMPARE(f.BottomStatusBar->currentMessage(), QString());  // as before the attempt
    QCOMPARE(f.windowTitle(), QStringLiteral("Brantel Quorvel"));
    QVERIFY(!f.ImageShown());
    return;
  }
  QVERIFY2(fx.log.messages.isEmpty(), qPrintable(fx.log.messages.join('|')));
  QCOMPARE(StatusWithoutTime(f), status);
  QCOMPARE(f.windowTitle(), name + QStringLiteral(" - Brantel Quorvel"));
  QCOMPARE(f.DisplayBitmap.size(), QSize(160, 150));
  // Every row is a grey scan: it stays one byte per pixel on its way to the screen.
  QCOMPARE(f.DisplayBitmap.format(), QImage::Format_Grayscale8);
  QCOMPARE(f.ImageWidth, 160);
  QCOMPARE(f.ViewHeight, 150);
  QCOMPARE(f.AspectRatio, 160.0 / 150.0);
  QCOMPARE(f.OutputImage->size(), QSize(160, 150));
  QVERIFY(f.DeveloperPage->SaveButton->isEnabled());
  // Library pixels land unchanged in the bitmap.
  if (source == "pgm") QCOMPARE(f.DisplayBitmap.convertToFormat(QImage::Format_Grayscale8),
                                QImage(TestDataPath("fp_small.pgm")).convertToFormat(QImage::Format_Grayscale8));
}

void TestViewerOpen::failedOpenKeepsPicture() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  const QString good = WriteImage(fx.dataHome.path(), "good.png", GrayImage(40, 30), "png");
  f.OpenFile(good);
  const QString shownStatus = f.BottomStatusBar->currentMessage();
  QVERIFY(shownStatus.startsWith("Image info: width = 40"));
  const QString missing = fx.dataHome.path() + "/missing.png";
  f.OpenFile(missing);
  QCOMPARE(fx.log.messages, QStringList{OpenFailed("missing.png", "the file does not exist")});
  // The status line goes on describing the picture in view, already while
  // the message about the failure is up (not "Opening file ...").
  QCOMPARE(f.BottomStatusBar->currentMessage(), shownStatus);
  QCOMPARE(fx.log.statusAtMessage, QStringList{shownStatus});
  QCOMPARE(f.OutputImage->size(), QSize(40, 30));
  QCOMPARE(f.DisplayBitmap.size(), QSize(40, 30));
  // The numbers keep describing the picture in view, so Fit view keeps its shape.
  QCOMPARE(f.ImageWidth, 40);
  QCOMPARE(f.ImageHeight, 30);
  QCOMPARE(f.AspectRatio, 40.0 / 30.0);
  QCOMPARE(f.windowTitle(), QStringLiteral("good.png - Brantel Quorvel"));
  f.OpenFile(fx.dataHome.path() + "/bad.pgm");  // a library failure too
  QCOMPARE(f.ImageWidth, 40);
  f.FitViewSpeedButtonClick();
  QCOMPARE(f.OutputImage->width(), static_cast<int>(std::floor(f.OutputImage->height() * (40.0 / 30.0))));
}

void TestViewerOpen::openFailureNamesFileAndReason() {
  FormFixture fx;
  const QString dir = fx.dataHome.path() + '/';
  // A whole WSQ stream from our encoder, then cut short.
  const QImage g = QImage(TestDataPath("fp_small.pgm")).convertToFormat(QImage::Format_Grayscale8);
  std::vector<uint8_t> planar;
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < g.height(); ++y) planar.insert(planar.end(), g.constScanLine(y), g.constScanLine(y) + g.width());
  QCOMPARE(save_image_file(QFile::encodeName(dir + "whole.wsq").constData(), kSaveWsq, g.width(), g.height(),
                           planar.data()),
           1);
  QFile whole(dir + "whole.wsq");
  QVERIFY(whole.open(QIODevice::ReadOnly));
  const QByteArray stream = whole.readAll();
  QCOMPARE(stream.left(2), QByteArray("\xff\xa0", 2));
  WriteText(dir + "scan.wsq", stream.left(stream.size() / 2));
  WriteText(dir + "empty.wsq", "");
  WriteText(dir + "empty.png", "");
  const QList<QPair<QString, QString>> rows = {
      {"scan.wsq", "the data ends before the end-of-image marker"},
      {"empty.wsq", "the file is empty"},
      {"missing.wsq", "the file does not exist"},
      {"empty.png", "the file is empty"},
      {"missing.png", "the file does not exist"},
  };
  for (const auto& [name, reason] : rows) {
    fx.log.messages.clear();
    fx.form->OpenFile(dir + name);
    QCOMPARE(fx.log.messages, QStringList{OpenFailed(name, reason)});
  }
  // The whole stream opens.
  fx.log.messages.clear();
  fx.form->OpenFile(dir + "whole.wsq");
  QVERIFY(fx.log.messages.isEmpty());
  QCOMPARE(fx.form->ImageWidth, g.width());
}

void TestViewerOpen::wsqStatusText() {
  FormFixture fx;
  const QString dir = fx.dataHome.path();
  const QImage grey = QImage(TestDataPath("fp_small.pgm")).convertToFormat(QImage::Format_Grayscale8);
  QCOMPARE(grey.size(), QSize(160, 150));
  std::vector<uint8_t> pixels;
  for (int y = 0; y < grey.height(); ++y) pixels.insert(pixels.end(), grey.constScanLine(y), grey.constScanLine(y) + 160);
  // A comment with '%' and digits after it must show as written.
  const char* comment = "ridge contrast 100%1, 50%2 of core";
  unsigned char* stream = nullptr;
  int32_t length = 0;
  QCOMPARE(wsq_encode_buffer(pixels.data(), 160, 150, 0.75, 500, comment, &stream, &length), 1);
  QByteArray file(reinterpret_cast<const char*>(stream), length);
  free_image_buffer(stream);
  // The frame header's software implementation number, whatever this build
  // writes, becomes 1: walk the segments (marker, 16-bit length) from SOI to
  // SOF (FFA2) and set its last two bytes.
  qsizetype at = 2;
  while (at + 4 <= file.size() && !(uchar(file[at]) == 0xFF && uchar(file[at + 1]) == 0xA2))
    at += 2 + (uchar(file[at + 2]) << 8 | uchar(file[at + 3]));
  QVERIFY(at + 4 <= file.size());
  QCOMPARE(uchar(file[at + 2]) << 8 | uchar(file[at + 3]), 17);
  file[at + 2 + 15] = 0;
  file[at + 2 + 16] = 1;
  WriteText(dir + "/scan.wsq", file);
  WriteText(dir + "/scan.WSQ", file);
  TQuorvelMainForm& f = *fx.form;
  f.OpenFile(dir + "/scan.wsq");
  QCOMPARE(StatusWithoutTime(f), QStringLiteral("Image info: width = 160, height = 150, depth = 8 bits, ppi = 500, "
                                                "comments = ridge contrast 100%1, 50%2 of core, "
                                                "implementation number = 1"));
  // The window's own extension test is exact: no WSQ details for ".WSQ".
  f.OpenFile(dir + "/scan.WSQ");
  QCOMPARE(StatusWithoutTime(f), QStringLiteral("Image info: width = 160, height = 150, depth = 24 bits"));
}

// "%1" in a comment is text, not a placeholder for the numbers after it.
void TestViewerOpen::wsqCommentWithPercent() {
  FormFixture fx;
  const QString path = fx.dataHome.path() + "/lot.wsq";
  const QImage g = QImage(TestDataPath("fp_small.pgm")).convertToFormat(QImage::Format_Grayscale8);
  std::vector<uint8_t> planar;
  for (int plane = 0; plane < 3; ++plane)
    for (int y = 0; y < g.height(); ++y) planar.insert(planar.end(), g.constScanLine(y), g.constScanLine(y) + g.width());
  set_wsq_ppi(500);
  set_wsq_comment("lot 7%1 (50%2 gain)");
  QCOMPARE(save_image_file(QFile::encodeName(path).constData(), kSaveWsq, g.width(), g.height(), planar.data()), 1);
  set_wsq_comment(nullptr);
  fx.form->OpenFile(path);
  QCOMPARE(StatusWithoutTime(*fx.form),
           QStringLiteral("Image info: width = 160, height = 150, depth = 8 bits, ppi = 500, "
                          "comments = lot 7%1 (50%2 gain), implementation number = ") +
               QString::number(QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER));
  // An empty comment reads as such, not as "comments = ,".
  set_wsq_comment(nullptr);
  const QString bare = fx.dataHome.path() + "/bare.wsq";
  QCOMPARE(save_image_file(QFile::encodeName(bare).constData(), kSaveWsq, g.width(), g.height(), planar.data()), 1);
  fx.form->OpenFile(bare);
  QVERIFY2(StatusWithoutTime(*fx.form).contains(", ppi = 500, comments = none, implementation number = "),
           qPrintable(StatusWithoutTime(*fx.form)));
}

void TestViewerOpen::type8SideFile_data() {
  QTest::addColumn<QByteArray>("side");  // empty: no side file
  QTest::addColumn<bool>("dialog");
  QTest::addColumn<QString>("message");
  QTest::newRow("missing") << QByteArray() << true << "";
  QTest::newRow("not numbers") << QByteArray("one\ntwo\nthree\n") << false << "side";
  QTest::newRow("two lines") << QByteArray("0\n200\n") << false << "side";
  QTest::newRow("compression 2") << QByteArray("2\n200\n80\n") << false << "side";
  QTest::newRow("zero width") << QByteArray("1\n0\n80\n") << false << "side";
  // A valid side file hands over to the library, which refuses a size this large.
  QTest::newRow("valid, too large") << QByteArray("0\r\n100000\r\n100000\r\n") << false << OpenFailed("sig.bin");
}

void TestViewerOpen::type8SideFile() {
  QFETCH(QByteArray, side);
  QFETCH(bool, dialog);
  QFETCH(QString, message);
  FormFixture fx;
  const QString bin = fx.dataHome.path() + "/sig.bin";
  WriteText(bin, QByteArray(3, '\xff'));
  if (!side.isEmpty()) WriteText(fx.dataHome.path() + "/sig.txt", side);
  fx.form->OpenFile(bin);
  if (dialog) {
    QCOMPARE(fx.log.dialogs,
             QStringList{"Warning: image compression type and width and height file\r\n" + fx.dataHome.path() +
                         "/sig.txt\r\nnot found.\r\nPlease use \"NIST Type-8 signature image converter\" to manually "
                         "set image width and height."});
    QVERIFY(fx.log.messages.isEmpty());
  } else {
    QVERIFY(fx.log.dialogs.isEmpty());
    QCOMPARE(fx.log.messages.size(), 1);
    if (message == "side")
      QVERIFY2(fx.log.messages[0].contains("sig.txt"), qPrintable(fx.log.messages[0]));
    else
      QVERIFY2(fx.log.messages[0].startsWith(message) && fx.log.messages[0].size() > message.size(),
               qPrintable(fx.log.messages[0]));
  }
  QCOMPARE(fx.form->BottomStatusBar->currentMessage(), QString());
}

void TestViewerOpen::type8StatusText_data() {
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("compression");
  QTest::newRow("uncompressed") << int(kSaveType8Uncompressed) << "Uncompressed scanned binary image data";
  QTest::newRow("group 4") << int(kSaveType8Group4) << "ANSI/EIA-538-1988 facsimile compression";
}

void TestViewerOpen::type8StatusText() {
  QFETCH(int, kind);
  QFETCH(QString, compression);
  FormFixture fx;
  const QString bin = fx.dataHome.path() + "/sig.bin";
  QImage bits(200, 80, QImage::Format_RGB888);
  bits.fill(Qt::white);
  for (int y = 10; y < 70; ++y) bits.setPixel(y + 40, y, qRgb(0, 0, 0));
  const quorvel::SaveOutcome saved = quorvel::save_type8_image(bin, kind, bits);
  QVERIFY2(saved.ok, qPrintable(saved.error));
  fx.form->OpenFile(bin);
  QVERIFY2(fx.log.messages.isEmpty(), qPrintable(fx.log.messages.join('|')));
  QCOMPARE(StatusWithoutTime(*fx.form),
           "Image info: width = 200, height = 80, compression = " + compression + ", depth = 1 bit");
  QCOMPARE(fx.form->windowTitle(), QStringLiteral("sig.bin - Brantel Quorvel"));
}

void TestViewerOpen::type8UpperCaseNames() {
  // SIG2.BIN beside SIG2.txt, and SIG3.BIN beside SIG3.TXT: the Type-8 test
  // and the side-file search ignore case, as the library's key does.
  FormFixture fx;
  QImage bits(120, 40, QImage::Format_RGB888);
  bits.fill(Qt::white);
  for (const char* name : {"SIG2", "SIG3"}) {
    const QString bin = fx.dataHome.path() + '/' + name + ".BIN";
    const quorvel::SaveOutcome saved = quorvel::save_type8_image(bin, kSaveType8Group4, bits);
    QVERIFY2(saved.ok, qPrintable(saved.error));
  }
  QVERIFY(QFile::rename(fx.dataHome.path() + "/SIG3.txt", fx.dataHome.path() + "/SIG3.TXT"));
  for (const char* name : {"SIG2", "SIG3"}) {
    fx.form->OpenFile(fx.dataHome.path() + '/' + name + ".BIN");
    QVERIFY2(fx.log.messages.isEmpty(), qPrintable(fx.log.messages.join('|')));
    QCOMPARE(StatusWithoutTime(*fx.form),
             QStringLiteral("Image info: width = 120, height = 40, compression = ANSI/EIA-538-1988 facsimile "
                            "compression, depth = 1 bit"));
  }
}

void TestViewerOpen::openCommandSetsFolder() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QTemporaryDir other;
  const QString a = WriteImage(fx.dataHome.path(), "a.png", GrayImage(20, 20), "png");
  const QString b = WriteImage(fx.dataHome.path(), "b.png", GrayImage(20, 20), "png");
  const QString c = WriteImage(other.path(), "c.png", GrayImage(20, 20), "png");
  fx.log.openAnswers = {a, b, c, QString()};
  f.OpenButtonClick();
  QCOMPARE(f.CurrentDir, fx.dataHome.path() + '/');
  QCOMPARE(f.CurrentFileName, a);
  f.NextImageButtonClick();  // builds the list
  QVERIFY(f.ImageListValid);
  f.OpenButtonClick();  // same folder: the list stays
  QVERIFY(f.ImageListValid);
  QCOMPARE(f.CurrentFileName, b);
  f.OpenButtonClick();  // another folder
  QVERIFY(!f.ImageListValid);
  QCOMPARE(f.PreviousDir, other.path() + '/');
  f.OpenButtonClick();  // cancelled: nothing changes
  QCOMPARE(f.CurrentFileName, c);
  QCOMPARE(fx.log.openDialogRuns, 4);
  QCOMPARE(fx.log.keysActiveDuringDialog, (QList<bool>{false, false, false, false}));
  QVERIFY(f.WindowKeysActive());
}

void TestViewerOpen::openDialogFilter() {
  FormFixture fx;
  fx.form->OpenButtonClick();
  const auto* combo = fx.form->OpenDialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
  // Offscreen, Qt always uses its own dialog, whose type list can be read.
  QVERIFY2(combo, "the open dialog has no file type list");
  QStringList shown;
  for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
  QCOMPARE(shown.size(), 21);
  QCOMPARE(shown.first(), QStringLiteral("All"));
  QCOMPARE(shown[3], QStringLiteral("JPC - JPEG-2000 Code Stream (*.jpc)"));
  QCOMPARE(shown[10], QStringLiteral("GIF - CompuServe Graphics Interchange Format (*.gif)"));
  QCOMPARE(shown[12], QStringLiteral("PCX - ZSoft Paintbrush (PC Paintbrush Bitmap Graphic) (*.pcx)"));
  QCOMPARE(shown.last(), QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (*.bin)"));
  QCOMPARE(combo->currentIndex(), 0);
  // The "All" entry lists every pattern, for the dialog's own matching,
  // SGI's and the code stream's other names among them.
  const QString all = fx.form->OpenDialog->nameFilters().first();
  QCOMPARE(all.count(QStringLiteral("*.")), 26);
  for (const char* pattern : {"*.sgi ", "*.bw ", "*.j2k ", "*.j2c "}) QVERIFY2(all.contains(pattern), pattern);
}

void TestViewerOpen::listOrder() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  const QString dir = fx.dataHome.path() + '/';
  for (const char* name : {"b.png", "c.bin", "a.png", "z.wsq", "d.jpeg", "d.jpg", "e.PGM", "x.txt", "t.tiff", "t.tif",
                           "s.BW", "k.j2k", "r.rgb"})
    WriteText(dir + name, "x");
  QDir().mkpath(dir + "sub.png");
  f.CurrentDir = dir;
  f.CurrentFileName = dir + "b.png";
  f.GetListOfImagesInCurrentDirectory();
  QStringList names;
  for (const QString& p : f.ImageList) names << p.mid(dir.size());
  // Extension order first, then names; case-insensitive match; no .bin, no folders.
  QCOMPARE(names, (QStringList{"z.wsq", "k.j2k", "d.jpg", "d.jpeg", "a.png", "b.png", "t.tif", "t.tiff", "r.rgb",
                               "s.BW", "e.PGM"}));
  QCOMPARE(f.ImageIndex, 5);
  QCOMPARE(f.LastShownIndex, -1);
  QVERIFY(f.ImageListValid);
}

void TestViewerOpen::naturalOrder_data() {
  QTest::addColumn<QStringList>("names");  // as written
  QTest::addColumn<QStringList>("order");  // expected in the list
  QTest::newRow("numbers by value") << QStringList{"fp10.wsq", "fp2.wsq", "fp1.wsq", "fp100.wsq", "fp9.wsq"}
                                    << QStringList{"fp1.wsq", "fp2.wsq", "fp9.wsq", "fp10.wsq", "fp100.wsq"};
  QTest::newRow("letters without case") << QStringList{"b.png", "C.png", "a.png", "B2.png"}
                                        << QStringList{"a.png", "b.png", "B2.png", "C.png"};
  // Equal values: fewer leading zeros first; then a plain comparison decides.
  QTest::newRow("leading zeros") << QStringList{"s007.png", "s7.png", "s06.png", "S7.png"}
                                 << QStringList{"s06.png", "S7.png", "s7.png", "s007.png"};
  QTest::newRow("several runs") << QStringList{"p1_f10.png", "p1_f2.png", "p10_f1.png", "p2_f1.png"}
                                << QStringList{"p1_f2.png", "p1_f10.png", "p2_f1.png", "p10_f1.png"};
  QTest::newRow("long numbers") << QStringList{"n123456789012345678901.png", "n99999999999999999999.png"}
                                << QStringList{"n99999999999999999999.png", "n123456789012345678901.png"};
  // Extension order still comes first.
  QTest::newRow("by extension first") << QStringList{"a10.png", "a2.png", "a3.wsq"}
                                      << QStringList{"a3.wsq", "a2.png", "a10.png"};
}

void TestViewerOpen::naturalOrder() {
  QFETCH(QStringList, names);
  QFETCH(QStringList, order);
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QTemporaryDir folder;
  const QString dir = folder.path() + '/';
  for (const QString& name : names) WriteText(dir + name, "x");
  f.CurrentDir = dir;
  f.GetListOfImagesInCurrentDirectory();
  QStringList listed;
  for (const QString& p : f.ImageList) listed << p.mid(dir.size());
  QCOMPARE(listed, order);
}

void TestViewerOpen::recentFileRules() {
  TRecentFiles recent;
  recent.Add("/a");
  recent.Add("/b");
  recent.Add("/a");  // moves up, not twice
  QCOMPARE(recent.Paths(), (QStringList{"/a", "/b"}));
  recent.Add("/bad\nname");  // a settings line cannot hold it
  recent.Add(QString());
  QCOMPARE(recent.Paths(), (QStringList{"/a", "/b"}));
  for (int i = 0; i < 12; ++i) recent.Add(QString("/f%1").arg(i));
  QStringList newest;
  for (int i = 11; i >= 2; --i) newest << QString("/f%1").arg(i);
  QCOMPARE(recent.Paths(), newest);  // ten, most recent first
  recent.Remove("/f5");
  QCOMPARE(recent.Paths().size(), 9);
  QVERIFY(!recent.Paths().contains("/f5"));
  // From a settings file: blanks and repeats dropped, ten at most.
  recent.SetPaths({"/x", "", "/y", "/x", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9"});
  QCOMPARE(recent.Paths(), (QStringList{"/x", "/y", "/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8"}));
  recent.Clear();
  QVERIFY(recent.Paths().isEmpty());
}

void TestViewerOpen::openRecentMenu() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString dir = fx.dataHome.path();
  const QString a = WriteImage(dir, "a.png", GrayImage(30, 20), "png");
  const QString b = WriteImage(dir, "b & c.png", GrayImage(50, 20), "png");
  const QString gone = dir + "/gone.png";
  fx.log.openAnswers = {a, b, gone};
  f.OpenButtonClick();
  f.OpenButtonClick();
  f.OpenButtonClick();  // fails: not listed
  QCOMPARE(f.RecentFiles.Paths(), (QStringList{b, a}));
  const auto items = [&] {
    emit f.MenuOpenRecent->aboutToShow();
    QStringList texts;
    for (QAction* act : f.MenuOpenRecent->actions())
      if (!act->isSeparator()) texts << act->text();
    return texts;
  };
  const QString folder = QDir::toNativeSeparators(dir);
  QCOMPARE(items(), (QStringList{"b && c.png  (" + folder + ")", "a.png  (" + folder + ")", "&Clear list"}));
  // Choosing an entry opens it and puts it first.
  f.MenuOpenRecent->actions()[1]->trigger();
  QCOMPARE(f.windowTitle(), QStringLiteral("a.png - Brantel Quorvel"));
  QCOMPARE(f.RecentFiles.Paths(), (QStringList{a, b}));
  // A file gone since it was listed leaves the list when chosen, with the open's message.
  QVERIFY(QFile::remove(b));
  items();
  fx.log.messages.clear();
  f.MenuOpenRecent->actions()[1]->trigger();
  QCOMPARE(fx.log.messages, QStringList{OpenFailed("b & c.png", "the file does not exist")});
  QCOMPARE(f.RecentFiles.Paths(), QStringList{a});
  // Clear list.
  items();
  f.MenuOpenRecent->actions().last()->trigger();
  QVERIFY(f.RecentFiles.Paths().isEmpty());
  QCOMPARE(items(), (QStringList{"(none)", "&Clear list"}));
  QVERIFY(!f.MenuOpenRecent->actions().last()->isEnabled());
}

// A file dropped on the window opens as if chosen in the open dialog.
void TestViewerOpen::dropOpensFile() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QTemporaryDir other;
  const QString a = WriteImage(other.path(), "a.png", GrayImage(30, 20), "png");
  WriteImage(other.path(), "b.png", GrayImage(50, 20), "png");
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(a)});
  QWidget* target = f.ProcessedImageScrollBox->viewport();
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&f, &drop);
  QTRY_COMPARE(f.windowTitle(), QStringLiteral("a.png - Brantel Quorvel"));
  QCOMPARE(f.CurrentDir, other.path() + '/');
  QCOMPARE(f.RecentFiles.Paths(), QStringList{a});
  // Navigation follows the dropped file's folder.
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  SettleFlips(f);
  QCOMPARE(f.windowTitle(), QStringLiteral("b.png - Brantel Quorvel"));
  // A folder or a web address is not taken.
  QMimeData notFile;
  notFile.setUrls({QUrl::fromLocalFile(other.path()), QUrl("https://example.org/a.png")});
  QDragEnterEvent refused(at, Qt::CopyAction, &notFile, Qt::LeftButton, Qt::NoModifier);
  refused.ignore();
  QApplication::sendEvent(&f, &refused);
  QVERIFY(!refused.isAccepted());
}

void TestViewerOpen::navigation() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString dir = fx.dataHome.path() + '/';
  WriteText(dir + "a.wsq", "not a WSQ file");  // fails to open: each attempt shows a message
  WriteImage(fx.dataHome.path(), "b.png", GrayImage(30, 20), "png");
  WriteText(dir + "c.bin", "xx");
  WriteText(dir + "c.txt", "0\n8\n2\n");
  fx.log.openAnswers = {dir + "b.png"};
  f.OpenButtonClick();
  QCOMPARE(f.windowTitle(), QStringLiteral("b.png - Brantel Quorvel"));
  // Each step lands on list entry `index`; a.wsq (entry 0) fails with a message
  // and leaves b.png's picture and status text in view.
  const auto landed = [&](int index, int failures) {
    SettleFlips(f);
    QCOMPARE(f.ImageIndex, index);
    QCOMPARE(fx.log.messages.size(), failures);
    QCOMPARE(f.windowTitle(), QStringLiteral("b.png - Brantel Quorvel"));
    if (index == 0) QCOMPARE(StatusWithoutTime(f), QStringLiteral("Image info: width = 30, height = 20, depth = 8 bits"));
  };

  // Right on the last entry wraps to the first.
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  QCOMPARE(f.ImageList, (QStringList{dir + "a.wsq", dir + "b.png"}));
  landed(0, 1);
  // Home on the first entry, already shown by navigation, opens nothing.
  QTest::keyClick(f.windowHandle(), Qt::Key_Home);
  landed(0, 1);
  // The wheel, the buttons and the other keys step too; c.bin is never reached.
  QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.ProcessedImageScrollBox->viewport(), &down);
  landed(1, 1);
  QVERIFY(f.BottomStatusBar->currentMessage().startsWith("Image info: width = 30"));
  f.NextImageButton->click();
  landed(0, 2);
  f.PreviousImageButton->click();
  landed(1, 2);
  QTest::keyClick(f.windowHandle(), Qt::Key_PageDown);
  landed(0, 3);
  QTest::keyClick(f.windowHandle(), Qt::Key_End);
  landed(1, 3);
  QWheelEvent up(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                 Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.ProcessedImageScrollBox->viewport(), &up);
  landed(0, 4);
  QCOMPARE(fx.log.messages, QStringList(4, fx.log.messages.first()));
  QVERIFY2(fx.log.messages.first().startsWith(OpenFailed("a.wsq")), qPrintable(fx.log.messages.first()));
  QVERIFY(fx.log.dialogs.isEmpty());
  // Navigation leaves the chosen file and folder alone.
  QCOMPARE(f.CurrentFileName, dir + "b.png");
  // Not on another page.
  f.MenuFileConverterClick();
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetConverter);
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  QApplication::sendEvent(f.ProcessedImageScrollBox->viewport(), &up);
  QCOMPARE(fx.log.messages.size(), 4);
}

void TestViewerOpen::singleFileFolder() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString only = WriteImage(fx.dataHome.path(), "only.png", GrayImage(30, 20), "png");
  fx.log.openAnswers = {only};
  f.OpenButtonClick();
  f.BottomStatusBar->showMessage("unchanged");
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  QTest::keyClick(f.windowHandle(), Qt::Key_Home);
  f.NextImageButton->click();
  f.PreviousImageButton->click();
  QWheelEvent down(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.ProcessedImageScrollBox->viewport(), &down);
  QCOMPARE(f.BottomStatusBar->currentMessage(), QStringLiteral("unchanged"));
  QCOMPARE(f.ImageList, QStringList{only});
}

// The focused scroll box must not scroll on the keys the window uses to step
// through the folder: each new large image stays centred, and in a one-file
// folder nothing moves.
void TestViewerOpen::navigationKeysDoNotScroll() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString dir = fx.dataHome.path();
  WriteImage(dir, "a.png", GrayImage(2000, 1500), "png");
  WriteImage(dir, "b.png", GrayImage(1800, 1400), "png");
  fx.log.openAnswers = {dir + "/a.png"};
  f.OpenButtonClick();
  f.ProcessedImageScrollBox->setFocus();
  QVERIFY(QTest::qWaitFor([&] { return f.ProcessedImageScrollBox->hasFocus(); }));
  QScrollBar* h = f.ProcessedImageScrollBox->horizontalScrollBar();
  QScrollBar* v = f.ProcessedImageScrollBox->verticalScrollBar();
  const auto centred = [&](int w, int ht) {
    QApplication::processEvents();
    QCOMPARE(h->value(), (w - h->pageStep()) / 2);
    QCOMPARE(v->value(), (ht - v->pageStep()) / 2);
  };
  const QList<QPair<Qt::Key, QSize>> steps = {{Qt::Key_Right, {1800, 1400}}, {Qt::Key_Left, {2000, 1500}},
                                              {Qt::Key_PageDown, {1800, 1400}}, {Qt::Key_PageUp, {2000, 1500}},
                                              {Qt::Key_End, {1800, 1400}}, {Qt::Key_Home, {2000, 1500}}};
  for (const auto& [key, size] : steps) {
    QTest::keyClick(f.windowHandle(), key);
    SettleFlips(f);
    QCOMPARE(f.OutputImage->size(), size);
    centred(size.width(), size.height());
    if (QTest::currentTestFailed()) return;
  }
  // One file: the keys change nothing at all.
  QTemporaryDir one;
  fx.log.openAnswers = {WriteImage(one.path(), "only.png", GrayImage(2000, 1500), "png")};
  f.OpenButtonClick();
  f.ProcessedImageScrollBox->setFocus();
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_End, Qt::Key_Home}) {
    QTest::keyClick(f.windowHandle(), key);
    centred(2000, 1500);
    if (QTest::currentTestFailed()) return;
  }
}

void TestViewerOpen::commandLineOpenNavigates() {
  QTemporaryDir dir;
  WriteImage(dir.path(), "a.png", GrayImage(30, 20), "png");
  WriteImage(dir.path(), "b.png", GrayImage(50, 20), "png");
  // A relative path, as typed in a shell.
  const QString cwd = QDir::currentPath();
  QDir::setCurrent(dir.path());
  FormFixture fx({"b.png"});
  QDir::setCurrent(cwd);
  TQuorvelMainForm& f = *fx.form;
  // Opened once the window shows, so a failure's message has a window behind it.
  QCOMPARE(f.windowTitle(), QStringLiteral("Brantel Quorvel"));
  fx.showAndWait();
  QTRY_COMPARE(f.windowTitle(), QStringLiteral("b.png - Brantel Quorvel"));
  QCOMPARE(f.CurrentDir, dir.path() + '/');
  f.NextImageButtonClick();
  SettleFlips(f);
  QCOMPARE(f.windowTitle(), QStringLiteral("a.png - Brantel Quorvel"));
  QCOMPARE(f.ImageWidth, 30);

  FormFixture missing({dir.path() + "/gone.wsq"});
  QVERIFY(missing.log.messages.isEmpty());
  missing.showAndWait();
  QTRY_COMPARE(missing.log.messages, QStringList{OpenFailed("gone.wsq", "the file does not exist")});
  QCOMPARE(missing.log.windowShownAtMessage, QList<bool>{true});
}

void TestViewerOpen::windowKeys() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString dir = fx.dataHome.path() + '/';
  WriteImage(fx.dataHome.path(), "a.png", GrayImage(30, 20), "png");
  WriteImage(fx.dataHome.path(), "b.png", GrayImage(50, 20), "png");
  fx.log.openAnswers = {dir + "a.png"};
  // O on the Image page runs the Open command, with window keys off meanwhile.
  QTest::keyClick(f.windowHandle(), Qt::Key_O);
  QCOMPARE(fx.log.openDialogRuns, 1);
  QCOMPARE(fx.log.keysActiveDuringDialog, QList<bool>{false});
  QVERIFY(f.WindowKeysActive());
  // The window sees Right first (next image), then the focused field still gets it.
  f.MoreLessCornerButton->click();
  f.ZoomEdit->setFocus();
  QVERIFY(QTest::qWaitFor([&] { return f.ZoomEdit->hasFocus(); }));
  f.ZoomEdit->setCursorPosition(0);
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  SettleFlips(f);
  QCOMPARE(f.windowTitle(), QStringLiteral("b.png - Brantel Quorvel"));
  QCOMPARE(f.ZoomEdit->cursorPosition(), 1);
  // O on another page does nothing.
  f.MenuFileConverterClick();
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetConverter);
  QTest::keyClick(f.windowHandle(), Qt::Key_O);
  QCOMPARE(fx.log.openDialogRuns, 1);
}

void TestViewerOpen::enterMaximizesOnImagePageOnly() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QTest::keyClick(f.windowHandle(), Qt::Key_Return);
  QVERIFY(f.isMaximized());
  QTest::keyClick(f.windowHandle(), Qt::Key_Enter);
  QVERIFY(!f.isMaximized());
  f.MenuFileConverterClick();
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetConverter);
  QTest::keyClick(f.windowHandle(), Qt::Key_Return);
  QVERIFY(!f.isMaximized());
}

// Escape out of an open menu leaves the menu bar worked by keyboard: Enter
// then belongs to it (it opens the menu), not to the window (maximize).
void TestViewerOpen::menuBarKeepsItsKeys() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QMenuBar* bar = f.menuBar();
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->actionGeometry(f.MenuView->menuAction()).center());
  QTRY_VERIFY(f.MenuView->isVisible());
  QTest::keyClick(f.MenuView, Qt::Key_Escape);
  QTRY_VERIFY(!f.MenuView->isVisible());
  QTRY_VERIFY(bar->hasFocus());
  QTest::keyClick(f.windowHandle(), Qt::Key_Return);
  QVERIFY(!f.isMaximized());
  QTRY_VERIFY(f.MenuView->isVisible());
  QTest::keyClick(f.MenuView, Qt::Key_Escape);
  // A second Escape leaves the menu bar; it does not close the window.
  QTest::keyClick(f.windowHandle(), Qt::Key_Escape);
  QVERIFY(f.isVisible());
  QTRY_VERIFY(!bar->hasFocus());
}

QTEST_MAIN(TestViewerOpen)
#include "test_viewer_open.moc"
