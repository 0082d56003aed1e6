// Transaction files in the viewer: the record page, a record's picture and
// status text on the Image page, stepping through the image records with the
// navigation keys and the wheel, damaged and foreign files.
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QWheelEvent>

#include "app/image_view.h"
#include "app/transaction_page.h"
#include "viewer_test_support.h"

namespace {

// The pattern is anchored at the end of the message and takes up to three decimals, so only a
// closing time field is matched.
const QRegularExpression kLoadingTime(QStringLiteral(", loading time = \\d+(\\.\\d{1,3})? ms$"));

// Cuts the message where the time field starts, since the time differs from run to run. A message
// without that field gets a marker appended, so a comparison with the expected text fails instead
// of passing unnoticed.
QString StatusWithoutTime(const TQuorvelMainForm& f) {
  QString s = f.BottomStatusBar->currentMessage();
  const QRegularExpressionMatch m = kLoadingTime.match(s);
  return m.hasMatch() ? s.left(m.capturedStart()) : s + QStringLiteral(" <no loading time>");
}

QString Fixture(const char* name) { return TestDataPath("transaction/") + name; }

// Sends one wheel event straight to the viewport and returns after it has been handled, so the
// result can be checked at once. A delta of 120 is one notch; the tests expect -120 to go to the
// next image record and 120 to the previous one.
void Wheel(TQuorvelMainForm& f, int delta) {
  QWheelEvent e(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(f.ProcessedImageScrollBox->viewport(), &e);
}

}  // namespace

// Qt Test runs the private slots as test functions, in the order declared. Each test builds its
// own FormFixture, so none depends on the form another one left behind.
class TestViewerTransaction : public QObject {
  Q_OBJECT

 private slots:
  // Runs once before the tests. The expected texts and the loading time pattern use a period as
  // the decimal separator, which the C locale guarantees.
  void initTestCase() { QLocale::setDefault(QLocale::c()); }
  void listsRecords();
  void showsAndStepsThroughImageRecords();
  void otherOpenHandsKeysBack();
  void recordsDecodedAhead();
  void damagedAndForeignFiles();
};

void TestViewerTransaction::listsRecords() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QCOMPARE(f.MenuOpenTransaction->text(), QStringLiteral("Open ANSI/NIST transaction\u2026"));
  QVERIFY(f.MenuOpenTransaction->isEnabled());
  // The queued answer stands in for the user's choice in the file dialog; the run count below
  // shows that the command did ask for a file.
  fx.log.openAnswers = {Fixture("full.an2")};
  f.MenuOpenTransactionClick();
  QCOMPARE(fx.log.openDialogRuns, 1);
  QCOMPARE(f.TransactionOpenDialog->nameFilters(),
           (QStringList{"ANSI/NIST transaction (*.an2 *.eft *.nist *.int *.AN2 *.EFT *.NIST *.INT)", "All files (*)"}));
  TTransactionPage* page = f.TabSheetTransaction;
  QVERIFY(page);
  QCOMPARE(f.QuorvelPageControl->currentWidget(), page);
  QVERIFY(f.QuorvelPageControl->isTabVisible(f.QuorvelPageControl->indexOf(page)));
  QCOMPARE(page->FileLabel->text(), QStringLiteral("full.an2: 9 records"));
  QVERIFY(page->ProblemLabel->isHidden());

