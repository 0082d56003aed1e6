// Saving from the viewer: the writer chosen by name and entry, round trips,
// the save dialog's proposal, failures, the WSQ properties dialog, and the
// Type-8 page's open and save.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QImageReader>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <cmath>

#include "dispatch/image_dispatch.h"
#include "imaging/imaging.h"
#include "app/type8_page.h"
#include "app/developer_page.h"
#include "viewer_test_support.h"

namespace {

// The caption is compared as a whole string, so the tests append the rest themselves: " 10.667 :
// 1" for a known ratio, " unknown" for an empty field.
const QString kRatio = QStringLiteral("Compression ratio (approximately) is");
const QString kSizeWarning = QStringLiteral("Warning: width and height must be from 1 to 4000");
// The text holds a carriage return and line feed inside one message, and type8Open compares it
// exactly, so the break and the wording must stay in step with the page.
const QString kLargerThanExpected = QStringLiteral(
    "Warning: file size larger than expected.\r\nMost probably image width or height should be bigger than "
    "currently set.");
const QString kUncompressed = QStringLiteral("Uncompressed scanned binary image data");
const QString kGroup4 = QStringLiteral("ANSI/EIA-538-1988 facsimile compression");

// A file that can't be opened yields "<missing>" rather than an empty array, so a comparison with
// expected bytes fails with a readable value and a missing file is not mistaken for an empty one.
QByteArray ReadBytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The checks return from this helper alone. A failed write marks the test as failed, but the
// calling test function still runs on to its next line.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  QCOMPARE(f.write(bytes), bytes.size());
}

// Hidden files are listed too, so a temporary file left behind by a save shows up in the
// comparison. Folders are left out, and the names come sorted, which lets callers compare whole
// lists.
QStringList FilesIn(const QString& dir) {
  return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

QImage Gray(const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); }

// Peak signal-to-noise ratio of the grey versions, in decibels with 255 as the peak. The loops
// follow the size of `a`, so `b` must be at least as large; callers compare sizes first. A mean
// squared error of 65.025 gives 10 * log10(65025 / 65.025) = 30, the bound used for the lossy
// formats.
double Psnr(const QImage& a, const QImage& b) {
  const QImage ga = Gray(a), gb = Gray(b);
  double sum = 0;
  for (int y = 0; y < ga.height(); ++y)
    for (int x = 0; x < ga.width(); ++x) {
      const double d = double(ga.constScanLine(y)[x]) - double(gb.constScanLine(y)[x]);
      sum += d * d;
    }
  const double mse = sum / (double(ga.width()) * ga.height());
  // Equal pictures would divide by zero, so they get 99 instead. In a 160 x 150 picture a single
  // grey value off by one already gives about 91.9, so a demand for 99 means identical grey
  // pixels.
  return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The shared small fingerprint (160 x 150, 8-bit grey).
QImage Fingerprint() { return QImage(TestDataPath("fp_small.pgm")); }

// Opens `path` through the Open command, so it becomes CurrentFileName.
void OpenThroughCommand(FormFixture& fx, const QString& path) {
  // The answer must be in place before the click, because the command asks for the file name while
  // it runs.
  fx.log.openAnswers = {path};
  fx.form->OpenButtonClick();
  // An open that raised a message or a dialog counts as a failed setup here, and the logged texts
  // become the failure message. This also means the dialog log is empty when the caller goes on to
  // save.
  QVERIFY2(fx.form->ImageShown() && fx.log.messages.isEmpty() && fx.log.dialogs.isEmpty(),
           qPrintable(fx.log.messages.join('|') + fx.log.dialogs.join('|')));
}

// Answers the save dialog with a path and a file type entry. Entries count from 1, while the list
// of name filters counts from 0: entry 6 is entries[5] in proposal().
void SaveThroughCommand(FormFixture& fx, const QString& path, int entry) {
  fx.log.saveAnswers = {{path, entry}};
  fx.form->SaveButtonClick();
}

// Uncompressed Type-8 bits: 1 white, most significant bit leftmost, rows
// padded to whole bytes.
QImage UnpackBits(const QByteArray& bytes, int w, int h) {
  // Works out the expected picture independently of the viewer's own reader. For w = 10 the stride
  // is (10 + 7) / 8 = 2 bytes, and pixel x = 9 sits in the row's second byte, at bit 7 - 9 % 8 =
  // 6.
  QImage out(w, h, QImage::Format_Grayscale8);
  const int stride = (w + 7) / 8;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = y * stride + x / 8;
      // Pixels beyond the end of the data count as black. The row with 100 bytes for a 200 x 80
      // picture relies on this: 100 / 25 gives four real rows, and the other 76 are expected
      // black.
      const bool white = i < bytes.size() && (uchar(bytes[i]) >> (7 - x % 8)) & 1;
      out.scanLine(y)[x] = white ? 255 : 0;
    }
  return out;
}

}  // namespace

// Qt Test runs the private slots as test functions and pairs each one with the slot of the same
// name plus "_data", which supplies its rows. The tests build their own form fixture, but the WSQ
// settings and the default locale are process-wide, so init() has to put them back.
class TestViewerSave : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QLocale::setDefault(QLocale::c()); }
  // Runs before each data row, not just once per test function. Rows that switch to German number
  // format, or that leave a bit rate of 1.5 or a comment in the library, would otherwise change
  // the outcome of later rows.
  void init() {
    QLocale::setDefault(QLocale::c());
    set_wsq_bitrate(0.75);
    set_wsq_ppi(500);
    set_wsq_comment(nullptr);
  }
  void type8InvertOnlyOnItsPage();
  void writerChoice_data();
  void writerChoice();
  void roundTrip_data();
  void roundTrip();
  void proposal();
  void failedSaveShowsOneMessage_data();
  void failedSaveShowsOneMessage();
  void commandsReachSave();
  void wsqDialogShows_data();
  void wsqDialogShows();
  void wsqDialogCloses_data();
  void wsqDialogCloses();
  void wsqCancelWritesNothing_data();
  void wsqCancelWritesNothing();
  void keyFilters_data();
  void keyFilters();
  void type8PageState();
  void type8Open_data();
  void type8Open();
  void type8BadSideFile();
  void type8Save_data();
  void type8Save();
};