  // One row per record: number, type, IDC, position, compression, size, ppi.
  const QStringList rows[] = {
      {"1", "Type-1", "", "version 0400, type of transaction CAR", "", "", ""},
      {"2", "Type-2", "0", "5 fields", "", "", ""},
      {"3", "Type-4", "1", "right thumb", "WSQ", "64 \u00d7 80", "500"},
      {"4", "Type-14", "2", "right thumb", "WSQ20", "72 \u00d7 64", "500"},
      {"5", "Type-14", "3", "plain right four fingers", "NONE", "40 \u00d7 30", "508"},
      {"6", "Type-8", "4", "signature", "uncompressed bits", "61 \u00d7 20", "500"},
      {"7", "Type-8", "5", "signature", "Group 4", "100 \u00d7 30", "1000"},
      {"8", "Type-10", "6", "face", "PNG", "24 \u00d7 32", ""},
      {"9", "Type-13", "7", "unknown finger", "JP2L", "48 \u00d7 40", "1000"},
  };
  // The count comes first because the loop takes the rows by index, and topLevelItem gives null
  // past the last row.
  QCOMPARE(page->RecordList->topLevelItemCount(), 9);
  for (int r = 0; r < 9; ++r) {
    QStringList shown;
    for (int c = 0; c < page->RecordList->columnCount(); ++c) shown << page->RecordList->topLevelItem(r)->text(c);
    QCOMPARE(shown, rows[r]);
  }
  // The first image record is chosen; the fields follow the selection.
  QCOMPARE(page->CurrentRecord(), 2);
  // CurrentRecord counts from 0, so 2 is record 3, the Type-4 print. The button follows the
  // selection: it is enabled here and disabled for the Type-1 record, which holds no picture.
  QVERIFY(page->ShowImageButton->isEnabled());
  page->SelectRecord(0);
  QVERIFY(!page->ShowImageButton->isEnabled());
  const QString type1 = page->FieldsMemo->toPlainText();
  // Field 1.003 opens with "1, 8": eight records follow the Type-1 record, which makes the nine
  // rows. The pairs after it are the type and IDC of those records, in the order of the list.
  QVERIFY2(type1.startsWith("1.001 LEN: 171\n1.002 VER: 0400\n"
                            "1.003 CNT: 1, 8; 2, 0; 4, 1; 14, 2; 14, 3; 8, 4; 8, 5; 10, 6; 13, 7\n1.004 TOT: CAR\n"),
           qPrintable(type1));
  // Both values are pixels per millimetre: 1000 / 25.4 = 39.37 and 500 / 25.4 = 19.69.
  QVERIFY(type1.endsWith("\n1.011 NSR: 39.37\n1.012 NTR: 19.69"));
  page->SelectRecord(1);
  QCOMPARE(page->FieldsMemo->toPlainText(), QStringLiteral("2.001 LEN: 62\n2.002 IDC: 00\n2.018: DOE,JANE\n"
                                                           "2.022: 19800101\n2.031: A, 1; B, 2"));
  // Record 4 takes bytes 1481 to 1481 + 1350; its 1193 WSQ bytes end before the final FS.
  page->SelectRecord(3);
  // The data runs from 1637 to 1637 + 1193 = 2830 and the separator takes one more byte, which
  // gives the record end 1481 + 1350 = 2831.
  QVERIFY(page->FieldsMemo->toPlainText().endsWith("\n14.013 FGP: 1\n14.999 DATA: 1193 bytes of image data at offset 1637"));
  page->SelectRecord(2);
  // The offsets tie in with the other records: 171 + 62 = 233 is where this one starts, 18 header
  // bytes put the data at 251, and 18 + 1230 = 1248 is its length.
  QCOMPARE(page->FieldsMemo->toPlainText(),
           QStringLiteral("Record length: 1248 bytes at offset 233\nIDC: 1\nPosition: right thumb (1)\nCompression: WSQ\n"
                          "Width: 64\nHeight: 80\nResolution: 500 ppi\nData: 1230 bytes at offset 251"));
  // Close hides the page.
  page->CloseButton->click();
  QVERIFY(!f.QuorvelPageControl->isTabVisible(f.QuorvelPageControl->indexOf(page)));
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);
}