// The rows pin the order of the decision: the extension of the typed name is looked at first, and
// the chosen entry matters only when that extension does not settle it.
void TestViewerSave::writerChoice_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("entry");
  QTest::addColumn<QStringList>("written");  // files that appear beside the source
  QTest::addColumn<QByteArray>("format");    // what the first one holds
  QTest::addColumn<bool>("wsqDialog");
  // A toolkit extension picks the toolkit's writer whatever the entry (and
  // the WSQ dialog comes only for a WSQ file)...
  QTest::newRow("WSQ chosen, scan.png") << "scan.png" << 1 << QStringList{"scan.png"} << QByteArray("png") << false;
  QTest::newRow("PNG chosen, scan.tiff") << "scan.tiff" << 4 << QStringList{"scan.tiff"} << QByteArray("tiff")
                                         << false;
  // A Type-8 entry normally brings a side text file, but here the name wins: one BMP and no
  // scan.txt.
  QTest::newRow("Group 4 chosen, scan.bmp") << "scan.bmp" << 14 << QStringList{"scan.bmp"} << QByteArray("bmp")
                                            << false;
  // ...any other name goes to the library by the entry, which appends its extension.
  QTest::newRow("WSQ chosen, scan.wsq") << "scan.wsq" << 1 << QStringList{"scan.wsq"} << QByteArray("wsq") << true;
  // The library compares its own extension without regard to case, so nothing is appended and the
  // name keeps its capitals. With scan.dat the extension does not match and ".wsq" is added after
  // it.
  QTest::newRow("WSQ chosen, scan.WSQ") << "scan.WSQ" << 1 << QStringList{"scan.WSQ"} << QByteArray("wsq") << true;
  QTest::newRow("WSQ chosen, scan.dat") << "scan.dat" << 1 << QStringList{"scan.dat.wsq"} << QByteArray("wsq") << true;
  QTest::newRow("PBM chosen, scan.dat") << "scan.dat" << 10 << QStringList{"scan.dat.pbm"} << QByteArray("pbm")
                                        << false;
  QTest::newRow("PGM chosen, scan.PGM") << "scan.PGM" << 11 << QStringList{"scan.PGM"} << QByteArray("pgm") << false;
  // A Type-8 save makes two files. The side file replaces the extension of the image's name, so
  // sig.bin gets sig.txt and not sig.bin.txt.
  QTest::newRow("Group 4 chosen, sig.bin") << "sig.bin" << 14 << QStringList{"sig.bin", "sig.txt"}
                                           << QByteArray("bin") << false;
  // Nothing is written for the toolkit's kinds under another name: a message says so.
  QTest::newRow("JPG chosen, scan.JPG") << "scan.JPG" << 5 << QStringList{} << QByteArray() << false;
  // The name's .wsq does not bring in the WSQ writer when the entry says BMP; the save is refused.
  // The row above shows that capitals count for the toolkit's extensions: scan.JPG is "another
  // name" even with the JPG entry.
  QTest::newRow("BMP chosen, scan.wsq") << "scan.wsq" << 2 << QStringList{} << QByteArray() << false;
}

// Saves one picture under the row's name and entry, then judges the result from the outside: which
// files exist in the folder, and what their bytes say they are.
void TestViewerSave::writerChoice() {
  QFETCH(QString, name);
  QFETCH(int, entry);
  QFETCH(QStringList, written);
  QFETCH(QByteArray, format);
  QFETCH(bool, wsqDialog);
  FormFixture fx;
  QTemporaryDir dir;
  // The source is copied into the temporary folder so that the folder listing covers both it and
  // whatever the save puts beside it.
  const QString source = dir.path() + "/fp.pgm";
  QVERIFY(QFile::copy(TestDataPath("fp_small.pgm"), source));
  OpenThroughCommand(fx, source);
  SaveThroughCommand(fx, dir.path() + '/' + name, entry);

  // Checked ahead of the refusal branch, so the refused rows also prove that no WSQ dialog came up
  // for them.
  QCOMPARE(fx.log.wsqShown.size(), wsqDialog ? 1 : 0);
  QStringList expected = written;
  // The opened source is in the folder as well. The list is sorted afterwards because FilesIn
  // returns its names in sorted order.
  expected << "fp.pgm";
  expected.sort();
  QCOMPARE(FilesIn(dir.path()), expected);
  if (written.isEmpty()) {
    // The count comes first because the next check reads dialogs[0]; a failed comparison leaves
    // the function before that index is used.
    QCOMPARE(fx.log.dialogs.size(), 1);
    QVERIFY2(fx.log.dialogs[0].startsWith("Error: failed to save image.\r\n" + dir.path() + '/' + name + ": "),
             qPrintable(fx.log.dialogs[0]));
    return;
  }
  QVERIFY2(fx.log.dialogs.isEmpty(), qPrintable(fx.log.dialogs.join('|')));
  // The image is the first name in the column; in the Type-8 row the second is its side file.
  const QString out = dir.path() + '/' + written[0];
  if (format == "wsq") {
    QVERIFY(ReadBytes(out).startsWith("\xff\xa0"));  // start-of-image marker
  } else if (format == "bin") {
    // The side file holds three lines ended by carriage return and line feed: the form of the data
    // (1 for Group 4), then the width and the height.
    QCOMPARE(ReadBytes(dir.path() + "/sig.txt"), QByteArray("1\r\n160\r\n150\r\n"));
  } else {
    // Qt's own readers tell what the file holds, whatever its name.
    QImageReader reader(out);
    reader.setDecideFormatFromContent(true);
    // Format and size come from the file's header, so this tells a PNG from a TIFF without
    // comparing pixels; roundTrip() does that.
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), QSize(160, 150));
  }
}

// A bound of 99 asks for the same grey pixels and 30 allows for the loss in JP2 and WSQ. Both
// Type-8 rows use the name out.bin, so there it is the entry that decides the form.
void TestViewerSave::roundTrip_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<int>("entry");
  QTest::addColumn<double>("minPsnr");  // 99: the same pixels
  QTest::addColumn<bool>("bilevel");    // Type-8 data holds black and white only
  QTest::newRow("PNG") << "out.png" << 4 << 99.0 << false;
  QTest::newRow("TIFF") << "out.tif" << 3 << 99.0 << false;
  QTest::newRow("PGM") << "out.pgm" << 11 << 99.0 << false;
  QTest::newRow("JP2") << "out.jp2" << 8 << 30.0 << false;
  QTest::newRow("WSQ at 1.5") << "out.wsq" << 1 << 30.0 << false;
  QTest::newRow("Group 4") << "out.bin" << 14 << 99.0 << true;
  QTest::newRow("Type-8 uncompressed") << "out.bin" << 13 << 99.0 << true;
}

// Saves a picture, opens the written file in the same form and compares what is displayed with the
// original. For WSQ it also follows the resolution and the comment from the dialog through the
// file to the status bar.
void TestViewerSave::roundTrip() {
  QFETCH(QString, name);
  QFETCH(int, entry);
  QFETCH(double, minPsnr);
  QFETCH(bool, bilevel);
  FormFixture fx;
  QTemporaryDir dir;
  QImage picture = Fingerprint().convertToFormat(QImage::Format_RGB888);
  // A plain threshold makes every pixel pure black or white without a dither pattern. Type-8 data
  // can then hold the picture without loss, which is what makes the bound of 99 fair. The picture
  // goes back to RGB so that it takes the same route as the others.
  if (bilevel) picture = picture.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).convertToFormat(QImage::Format_RGB888);
  const QString source = WriteImage(dir.path(), "fp.png", picture, "png");
  OpenThroughCommand(fx, source);
  // Plays the user in the WSQ dialog. It is set for all rows but matters only for the WSQ one,
  // since the other entries do not bring up that dialog.
  fx.log.wsqAnswer = [](TWSQpropertiesForm* form) {
    form->BitrateEdit->setText("1.5");
    form->ppiEdit->setText("1000");
    form->comment_textEdit->setText("desk 4, lot 7");
  };
  SaveThroughCommand(fx, dir.path() + '/' + name, entry);
  QVERIFY2(fx.log.dialogs.isEmpty(), qPrintable(fx.log.dialogs.join('|')));

  fx.form->OpenFile(dir.path() + '/' + name);
  QVERIFY2(fx.log.messages.isEmpty(), qPrintable(fx.log.messages.join('|')));
  // Must come before Psnr, which indexes the second picture by the size of the first.
  QCOMPARE(fx.form->DisplayBitmap.size(), picture.size());
  const double psnr = Psnr(fx.form->DisplayBitmap, picture);
  QVERIFY2(psnr >= minPsnr, qPrintable(QString::number(psnr)));
  if (entry == 1)
    QVERIFY2(fx.form->BottomStatusBar->currentMessage().contains(", ppi = 1000, comments = desk 4, lot 7, "),
             qPrintable(fx.form->BottomStatusBar->currentMessage()));
}

// Follows the proposed name and entry over five runs of the save dialog. The base name comes from
// the file opened with the Open command, the extension from the entry used last.
void TestViewerSave::proposal() {
  FormFixture fx;
  QTemporaryDir dir;
  TQuorvelMainForm& f = *fx.form;
  const QStringList entries = f.SaveDialog->nameFilters();
  QCOMPARE(entries.size(), 14);
  QCOMPARE(f.SaveDialog->defaultSuffix(), QStringLiteral("wsq"));
  // Nothing opened with the Open command: only the extension of entry 1.
  f.SaveButtonClick();
  // The fixture records what the dialog was offered on each run, so the lists compared further
  // down grow by one item per save command, including the runs where no answer was set.
  QCOMPARE(fx.log.saveProposals, QStringList{".wsq"});
  QCOMPARE(fx.log.saveEntriesShown, QStringList{"WSQ - FBI's Wavelet Scalar Quantization (*.wsq)"});

  // The second dot checks that only the last extension is replaced: scan.v2.pgm becomes
  // scan.v2.wsq, not scan.wsq.
  const QString source = dir.path() + "/scan.v2.pgm";
  QVERIFY(QFile::copy(TestDataPath("fp_small.pgm"), source));
  OpenThroughCommand(fx, source);
  // This run is still offered .wsq, because the entry is remembered from the answer. The change to
  // entry 6 shows in the next run as scan.v2.rgb.
  SaveThroughCommand(fx, dir.path() + "/other.rgb", 6);
  QVERIFY2(fx.log.dialogs.isEmpty(), qPrintable(fx.log.dialogs.join('|')));
  // Navigation does not move the proposal: it follows the Open command's file.
  fx.form->OpenFile(dir.path() + "/other.rgb");
  f.SaveButtonClick();
  // Likewise offered .rgb; choosing entry 14 here gives scan.v2.bin in the run after it.
  SaveThroughCommand(fx, dir.path() + "/sig.bin", 14);
  f.SaveButtonClick();
  QCOMPARE(fx.log.saveProposals, (QStringList{".wsq", "scan.v2.wsq", "scan.v2.rgb", "scan.v2.rgb", "scan.v2.bin"}));
  // The first two runs are skipped: mid(2) leaves runs three to five, which show entries 6, 6 and
  // 14.
  QCOMPARE(fx.log.saveEntriesShown.mid(2), (QStringList{entries[5], entries[5], entries[13]}));
  QCOMPARE(entries[13], QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature (ANSI/EIA-538-1988 facsimile "
                                       "compression) (*.bin)"));
}

// The rows fail for different reasons and in different writers, yet expect the same form of
// message: a fixed first line, the full target path, then a reason that holds the given text.
void TestViewerSave::failedSaveShowsOneMessage_data() {
  QTest::addColumn<QString>("name");  // "@" stands for a regular file used as a folder
  QTest::addColumn<int>("entry");
  QTest::addColumn<QByteArray>("existing");  // bytes already in the target, kept after the failure
  QTest::addColumn<QString>("reason");
  QTest::newRow("toolkit, no folder") << "@/x.png" << 4 << QByteArray() << "/file is a file";
  QTest::newRow("library, no folder") << "@/x.wsq" << 1 << QByteArray() << "/file is a file";
  QTest::newRow("Type-8, no folder") << "@/x.bin" << 13 << QByteArray() << "/file is a file";
  QTest::newRow("library, missing folder") << "gone/x.pgm" << 11 << QByteArray() << "/gone does not exist";
  // The side text file is written only after the image: none beside a failed one.
  QTest::newRow("Type-8 onto a folder") << "dir:x.bin" << 14 << QByteArray() << "cannot write";
  // The target already exists in this row and the next, so they show that a refused save does not
  // empty or replace what was there.
  QTest::newRow("JPG under scan.JPG keeps the old file") << "scan.JPG" << 5 << QByteArray("old bytes") << ".jpg";
  // The extension picks the icon writer although entry 1 is WSQ. The source is 300 x 20, so one
  // side over 256 is enough for the refusal.
  QTest::newRow("ICO over 256 pixels keeps the old file") << "big.ico" << 1 << QByteArray("old icon") << "256";
}

void TestViewerSave::failedSaveShowsOneMessage() {
  QFETCH(QString, name);
  QFETCH(int, entry);
  QFETCH(QByteArray, existing);
  QFETCH(QString, reason);
  FormFixture fx;
  QTemporaryDir dir;
  const QString notAFolder = dir.path() + "/file";
  // A regular file named "file" stands where the "@" rows need a folder. A target such as
  // file/x.png therefore has a parent that can't be entered or created.
  WriteBytes(notAFolder, "x");
  const QString source = WriteImage(dir.path(), "fp.png", name == "big.ico" ? GrayImage(300, 20) : Fingerprint(), "png");
  OpenThroughCommand(fx, source);
  // "@/x.png" drops just the "@" and becomes <dir>/file/x.png. "dir:x.bin" drops four characters
  // and becomes <dir>/x.bin, the name of a folder made below. Other names are taken as they stand.
  const QString target = name.startsWith('@')      ? notAFolder + name.mid(1)
                         : name.startsWith("dir:") ? dir.path() + '/' + name.mid(4)
                                                   : dir.path() + '/' + name;
  if (name.startsWith("dir:")) QVERIFY(QDir().mkdir(target));
  if (!existing.isEmpty()) WriteBytes(target, existing);
  // Taken after all the setup, so any name that appears later comes from the save. The folder made
  // for the "dir:" row is not listed, but a side text file left next to it would be.
  const QStringList before = FilesIn(dir.path());
  SaveThroughCommand(fx, target, entry);

  // One failure, one dialog: the writer and the form must not both report it. The size check also
  // guards the index in the lines below.
  QCOMPARE(fx.log.dialogs.size(), 1);
  QVERIFY2(fx.log.dialogs[0].startsWith("Error: failed to save image.\r\n" + target + ": "), qPrintable(fx.log.dialogs[0]));
  QVERIFY2(fx.log.dialogs[0].contains(reason), qPrintable(fx.log.dialogs[0]));
  QCOMPARE(FilesIn(dir.path()), before);
  if (!existing.isEmpty()) QCOMPARE(ReadBytes(target), existing);
  // The shortcuts are off while a dialog is up, and the failure path has to turn them on again
  // just as a successful save does.
  QVERIFY(fx.form->WindowKeysActive());
}