void TestViewerTransaction::showsAndStepsThroughImageRecords() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QVERIFY(f.OpenTransaction(Fixture("full.an2")));
  TTransactionPage* page = f.TabSheetTransaction;
  // The button shows the selected record, still the first image record chosen on opening.
  page->ShowImageButton->click();
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);
  QCOMPARE(f.windowTitle(), QStringLiteral("full.an2, record 3 - Brantel Quorvel"));

  // One expected state of the Image page. The record number counts from 1, as in the status text;
  // the page's own index is one less.
  struct Shown {
    int record;
    QSize size;
    QString status;
  };
  // The head stops before the depth because the rest differs by record: "1 bit" against "8 bits",
  // no ppi for the face, and an implementation number only for the WSQ records.
  const QString head = QStringLiteral("Image info: width = %1, height = %2, depth = ");
  const Shown shown[] = {
      {3, {64, 80}, head.arg(64).arg(80) + "8 bits, ppi = 500, record 3 of 9: Type-4, IDC 1, right thumb, WSQ, implementation number = 1"},
      {4, {72, 64}, head.arg(72).arg(64) + "8 bits, ppi = 500, record 4 of 9: Type-14, IDC 2, right thumb, WSQ20, implementation number = 1"},
      {5, {40, 30}, head.arg(40).arg(30) + "8 bits, ppi = 508, record 5 of 9: Type-14, IDC 3, plain right four fingers, NONE"},
      {6, {61, 20}, head.arg(61).arg(20) + "1 bit, ppi = 500, record 6 of 9: Type-8, IDC 4, signature, uncompressed bits"},
      {7, {100, 30}, head.arg(100).arg(30) + "1 bit, ppi = 1000, record 7 of 9: Type-8, IDC 5, signature, Group 4"},
      {8, {24, 32}, head.arg(24).arg(32) + "24 bits, record 8 of 9: Type-10, IDC 6, face, PNG"},
      {9, {48, 40}, head.arg(48).arg(40) + "8 bits, ppi = 1000, record 9 of 9: Type-13, IDC 7, unknown finger, JP2L"},
  };
  // Right steps through every image record in turn and wraps to the first.
  for (int i = 0; i <= 7; ++i) {
    // Eight passes over seven entries: the last has i = 7 and 7 % 7 = 0, so it checks that Right
    // wrapped from record 9 to record 3.
    const Shown& s = shown[i % 7];
    QCOMPARE(f.DisplayBitmap.size(), s.size);
    QCOMPARE(f.OutputImage->Picture().size(), s.size);
    QCOMPARE(StatusWithoutTime(f), s.status);
    QCOMPARE(page->CurrentRecord(), s.record - 1);
    // The key goes to the window, not to a chosen widget. It is pressed after the checks, so the
    // eighth press moves on from record 3 and leaves record 4 shown.
    QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  }
  QCOMPARE(page->ShownRecord, 3);  // record 4
  QTest::keyClick(f.windowHandle(), Qt::Key_End);
  QCOMPARE(page->ShownRecord, 8);
  QTest::keyClick(f.windowHandle(), Qt::Key_PageUp);
  QCOMPARE(page->ShownRecord, 7);
  QTest::keyClick(f.windowHandle(), Qt::Key_Home);
  // Home stops at index 2, not 0, because records 1 and 2 hold no picture. Left from there wraps
  // to the last index, 8.
  QCOMPARE(page->ShownRecord, 2);
  QTest::keyClick(f.windowHandle(), Qt::Key_Left);
  QCOMPARE(page->ShownRecord, 8);
  // The wheel wraps as the keys do: one notch down from index 8 gives 2, one notch up goes back to
  // 8.
  Wheel(f, -120);
  QCOMPARE(page->ShownRecord, 2);
  Wheel(f, 120);
  QCOMPARE(page->ShownRecord, 8);
  QCOMPARE(f.windowTitle(), QStringLiteral("full.an2, record 9 - Brantel Quorvel"));
  QVERIFY(fx.log.messages.isEmpty());
  // The pixels are the record's: the JP2L latent is lossless.
  QImage latent(Fixture("latent.pgm"));
  // QImage equality takes the format into account, so the grey file is converted to the RGB888
  // that DisplayBitmap holds.
  QCOMPARE(f.DisplayBitmap, latent.convertToFormat(QImage::Format_RGB888));

  // Activating a row on the page shows that record.
  f.QuorvelPageControl->setCurrentWidget(page);
  page->SelectRecord(5);
  // Emitted by hand in place of the user activating the row.
  emit page->RecordList->itemActivated(page->RecordList->topLevelItem(5), 0);
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);
  QCOMPARE(page->ShownRecord, 5);
}

void TestViewerTransaction::recordsDecodedAhead() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  QVERIFY(f.OpenTransaction(Fixture("full.an2")));
  // The image records of full.an2 are records 3 to 9 (indices 2 to 8).
  f.ShowTransactionRecord(2);
  QVERIFY(f.RecordPrefetch);
  // The decoding ahead must have finished before started() is read, or the list could still be
  // growing.
  f.RecordPrefetch->wait_idle();
  // Ahead: the next (3), then the one behind, wrapping to the last (8).
  QCOMPARE(f.RecordPrefetch->started(), (std::vector<QString>{"3", "8"}));
  QCOMPARE(f.RecordDecodesInline, 1);  // record 3, shown first
  // Decoded here without going through the form, so the count of inline decodes stays at 1. Index
  // 3 is record 4.
  const QImage expected = quorvel::decode_record_image(f.TabSheetTransaction->File(), 3).image;
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  QCOMPARE(f.TabSheetTransaction->ShownRecord, 3);
  QCOMPARE(f.DisplayBitmap, expected);
  f.RecordPrefetch->wait_idle();
  // Record 4 came from the decode ahead: nothing decoded while the key
  // waited, and only its new neighbours decoded next.
  QCOMPARE(f.RecordDecodesInline, 1);
  // From index 3 the next is 4 and the one behind is 2. Index 2 is new to this list because its
  // first decode was the inline one.
  QCOMPARE(f.RecordPrefetch->started(), (std::vector<QString>{"3", "8", "4", "2"}));
  // The decode ahead must deliver the WSQ details as well as the pixels, or the status text would
  // lack its last part.
  QVERIFY(StatusWithoutTime(f).endsWith(", WSQ20, implementation number = 1"));
}