// Three ways lead to the same save: the S key, the File menu and the developer page's button. The
// test checks that they are unavailable without a picture, that each one runs the dialog with a
// picture, and that S stays quiet on another page.
void TestViewerSave::commandsReachSave() {
  // The form is not built yet, so that the settings file can be written first; Create() below then
  // builds it with the developer page.
  FormFixture fx({}, false);
  fx.writeSettings("[Converter]\ndebug_Quorvel=1\n");  // the developer page with its Save button
  fx.Create();
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  // No image yet: S does nothing and File > Save Image is disabled when the menu opens.
  QTest::keyClick(f.windowHandle(), Qt::Key_S);
  QCOMPARE(fx.log.saveDialogRuns, 0);
  // The menu is really opened because showing it is what refreshes the enabled state of its items.
  // It is hidden again so that the open popup does not take the next key press.
  f.MenuFile->popup(QPoint(0, 0));
  QVERIFY(!f.MenuSaveImage->isEnabled());
  f.MenuFile->hide();
  QVERIFY(!f.DeveloperPage->SaveButton->isEnabled());

  QTemporaryDir dir;
  OpenThroughCommand(fx, WriteImage(dir.path(), "fp.png", GrayImage(40, 30), "png"));
  f.MenuFile->popup(QPoint(0, 0));
  QVERIFY(f.MenuSaveImage->isEnabled());
  f.MenuFile->hide();
  // Opening the picture ran a dialog as well. Clearing the list leaves just the entries made by
  // the save commands.
  fx.log.keysActiveDuringDialog.clear();
  QTest::keyClick(f.windowHandle(), Qt::Key_S);  // entry 1: the WSQ dialog too
  // Gives the next save dialog a WSQ target, so the menu command goes all the way to a written
  // file.
  fx.log.saveAnswers = {{dir.path() + "/a.wsq", 1}};
  f.MenuSaveImage->trigger();
  f.QuorvelPageControl->setCurrentWidget(f.TabSheetMenu);
  QVERIFY(f.DeveloperPage->SaveButton->isEnabled());
  f.DeveloperPage->SaveButton->click();
  QCOMPARE(fx.log.saveDialogRuns, 3);
  // Three save dialogs and one WSQ dialog account for the four values in the list compared below.
  QCOMPARE(fx.log.wsqShown.size(), 1);
  QVERIFY(QFile::exists(dir.path() + "/a.wsq"));
  // Window keys are off while the dialogs are up, on again afterwards.
  QCOMPARE(fx.log.keysActiveDuringDialog, (QList<bool>{false, false, false, false}));
  QVERIFY(f.WindowKeysActive());
  // S belongs to the Image page only.
  f.Type8SignatureButtonClick();
  QTest::keyClick(f.windowHandle(), Qt::Key_S);
  // The count has not moved since the last check, so the key press on the Type-8 page did not open
  // a dialog.
  QCOMPARE(fx.log.saveDialogRuns, 3);
}

// The caption's ratio is 8 bits per pixel divided by the bit rate, shown with three decimals and
// the decimal separator of the locale.
void TestViewerSave::wsqDialogShows_data() {
  QTest::addColumn<QString>("locale");
  QTest::addColumn<double>("bitrate");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("typed");         // then typed by the user...
  QTest::addColumn<QString>("typedCaption");  // ...gives this caption
  // 8 / 0.75 = 10.666..., 8 / 1.5 = 5.333..., 8 / 2.25 = 3.555...
  QTest::newRow("C 0.75") << "C" << 0.75 << "0.75" << kRatio + " 10.667 : 1" << "2.25" << kRatio + " 3.556 : 1";
  // An empty field gives "unknown" in the caption, although confirming the dialog with an empty
  // field applies 0.75.
  QTest::newRow("C 1.5") << "C" << 1.5 << "1.5" << kRatio + " 5.333 : 1" << "" << kRatio + " unknown";
  QTest::newRow("de 0.75") << "de_DE" << 0.75 << "0,75" << kRatio + " 10,667 : 1" << "2,25" << kRatio + " 3,556 : 1";
  // A separator alone is not treated like an empty field: the caption uses the fallback rate, and
  // 8 / 0.75 gives 10,667.
  QTest::newRow("de 1.5") << "de_DE" << 1.5 << "1,5" << kRatio + " 5,333 : 1" << "," << kRatio + " 10,667 : 1";
  // A bit rate of 0 leaves the caption as it was.
  QTest::newRow("C 0") << "C" << 0.0 << "0" << kRatio << "1.5" << kRatio + " 5.333 : 1";
  // A typed 0 can't be divided by, so the caption keeps the 5.333 computed for the 1.5 shown
  // before it.
  QTest::newRow("C typed 0") << "C" << 1.5 << "1.5" << kRatio + " 5.333 : 1" << "0" << kRatio + " 5.333 : 1";
}

// Shows the dialog twice with the same library settings and types into it each time. What was
// typed the first time must not be there on the second showing.
void TestViewerSave::wsqDialogShows() {
  QFETCH(QString, locale);
  QFETCH(double, bitrate);
  QFETCH(QString, text);
  QFETCH(QString, caption);
  QFETCH(QString, typed);
  QFETCH(QString, typedCaption);
  QLocale::setDefault(QLocale(locale));
  FormFixture fx;
  set_wsq_bitrate(bitrate);
  set_wsq_ppi(1000);
  QString afterTyping;
  // Runs on both showings, after the opening state has been recorded. The comment typed here is
  // the leftover that the second record must not contain.
  fx.log.wsqAnswer = [&](TWSQpropertiesForm* form) {
    form->comment_textEdit->setText("typed last time");
    form->BitrateEdit->setText(typed);
    // Read straight after the text is set, so the caption has to follow the field at once and not
    // only when the dialog closes.
    afterTyping = form->CompressionRatioLabel->text();
  };
  fx.form->ShowWSQpropertiesForm();
  // Accepting the first showing hands the typed rate to the library, so the starting value is set
  // again before the second.
  set_wsq_bitrate(bitrate);
  fx.form->ShowWSQpropertiesForm();
  // Every showing starts from the library and from "Brantel".
  const QString shown = text + '|' + caption + "|1000|Brantel";
  QCOMPARE(fx.log.wsqShown[0], shown);
  // Skipped for a rate of 0 because the caption then stays as it was: the second showing still
  // carries " 5.333 : 1" from the typed 1.5, not the bare text of the first.
  if (bitrate != 0) QCOMPARE(fx.log.wsqShown[1], shown);
  QCOMPARE(afterTyping, typedCaption);
  QCOMPARE(fx.form->WSQpropertiesForm->windowTitle(), QStringLiteral("WSQ properties"));
}

// Each row names a way to close the dialog, the two texts typed before that, and the bit rate and
// resolution the library must hold afterwards.
void TestViewerSave::wsqDialogCloses_data() {
  QTest::addColumn<QString>("how");
  QTest::addColumn<QString>("bitrate");
  QTest::addColumn<QString>("ppi");
  QTest::addColumn<double>("appliedBitrate");
  QTest::addColumn<int>("appliedPpi");
  QTest::newRow("OK") << "ok" << "1.5" << "1000" << 1.5 << 1000;
  QTest::newRow("Enter in a field") << "enter" << "1" << "600" << 1.0 << 600;
  // Cancel, the close control and Escape leave the settings as they were.
  QTest::newRow("Cancel") << "cancel" << "2.25" << "250" << 0.9 << 700;
  QTest::newRow("close control") << "close" << "2.25" << "250" << 0.9 << 700;
  QTest::newRow("Escape") << "escape" << "1" << "600" << 0.9 << 700;
  // Fallbacks for what does not read as a number; no range checks.
  QTest::newRow("empty fields") << "ok" << "" << "" << 0.75 << 500;
  // The texts are set from code and so pass by the key filter; that is how "x1" gets into a field
  // that takes digits only. Both fields fall back on their own, to 0.75 and 500.
  QTest::newRow("separator alone") << "ok" << "." << "x1" << 0.75 << 500;
  // Zero reads as a number, so it is applied as it is and no fallback steps in.
  QTest::newRow("zeros") << "ok" << "0" << "0" << 0.0 << 0;
}

void TestViewerSave::wsqDialogCloses() {
  QFETCH(QString, how);
  QFETCH(QString, bitrate);
  QFETCH(QString, ppi);
  QFETCH(double, appliedBitrate);
  QFETCH(int, appliedPpi);
  FormFixture fx;
  // The starting values 0.9, 700 and "before" differ from the typed values and from the fallbacks
  // 0.75 and 500. The final comparison can therefore tell "left alone" from "applied" and from
  // "fallback".
  set_wsq_bitrate(0.9);
  set_wsq_ppi(700);
  set_wsq_comment("before");
  const bool confirms = how == "ok" || how == "enter";
  // The real modal loop; the user acts once it runs.
  fx.log.wsqAnswer = [&](TWSQpropertiesForm* form) {
    // Queued before exec() starts, the action runs as soon as the dialog's own event loop turns.
    // Called directly, it would act on a dialog that is not running yet and exec() would then wait
    // for a user.
    QTimer::singleShot(0, form, [&, form] {
      form->BitrateEdit->setText(bitrate);
      form->ppiEdit->setText(ppi);
      form->comment_textEdit->setText(QString::fromUtf8("Grüße"));
      if (how == "ok") form->SaveWSQpropertiesButton->click();
      if (how == "cancel") form->CancelWSQpropertiesButton->click();
      if (how == "close") form->close();
      if (how == "escape") QTest::keyClick(form, Qt::Key_Escape);
      // The key goes to the resolution field and not to the dialog, to show that Enter confirms
      // from inside an input field.
      if (how == "enter") QTest::keyClick(form->ppiEdit, Qt::Key_Return);
    });
    // -1 is neither Accepted (1) nor Rejected (0), so the comparison of the result fails for a
    // dialog that had to be closed by this timer. Tying the timer to the form drops it if the form
    // is destroyed first.
    QTimer::singleShot(5000, form, [form] { form->done(-1); });  // a stuck dialog fails below
    const int result = form->exec();
    // Hands the outcome to the fixture so that the caller sees the dialog as cancelled or
    // accepted. It stands before the comparison, because a failed QCOMPARE leaves the lambda at
    // once.
    fx.log.wsqCancel = result != QDialog::Accepted;
    QCOMPARE(result, confirms ? int(QDialog::Accepted) : int(QDialog::Rejected));
  };
  QCOMPARE(fx.form->ShowWSQpropertiesForm(), confirms);
  QCOMPARE(get_wsq_bitrate(), appliedBitrate);
  QCOMPARE(get_wsq_ppi(), appliedPpi);
  // The comment crosses the library as UTF-8 bytes. The umlaut and the sharp s would come back
  // altered if any step used another encoding.
  QCOMPARE(QString::fromUtf8(get_wsq_comment()), confirms ? QString::fromUtf8("Grüße") : QStringLiteral("before"));
}

void TestViewerSave::wsqCancelWritesNothing_data() {
  QTest::addColumn<QString>("how");
  QTest::newRow("Cancel") << "cancel";
  QTest::newRow("Escape") << "escape";
}