void TestViewerTransaction::otherOpenHandsKeysBack() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  const QString dir = fx.dataHome.path() + '/';
  const QString a = WriteImage(fx.dataHome.path(), "a.png", GrayImage(30, 20), "png");
  WriteImage(fx.dataHome.path(), "b.png", GrayImage(10, 10), "png");
  QVERIFY(f.OpenTransaction(Fixture("full.an2")));
  // Showing a record first gives the keys to the transaction; opening a.png afterwards must return
  // them to the files of its folder, where b.png comes next.
  f.ShowTransactionRecord(2);
  fx.log.openAnswers = {a};
  f.OpenButtonClick();
  QCOMPARE(f.windowTitle(), QStringLiteral("a.png - Brantel Quorvel"));
  QTest::keyClick(f.windowHandle(), Qt::Key_Right);
  QCOMPARE(f.windowTitle(), QStringLiteral("b.png - Brantel Quorvel"));
  QCOMPARE(f.TabSheetTransaction->ShownRecord, 2);  // untouched
}

void TestViewerTransaction::damagedAndForeignFiles() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  fx.showAndWait();
  // Not a transaction: a message, no page.
  QVERIFY(!f.OpenTransaction(Fixture("plain.pgm")));
  // The failed open reports exactly one message; the count is checked before the list is indexed.
  QCOMPARE(fx.log.messages.size(), 1);
  QCOMPARE(fx.log.messages[0], "Error: cannot open the transaction file " + Fixture("plain.pgm") +
                                   "\r\nnot a transaction file: it does not start with field 1.001");
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);

  // Damaged: the records before the damage are listed and shown; the page says where it failed.
  QVERIFY(f.OpenTransaction(Fixture("cut.an2")));
  TTransactionPage* page = f.TabSheetTransaction;
  // Record 7 would need 4360 + 241 = 4601 bytes and the file has 4380, so records 1 to 6 remain.
  QCOMPARE(page->RecordList->topLevelItemCount(), 6);
  QVERIFY(!page->ProblemLabel->isHidden());
  QCOMPARE(page->ProblemLabel->text(),
           QStringLiteral("The file is damaged: record 7 (Type-8) runs past the end of the file: 241 bytes from offset "
                          "4360, the file ends at 4380. The records before it are listed."));
  page->ShowImageButton->click();
  QTest::keyClick(f.windowHandle(), Qt::Key_End);
  // End goes to the last image record that was listed, index 5, the 61 x 20 signature.
  QCOMPARE(page->ShownRecord, 5);
  QCOMPARE(f.DisplayBitmap.size(), QSize(61, 20));

  // A record whose data cannot be decoded: a message, the picture stays.
  QTemporaryDir dir;
  QFile in(Fixture("full.an2"));
  QVERIFY(in.open(QIODevice::ReadOnly));
  QByteArray bytes = in.readAll();
  // The data starts at offset 251, so this is the second byte of its two-byte marker. No length
  // changes, so the file still opens and lists its records, and only the decoding fails.
  bytes[251 + 1] = 0;  // record 3's WSQ start marker
  const QString broken = dir.filePath("broken.an2");
  QFile out(broken);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  // Closing writes out the buffered bytes before the form opens the file by its path.
  out.close();
  QVERIFY(f.OpenTransaction(broken));
  page->ShowImageButton->click();
  // The first message is the one for plain.pgm, so opening the damaged file added none.
  QCOMPARE(fx.log.messages.size(), 2);
  QVERIFY2(fx.log.messages[1].startsWith("Error: record 3 cannot be shown: the WSQ data cannot be decoded (code "),
           qPrintable(fx.log.messages[1]));
  // The size is still that of the signature from cut.an2, and the form stays on the transaction
  // page instead of switching to the Image page.
  QCOMPARE(f.DisplayBitmap.size(), QSize(61, 20));
  QCOMPARE(f.QuorvelPageControl->currentWidget(), page);
}

QTEST_MAIN(TestViewerTransaction)
#include "test_viewer_transaction.moc"