// Saving as WSQ over an existing file, then cancelling the WSQ dialog: the
// file stays as it was and nothing else appears. The dialog proposed the
// picture's own resolution (a 1000-ppi PNG, written by Qt).
void TestViewerSave::wsqCancelWritesNothing() {
  QFETCH(QString, how);
  FormFixture fx;
  QTemporaryDir dir;
  // With 500 in the library, the 1000 found in the dialog can only have come from the opened
  // picture.
  set_wsq_ppi(500);
  QImage picture = Fingerprint().convertToFormat(QImage::Format_Grayscale8);
  // Qt keeps the resolution in dots per metre: 39370 * 0.0254 is 999.998, which the dialog must
  // show as 1000.
  picture.setDotsPerMeterX(39370);
  picture.setDotsPerMeterY(39370);
  const QString source = WriteImage(dir.path(), "fp.png", picture, "png");
  OpenThroughCommand(fx, source);
  const QString target = dir.path() + "/old.wsq";
  const QByteArray before("an older file that must survive");
  {
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  fx.log.wsqAnswer = [&](TWSQpropertiesForm* form) {
    QTimer::singleShot(0, form, [&, form] {
      if (how == "cancel") form->CancelWSQpropertiesButton->click();
      if (how == "escape") QTest::keyClick(form, Qt::Key_Escape);
    });
    QTimer::singleShot(5000, form, [form] { form->done(-1); });
    // The result of the real modal loop decides the fixture's cancel flag, so the save command
    // goes down its cancel path.
    fx.log.wsqCancel = form->exec() != QDialog::Accepted;
  };
  SaveThroughCommand(fx, target, 1);
  QCOMPARE(fx.log.wsqShown.size(), 1);
  // The record is bit rate, caption, resolution and comment joined by "|"; section 2 is the
  // resolution.
  QCOMPARE(fx.log.wsqShown[0].section('|', 2, 2), QStringLiteral("1000"));
  QVERIFY(fx.log.wsqCancel);
  // Comparing the bytes catches a save that opens or truncates the target before the WSQ dialog
  // has been answered.
  QCOMPARE(ReadBytes(target), before);
  QCOMPARE(FilesIn(dir.path()), (QStringList{"fp.png", "old.wsq"}));
  QVERIFY2(fx.log.dialogs.isEmpty(), qPrintable(fx.log.dialogs.join('|')));
}

// A row gives the text in the field, whether it is selected, one key press and the text expected
// afterwards. A refused key leaves the text unchanged.
void TestViewerSave::keyFilters_data() {
  QTest::addColumn<QString>("field");  // bitrate, ppi, width, height
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("start");
  QTest::addColumn<bool>("selectAll");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("modifiers");
  QTest::addColumn<QString>("result");
  // The same key code can come from the main block or the number pad; this modifier is what tells
  // the two apart.
  const int kp = Qt::KeypadModifier;
  // One separator, by locale: "." takes the period and keypad keys, "," the comma key.
  QTest::newRow("C period") << "bitrate" << "C" << "1" << false << int(Qt::Key_Period) << 0 << "1.";
  QTest::newRow("C keypad decimal") << "bitrate" << "C" << "1" << false << int(Qt::Key_Period) << kp << "1.";
  QTest::newRow("C keypad comma types the period") << "bitrate" << "C" << "1" << false << int(Qt::Key_Comma) << kp << "1.";
  // The field already holds its one separator, so another is refused even though there is room for
  // it.
  QTest::newRow("C second period") << "bitrate" << "C" << "1.5" << false << int(Qt::Key_Period) << 0 << "1.5";
  QTest::newRow("C comma") << "bitrate" << "C" << "1" << false << int(Qt::Key_Comma) << 0 << "1";
  QTest::newRow("de comma") << "bitrate" << "de_DE" << "1" << false << int(Qt::Key_Comma) << 0 << "1,";
  QTest::newRow("de second comma") << "bitrate" << "de_DE" << "1,5" << false << int(Qt::Key_Comma) << 0 << "1,5";
  QTest::newRow("de period") << "bitrate" << "de_DE" << "1" << false << int(Qt::Key_Period) << 0 << "1";
  // The number pad's decimal key is not translated to a comma here: it counts as a period, which
  // the German field refuses.
  QTest::newRow("de keypad decimal") << "bitrate" << "de_DE" << "1" << false << int(Qt::Key_Period) << kp << "1";
  // Digits from either keyboard; signs, letters and shifted digits never.
  QTest::newRow("keypad digit") << "bitrate" << "C" << "1" << false << int(Qt::Key_7) << kp << "17";
  QTest::newRow("letter") << "bitrate" << "C" << "1" << false << int(Qt::Key_E) << 0 << "1";
  QTest::newRow("minus") << "ppi" << "C" << "1" << false << int(Qt::Key_Minus) << 0 << "1";
  QTest::newRow("shifted 1") << "ppi" << "C" << "1" << false << int(Qt::Key_Exclam) << int(Qt::ShiftModifier) << "1";
  QTest::newRow("period in ppi") << "ppi" << "C" << "1" << false << int(Qt::Key_Period) << 0 << "1";
  // The shortcut must not put a letter into the field or erase the digits.
  QTest::newRow("ctrl+a in ppi") << "ppi" << "C" << "12" << false << int(Qt::Key_A) << int(Qt::ControlModifier) << "12";
  // Five characters (four in the Type-8 fields) unless a selection is replaced.
  QTest::newRow("sixth bitrate character") << "bitrate" << "C" << "1.234" << false << int(Qt::Key_5) << 0 << "1.234";
  QTest::newRow("ppi 5 digits") << "ppi" << "C" << "9999" << false << int(Qt::Key_9) << 0 << "99999";
  QTest::newRow("ppi 6 digits") << "ppi" << "C" << "99999" << false << int(Qt::Key_9) << 0 << "99999";
  // The length limit looks at the text that would result: five selected digits are replaced by
  // one, so a full field still accepts the key.
  QTest::newRow("ppi replaces selection") << "ppi" << "C" << "99999" << true << int(Qt::Key_3) << 0 << "3";
  // The limit must not block editing keys, or a full field could not be corrected.
  QTest::newRow("backspace when full") << "ppi" << "C" << "99999" << false << int(Qt::Key_Backspace) << 0 << "9999";
  QTest::newRow("width 4 digits") << "width" << "C" << "400" << false << int(Qt::Key_0) << 0 << "4000";
  QTest::newRow("width 5 digits") << "width" << "C" << "4000" << false << int(Qt::Key_1) << 0 << "4000";
  QTest::newRow("height replaces selection") << "height" << "C" << "4000" << true << int(Qt::Key_8) << kp << "8";
  QTest::newRow("height letter") << "height" << "C" << "40" << false << int(Qt::Key_X) << 0 << "40";
}

void TestViewerSave::keyFilters() {
  QFETCH(QString, field);
  QFETCH(QString, locale);
  QFETCH(QString, start);
  QFETCH(bool, selectAll);
  QFETCH(int, key);
  QFETCH(int, modifiers);
  QFETCH(QString, result);
  QLocale::setDefault(QLocale(locale));
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  // All four fields exist as soon as the form is built, so neither the dialog nor the Type-8 page
  // has to be shown.
  QLineEdit* edit = field == "bitrate" ? f.WSQpropertiesForm->BitrateEdit
                    : field == "ppi"   ? f.WSQpropertiesForm->ppiEdit
                    : field == "width" ? f.Type8Page->NISTType8WidthEdit
                                       : f.Type8Page->NISTType8HeightEdit;
  edit->setText(start);
  // Setting the text from code does not go through the key filter. Without a selection the cursor
  // is put at the end, so an accepted character is appended: "400" and 0 give "4000".
  if (selectAll) edit->selectAll();
  else edit->end(false);
  QTest::keyClick(edit, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
  QCOMPARE(edit->text(), result);
}

// Checks the Type-8 page first as the program starts, then opened and closed from the Tools menu,
// and last with a picture loaded.
void TestViewerSave::type8PageState() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QTabWidget* pages = f.QuorvelPageControl;
  const int tab = pages->indexOf(f.TabSheetNISTType8Data);
  QCOMPARE(pages->tabText(tab), QStringLiteral("NIST Type-8 image"));
  // The page exists from the start but its tab is hidden; opening the page shows the tab and
  // closing it hides it again.
  QVERIFY(!pages->isTabVisible(tab));
  QCOMPARE(f.Type8Page->NISTType8WidthEdit->text(), QStringLiteral("0"));
  QCOMPARE(f.Type8Page->NISTType8HeightEdit->text(), QStringLiteral("0"));
  QCOMPARE(f.Type8Page->NISTType8ComboBox->count(), 2);
  QCOMPARE(f.Type8Page->NISTType8ComboBox->itemText(1), kGroup4);
  QCOMPARE(f.Type8Page->NISTType8ComboBox->currentText(), kUncompressed);
  QVERIFY(!f.Type8Page->InputInvertType8ImageCheckBox->isChecked());
  QVERIFY(!f.Type8Page->OutputInvertType8ImageCheckBox->isChecked());
  QVERIFY(f.Type8Page->DetectCompressionCheckBox->isChecked());
  QCOMPARE(f.Type8Page->NISTType8InfoMemo->toPlainText().split('\n').size(), 5);
  QVERIFY(f.Type8Page->NISTType8InfoMemo->toPlainText().endsWith("\n2) ANSI/EIA-538-1988 facsimile compression."));
  QVERIFY(f.Type8Page->NISTType8InfoMemo->isReadOnly() && !f.Type8Page->NISTType8InfoMemo->isEnabled());

  // Tools menu shows and switches; the Save button follows the view.
  QVERIFY(f.MenuNISTType8DataConverter->isEnabled());
  f.MenuNISTType8DataConverter->trigger();
  QVERIFY(pages->isTabVisible(tab));
  QCOMPARE(pages->currentWidget(), f.TabSheetNISTType8Data);
  // The page can be opened without a picture, but then there is nothing to save from it.
  QVERIFY(!f.Type8Page->NISTType8SaveButton->isEnabled());
  f.Type8Page->NISTType8CloseButton->click();
  QVERIFY(!pages->isTabVisible(tab));
  QCOMPARE(pages->currentWidget(), f.TabSheetImage);

  QTemporaryDir dir;
  f.OpenFile(WriteImage(dir.path(), "fp.png", GrayImage(40, 30), "png"));
  // An open hands its size to the page's fields.
  QCOMPARE(f.Type8Page->NISTType8WidthEdit->text(), QStringLiteral("40"));
  QCOMPARE(f.Type8Page->NISTType8HeightEdit->text(), QStringLiteral("30"));
  // The developer page's button leads to the same page as the menu command, and this time the
  // loaded picture enables Save.
  f.DeveloperPage->Type8SignatureButton->click();
  QCOMPARE(pages->currentWidget(), f.TabSheetNISTType8Data);
  QVERIFY(f.Type8Page->NISTType8SaveButton->isEnabled());
}

// E is the byte count of uncompressed data: height times the row's bytes, rounded up. With
// detection on, fewer bytes than E mean Group 4, exactly E means uncompressed, and more than E
// means uncompressed with a warning.
void TestViewerSave::type8Open_data() {
  QTest::addColumn<QByteArray>("side");  // side text file; empty: none
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("height");
  QTest::addColumn<bool>("detect");
  QTest::addColumn<int>("size");
  QTest::addColumn<bool>("invert");
  // Two negative values are used: -1 when the width is refused and -2 when the height is. The test
  // picks the field to examine from them.
  QTest::addColumn<int>("form");         // form opened; -1: refused
  QTest::addColumn<QString>("message");  // the one message shown
  // Width 200, height 80: E = 80 * ceil(200 / 8) = 2000 bytes.
  QTest::newRow("2000 bytes: uncompressed") << QByteArray() << "200" << "80" << true << 2000 << false << 0 << "";
  QTest::newRow("1999 bytes: Group 4") << QByteArray() << "200" << "80" << true << 1999 << false << 1 << "";
  QTest::newRow("2001 bytes: warning") << QByteArray() << "200" << "80" << true << 2001 << false << 0
                                       << kLargerThanExpected;
  QTest::newRow("inverted") << QByteArray() << "200" << "80" << true << 2000 << true << 0 << "";
  // Width 201: E = 80 * 26 = 2080.
  QTest::newRow("width 201, 2079 bytes") << QByteArray() << "201" << "80" << true << 2079 << false << 1 << "";
  // The 201st pixel needs a 26th byte in each row, so the limit moves from 2000 to 2080 bytes; one
  // byte less, in the row above, is read as Group 4.
  QTest::newRow("width 201, 2080 bytes") << QByteArray() << "201" << "80" << true << 2080 << false << 0 << "";
  // The side text file fills the fields and the list; detection off keeps its form.
  QTest::newRow("side file 1/200/80") << QByteArray("1\r\n200\r\n80\r\n") << "0" << "0" << false << 2000 << false
                                      << 1 << "";
  // Plain line feeds, a leading space and text after the number are accepted, and the 7s in the
  // fields are replaced. Just 100 of 2000 bytes are there, but with detection off the side file's
  // form stands.
  QTest::newRow("side file 0/200/80") << QByteArray("0\n 200 px\n80\n") << "7" << "7" << false << 100 << false << 0
                                      << "";
  // 4000 is the last size allowed, and 4000 / 8 = 500 bytes is exactly one full row.
  QTest::newRow("width 4000") << QByteArray() << "4000" << "1" << true << 500 << false << 0 << "";
  QTest::newRow("width 0") << QByteArray() << "0" << "80" << true << 10 << false << -1 << kSizeWarning;
  QTest::newRow("width 4001") << QByteArray() << "4001" << "80" << true << 10 << false << -1 << kSizeWarning;
  // An empty field counts as 0 and is refused like one.
  QTest::newRow("height 0") << QByteArray() << "200" << "" << true << 10 << false << -2 << kSizeWarning;
  // Sizes from the side file go through the same range check as typed ones; the valid 1 in the
  // field does not help.
  QTest::newRow("side file width 5000") << QByteArray("0\r\n5000\r\n10\r\n") << "1" << "1" << true << 10 << false
                                        << -1 << kSizeWarning;
}

// Writes raw data with an optional side file, opens it through the page's button and checks either
// the refusal or the opened picture together with the texts and controls around it.
void TestViewerSave::type8Open() {
  QFETCH(QByteArray, side);
  QFETCH(QString, width);
  QFETCH(QString, height);
  QFETCH(bool, detect);
  QFETCH(int, size);
  QFETCH(bool, invert);
  QFETCH(int, form);
  QFETCH(QString, message);
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  // The refusal rows ask which field has the focus, and a widget reports focus only in the active
  // window.
  QVERIFY(QTest::qWaitForWindowActive(&f));
  QTemporaryDir dir;
  const QString bin = dir.path() + "/sig.dat";  // any extension
  QByteArray data(size, '\0');
  // Varied bytes, so that a wrong offset or bit order changes the picture. Adding i / 25 shifts
  // the pattern by one per 25-byte row of a 200-pixel picture: byte 0 is 0 and byte 25 is (925 +
  // 1) & 255 = 158.
  for (int i = 0; i < size; ++i) data[i] = char((i * 37 + i / 25) & 0xff);
  WriteBytes(bin, data);
  if (!side.isEmpty()) WriteBytes(dir.path() + "/sig.txt", side);
  f.Type8SignatureButtonClick();
  f.Type8Page->NISTType8WidthEdit->setText(width);
  f.Type8Page->NISTType8HeightEdit->setText(height);
  f.Type8Page->DetectCompressionCheckBox->setChecked(detect);
  f.Type8Page->InputInvertType8ImageCheckBox->setChecked(invert);
  // Starts the list on the opposite form: 1 when 0 is expected, 0 when 1 is expected. The refused
  // rows count as form 0 here.
  f.Type8Page->NISTType8ComboBox->setCurrentIndex(1 - qMax(form, 0));  // the open must change it
  fx.log.openAnswers = {bin};
  f.Type8Page->NISTType8OpenButton->click();

  QCOMPARE(fx.log.dialogs, message.isEmpty() ? QStringList() : QStringList{message});
  QVERIFY(f.Type8Page->NISTType8OpenButton->isEnabled() && f.Type8Page->NISTType8ComboBox->isEnabled() && f.TabSheetNISTType8Data->isEnabled());
  QVERIFY(f.WindowKeysActive());
  if (form < 0) {
    // The refused field is set to 0 and gets the focus, so the user can type a new size straight
    // away.
    QLineEdit* refused = form == -1 ? f.Type8Page->NISTType8WidthEdit : f.Type8Page->NISTType8HeightEdit;
    QCOMPARE(refused->text(), QStringLiteral("0"));
    QVERIFY(refused->hasFocus());
    QVERIFY(!f.ImageShown());
    // The status text is still the one from the start of the open; a completed open clears it.
    QCOMPARE(f.Type8Page->NIST8StatusBar->currentMessage(), "Opening file " + bin);
    return;
  }
  // Read back from the fields because a side file may have replaced what the test typed.
  const int w = f.Type8Page->NISTType8WidthEdit->text().toInt(), h = f.Type8Page->NISTType8HeightEdit->text().toInt();
  // A typed width of 0 or 7 gets this far only in the two side file rows, and both files say 200.
  QCOMPARE(w, width == "0" || width == "7" ? 200 : width.toInt());
  QCOMPARE(f.Type8Page->NISTType8ComboBox->currentIndex(), form);
  QCOMPARE(f.BottomStatusBar->currentMessage(), QStringLiteral("Image info: width = %1, height = %2, compression = %3, "
                                                               "depth = 1 bit")
                                                    .arg(w)
                                                    .arg(h)
                                                    .arg(form == 0 ? kUncompressed : kGroup4));
  QCOMPARE(f.windowTitle(), QStringLiteral("sig.dat - Brantel Quorvel"));
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);
  QVERIFY(f.Type8Page->NIST8StatusBar->currentMessage().isEmpty());
  QVERIFY(f.DeveloperPage->SaveButton->isEnabled());
  QCOMPARE(f.DisplayBitmap.size(), QSize(w, h));
  // Pixels are compared for uncompressed data alone. The generated bytes are not an encoded
  // picture, so for Group 4 the row checks the chosen form, the size and the texts.
  if (form == 0) {
    QImage expected = UnpackBits(data, w, h);
    if (invert) expected.invertPixels();
    QCOMPARE(Gray(f.DisplayBitmap), expected);
  }
}

// The data itself could be opened, but the side file's second line is not a number. The open must
// stop there, name the file, the line and the field, and leave the page usable.
void TestViewerSave::type8BadSideFile() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QTemporaryDir dir;
  WriteBytes(dir.path() + "/sig.bin", QByteArray(2000, '\x55'));
  WriteBytes(dir.path() + "/sig.txt", "0\r\nwide\r\n80\r\n");
  f.Type8SignatureButtonClick();
  fx.log.openAnswers = {dir.path() + "/sig.bin"};
  f.NISTType8OpenButtonClick();
  QCOMPARE(fx.log.dialogs.size(), 1);
  QVERIFY2(fx.log.dialogs[0].contains(dir.path() + "/sig.txt: line 2 (width)"), qPrintable(fx.log.dialogs[0]));
  QVERIFY(!f.ImageShown());
  // A failure in the middle of an open must not leave the page's controls disabled, or the user
  // could neither try again nor close the page.
  QVERIFY(f.Type8Page->NISTType8OpenButton->isEnabled() && f.Type8Page->NISTType8CloseButton->isEnabled() &&
          f.Type8Page->NISTType8ComboBox->isEnabled() && f.TabSheetNISTType8Data->isEnabled());
  QVERIFY(!f.Type8Page->NISTType8SaveButton->isEnabled());  // nothing to save yet
  QVERIFY(f.WindowKeysActive());
}

// The list position counts from 0 and the dialog entry from 1, so list 0 corresponds to entry 1.
// The rows where the two disagree show which of them decides.
void TestViewerSave::type8Save_data() {
  QTest::addColumn<int>("listForm");  // the page's form list before saving
  QTest::addColumn<int>("entry");     // entry chosen in the save dialog
  QTest::addColumn<bool>("invert");
  QTest::addColumn<QByteArray>("bits");  // uncompressed data expected; empty: Group 4
  // Row 0: black, white, grey 100, then white; row 1 white. Without inversion
  // only grey above 128 is white; inverted, only black becomes white.
  QTest::newRow("uncompressed") << 0 << 1 << false << QByteArray("\x5f\xc0\xff\xc0", 4);
  // The length 4 has to be given because the data contains zero bytes; without it the array would
  // end at the first one. Ten pixels take two bytes per row, and only the first pixel is white,
  // which gives 80 00 for row 0.
  QTest::newRow("uncompressed, inverted") << 0 << 1 << true << QByteArray("\x80\x00\x00\x00", 4);
  // The list merely proposes an entry. The one chosen in the dialog decides the form written.
  QTest::newRow("Group 4 proposed, uncompressed chosen") << 1 << 1 << true << QByteArray("\x80\x00\x00\x00", 4);
  QTest::newRow("Group 4") << 1 << 2 << false << QByteArray();
  QTest::newRow("Group 4, inverted") << 0 << 2 << true << QByteArray();
}

void TestViewerSave::type8Save() {
  QFETCH(int, listForm);
  QFETCH(int, entry);
  QFETCH(bool, invert);
  QFETCH(QByteArray, bits);
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QTemporaryDir dir;
  // Ten pixels wide on purpose: each row needs a second byte with six bits of padding. Row 0
  // without inversion is 0101 1111 11 plus padding, the bytes 5f c0.
  QImage picture(10, 2, QImage::Format_RGB888);
  picture.fill(Qt::white);
  picture.setPixel(0, 0, qRgb(0, 0, 0));
  picture.setPixel(2, 0, qRgb(100, 100, 100));
  OpenThroughCommand(fx, WriteImage(dir.path(), "sig.png", picture, "png"));
  f.Type8SignatureButtonClick();
  f.Type8Page->NISTType8ComboBox->setCurrentIndex(listForm);
  f.Type8Page->OutputInvertType8ImageCheckBox->setChecked(invert);
  const QString out = dir.path() + "/x.bin";
  fx.log.saveAnswers = {{out, entry}};
  f.Type8Page->NISTType8SaveButton->click();

  QCOMPARE(fx.log.saveProposals, QStringList{"sig.bin"});
  // The page's list selects the entry that the dialog starts with.
  QCOMPARE(fx.log.saveEntriesShown[0], f.Type8Page->NISTType8SaveDialog->nameFilters()[listForm]);
  QVERIFY2(fx.log.dialogs.isEmpty(), qPrintable(fx.log.dialogs.join('|')));
  // The first line follows the entry, not the list: 0 for uncompressed and 1 for Group 4.
  QCOMPARE(ReadBytes(dir.path() + "/x.txt"), QByteArray(entry == 1 ? "0" : "1") + "\r\n10\r\n2\r\n");
  if (!bits.isEmpty()) {
    QCOMPARE(ReadBytes(out), bits);
    return;
  }
  // Group 4: the library reads it back. Grey 100 is black either way: below
  // the white threshold, and not 0 for the inversion.
  f.OpenFile(out);
  QImage expected(10, 2, QImage::Format_Grayscale8);
  // Starts from the background: white as it is, black when inverted. The pixels at 0 and 2 are
  // then set one by one, and an index in the row is a pixel because the format has one byte each.
  expected.fill(invert ? 0 : 255);
  expected.scanLine(0)[0] = invert ? 255 : 0;
  expected.scanLine(0)[2] = 0;
  QCOMPARE(Gray(f.DisplayBitmap), expected);
}

// The Type-8 page's invert box belongs to that page's Save button: File >
// "Save Image" with a Type-8 entry writes the picture as it is.
void TestViewerSave::type8InvertOnlyOnItsPage() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QTemporaryDir dir;
  QImage picture(10, 2, QImage::Format_RGB888);
  picture.fill(Qt::white);
  picture.setPixel(0, 0, qRgb(0, 0, 0));
  OpenThroughCommand(fx, WriteImage(dir.path(), "sig.png", picture, "png"));
  // Checked although the save below goes through the main command, which must take no notice of
  // it.
  f.Type8Page->OutputInvertType8ImageCheckBox->setChecked(true);
  const QString out = dir.path() + "/x.bin", expected = dir.path() + "/expected.bin";
  fx.log.saveAnswers = {{out, kSaveType8Uncompressed}};
  f.SaveButtonClick();
  // The reference is written by the library function directly, with no inversion asked for. The
  // single black pixel makes the two outcomes differ: row 0 starts with 7f as it is and would
  // start with 80 when inverted.
  QVERIFY(quorvel::save_type8_image(expected, kSaveType8Uncompressed, picture).ok);
  QCOMPARE(ReadBytes(out), ReadBytes(expected));
}

// Supplies main() with a QApplication, which widgets need. The include after it brings in the
// generated meta-object code, needed here because the class is declared in a source file and not
// in a header.
QTEST_MAIN(TestViewerSave)
#include "test_viewer_save.moc"
