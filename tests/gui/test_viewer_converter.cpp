// The Converter page: the "All" rule, the folder pickers, runs over a
// temporary tree (folders made, progress, Stop, failures), and its settings.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "app/converter_page.h"
#include "dispatch/image_dispatch.h"
#include "imaging/imaging.h"
#include "viewer_test_support.h"

namespace {

// QFile::open does not create folders, so the parent path is made first. A failed QVERIFY here
// records the failure and returns from this helper, not from the test that called it.
void WriteBytes(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Only `row` of rows 1..20 checked.
void CheckOnly(TConverterPage* page, int row) {
  // Row 0 is the "All" row, and changing it rewrites other rows (see allRow), so it is settled
  // before the chosen row is set. With row = 4, items 0 to 3 are cleared, 4 is checked, then 5 to
  // 20 are cleared.
  for (int r = 0; r <= 20; ++r)
    page->InputFileFormatsCheckListBox->item(r)->setCheckState(r == row ? Qt::Checked : Qt::Unchecked);
}

// Row numbers come back as text in ascending order, row 0 included, so one QCOMPARE against a list
// such as {"20"} covers the checked and the unchecked rows alike.
QStringList Checked(TConverterPage* page) {
  QStringList rows;
  for (int r = 0; r <= 20; ++r)
    if (page->InputFileFormatsCheckListBox->item(r)->checkState() == Qt::Checked) rows << QString::number(r);
  return rows;
}

}  // namespace

class TestViewerConverter : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this once before the first test. It fixes the default locale, so number
  // formatting that follows it does not vary with the machine's settings.
  void initTestCase() { QLocale::setDefault(QLocale::c()); }
  void pageShownAndHidden();
  void allRow();
  void folderPickers();
  void convertsTreeWithProgress();
  void extensionOrderJpgBeforeJpeg();
  void stopDuringSecondFile();
  void missingOrEmptyFolders();
  void failedFilesAreReportedNotWritten();
  void wsqDialogOncePerRunValuesOnEveryFile();
  void settingsReadAndWritten();
};

void TestViewerConverter::pageShownAndHidden() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  // Hiding a tab does not remove it, so this index stays valid through the showing and closing
  // below.
  const int tab = f.QuorvelPageControl->indexOf(f.TabSheetConverter);
  QVERIFY(!f.QuorvelPageControl->isTabVisible(tab));
  QCOMPARE(f.QuorvelPageControl->tabText(tab), QStringLiteral("Converter"));
  QVERIFY(f.MenuFileConverter->isEnabled());
  f.MenuFileConverter->trigger();
  QVERIFY(f.QuorvelPageControl->isTabVisible(tab));
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetConverter);
  // The page has to be hidden again before the second way in is tried; otherwise the check after
  // ConverterButton would pass on what the menu left behind.
  f.ConverterPage->CloseCoverterButton->click();
  QVERIFY(!f.QuorvelPageControl->isTabVisible(tab));
  f.ConverterButton->click();  // the developer page's button
  QVERIFY(f.QuorvelPageControl->isTabVisible(tab));
  // 21 input rows, none checked; 14 output items, the first chosen.
  TConverterPage* page = f.ConverterPage;
  // Rows 0 to 20 are also the fixed range that CheckOnly and Checked walk. With fewer rows item()
  // would return null there, and added rows would go unnoticed.
  QCOMPARE(page->InputFileFormatsCheckListBox->count(), 21);
  QVERIFY(Checked(page).isEmpty());
  QCOMPARE(page->InputFileFormatsCheckListBox->item(20)->text(),
           QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature"));
  QCOMPARE(page->OutputFileTypeComboBox->count(), 14);
  QCOMPARE(page->OutputFileTypeComboBox->currentIndex(), 0);
  QCOMPARE(page->ConvertProgressLabel->text(), QStringLiteral("0 %"));
}

// Row 20 is checked first so that "All" has something to clear. The checked rows go from {20} to
// {0..19} and then to none.
void TestViewerConverter::allRow() {
  FormFixture fx;
  TConverterPage* page = fx.form->ConverterPage;
  QListWidget* list = page->InputFileFormatsCheckListBox;
  QStringList rows0to19;
  for (int r = 0; r <= 19; ++r) rows0to19 << QString::number(r);

  list->item(20)->setCheckState(Qt::Checked);
  QCOMPARE(Checked(page), QStringList{"20"});  // another row: no further effect
  list->item(0)->setCheckState(Qt::Checked);
  QCOMPARE(Checked(page), rows0to19);  // row 20 (Type-8) unchecked by "All"
  list->item(0)->setCheckState(Qt::Unchecked);
  QVERIFY(Checked(page).isEmpty());
}

void TestViewerConverter::folderPickers() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  TConverterPage* page = f.ConverterPage;
  // The answers are used up in click order: two for the input button, then two for the output
  // button. The null string stands for a cancelled dialog.
  fx.log.directoryAnswers = {"/data/scans", "/data/other/", QString(), "/x"};
  page->OpenInputDirectorySpeedButton->click();
  // The picked folder gains a closing slash, and the output folder is derived from it by putting
  // "_out" before that slash: "/data/scans" gives "/data/scans/" and "/data/scans_out/".
  QCOMPARE(page->InputDirectoryNameEdit->text(), QStringLiteral("/data/scans/"));
  QCOMPARE(page->OutputDirectoryNameEdit->text(), QStringLiteral("/data/scans_out/"));
  page->OpenInputDirectorySpeedButton->click();
  // This answer already ended in a slash, yet the result is "/data/other_out/", not
  // "/data/other/_out/". A new input choice also replaces the output folder derived earlier.
  QCOMPARE(page->OutputDirectoryNameEdit->text(), QStringLiteral("/data/other_out/"));
  page->OpenOutputDirectorySpeedButton->click();  // cancelled: nothing changes
  QCOMPARE(page->OutputDirectoryNameEdit->text(), QStringLiteral("/data/other_out/"));
  page->OpenOutputDirectorySpeedButton->click();
  QCOMPARE(page->OutputDirectoryNameEdit->text(), QStringLiteral("/x/"));
  QCOMPARE(page->InputDirectoryNameEdit->text(), QStringLiteral("/data/other/"));
  // Titles and start folders: the program's folder first, then the last choice.
  QCOMPARE(fx.log.directoryRequests,
           (QStringList{"Select input directory|" + f.ExeDir, "Select input directory|/data/scans/",
                        "Select output directory|/data/other_out/", "Select output directory|/data/other_out/"}));
}

// The worked example: a/left/a.jpeg to PNG lands in a_out/left/a.png, the
// folders made first; three files move the bar to 33, 66 and 100.
void TestViewerConverter::convertsTreeWithProgress() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  TConverterPage* page = f.ConverterPage;
  QTemporaryDir tree;
  const QString a = tree.path() + "/a";
  // The sizes differ so that a picture saved under another file's name is caught. A Grayscale8 row
  // 9 pixels wide is padded to 12 bytes by QImage, so p3 also catches a copy that ignores row
  // padding.
  const QImage left = GrayImage(40, 30), p1 = GrayImage(20, 10), p2 = GrayImage(11, 13), p3 = GrayImage(9, 7);
  QDir().mkpath(a + "/left");
  WriteImage(a + "/left", "a.jpeg", left, "jpeg");
  WriteImage(a, "p1.pgm", p1, "pgm");
  WriteImage(a + "/left", "p2.pgm", p2, "pgm");
  WriteImage(a + "/left", "p3.pgm", p3, "pgm");
  page->InputDirectoryNameEdit->setText(a + "/");
  // a_out does not exist at this point, which is what brings up the notice checked after the run.
  page->OutputDirectoryNameEdit->setText(tree.path() + "/a_out/");
  page->IncludeSubdirectoriesCheckBox->setChecked(true);
  // CheckOnly clears the other rows, so it must come before row 18 is added. Row 4 covers both
  // "jpg" and "jpeg"; the tree holds no .jpg file, so that extension adds no progress line.
  CheckOnly(page, 4);
  page->InputFileFormatsCheckListBox->item(18)->setCheckState(Qt::Checked);  // PGM
  page->OutputFileTypeComboBox->setCurrentIndex(3);                           // PNG

  QStringList progress;
  QList<bool> stopEnabled;
  // Sender and page live in the same thread, so the lambda runs inside the emit and sees the
  // widgets as they are in the middle of the run, which cannot be seen once click() has returned.
  connect(&f, &TQuorvelMainForm::BatchFileDone, page, [&] {
    progress << QString::number(page->ConvertProgressBar->value()) + ' ' + page->ConvertProgressLabel->text();
    stopEnabled << (page->StopBatchConversionButton->isEnabled() && !page->StartBatchConversionButton->isEnabled() &&
                    !page->CloseCoverterButton->isEnabled() && f.QuietMode);
  });
  // click() returns after the whole run has ended, so the results can be checked on the next lines
  // without waiting.
  page->StartBatchConversionButton->click();

  QCOMPARE(fx.log.dialogs, QStringList{"Output directory\r\n" + tree.path() + "/a_out/\r\ndoes not exist." +
                                       "\r\nThe directory will be created."});
  // Progress is counted per extension and rounded down: the one jpeg gives 100, then the three pgm
  // files give 33, 66 (from 66.67) and 100.
  QCOMPARE(progress, (QStringList{"100 Conversion progress: 100 % of \"jpeg\" extension files",
                                  "33 Conversion progress: 33 % of \"pgm\" extension files",
                                  "66 Conversion progress: 66 % of \"pgm\" extension files",
                                  "100 Conversion progress: 100 % of \"pgm\" extension files"}));
  QCOMPARE(stopEnabled, (QList<bool>{true, true, true, true}));
  QCOMPARE(page->StatusText(), QStringLiteral("Conversion completed.\nNumber of converted files: 4"));
  QVERIFY(page->ShowFailuresButton->isHidden());
  // Idle again: Stop off, the rest on, window keys back.
  QVERIFY(!page->StopBatchConversionButton->isEnabled());
  QVERIFY(page->StartBatchConversionButton->isEnabled() && page->CloseCoverterButton->isEnabled());
  QVERIFY(!f.QuietMode);
  QVERIFY(f.WindowKeysActive());

  const QImage out = QImage(tree.path() + "/a_out/left/a.png");
  // JPEG is lossy, so only the size is compared here. The PGM sources must match pixel for pixel,
  // after a conversion to Grayscale8 because QImage equality also compares the format.
  QCOMPARE(out.size(), left.size());
  QCOMPARE(QImage(tree.path() + "/a_out/left/p3.png").convertToFormat(QImage::Format_Grayscale8), p3);
  QCOMPARE(QImage(tree.path() + "/a_out/p1.png").convertToFormat(QImage::Format_Grayscale8), p1);
  // The batch mode left the Image page alone.
  QVERIFY(!f.ImageShown());
}

void TestViewerConverter::extensionOrderJpgBeforeJpeg() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  TConverterPage* page = f.ConverterPage;
  QTemporaryDir tree;
  WriteImage(tree.path(), "b.jpeg", GrayImage(8, 8), "jpeg");
  WriteImage(tree.path(), "c.jpg", GrayImage(8, 8), "jpeg");
  WriteImage(tree.path(), "d.JPG", GrayImage(8, 8), "jpeg");
  // Both folders are given without a closing slash, unlike in convertsTreeWithProgress; the run
  // accepts either form.
  page->InputDirectoryNameEdit->setText(tree.path());
  page->OutputDirectoryNameEdit->setText(tree.path() + "/out");
  CheckOnly(page, 4);
  page->OutputFileTypeComboBox->setCurrentIndex(10);  // PGM
  QStringList labels;
  connect(&f, &TQuorvelMainForm::BatchFileDone, page, [&] { labels << page->ConvertProgressLabel->text(); });
  page->StartBatchConversionButton->click();
  // By name alone b.jpeg would come first. The "jpg" group holds c.jpg and d.JPG, hence 50 and
  // 100, and "jpeg" has one file. The failed d.JPG still moves the bar and emits BatchFileDone.
  QCOMPARE(labels, (QStringList{"Conversion progress: 50 % of \"jpg\" extension files",
                                "Conversion progress: 100 % of \"jpg\" extension files",
                                "Conversion progress: 100 % of \"jpeg\" extension files"}));
  QVERIFY(QFileInfo::exists(tree.path() + "/out/b.pgm") && QFileInfo::exists(tree.path() + "/out/c.pgm"));
  // "*.jpg" matches d.JPG, but only the exact lower-case extension goes to the
  // toolkit's reader: the file is listed as not converted.
  QCOMPARE(page->Failures.size(), 1);
  QVERIFY2(page->Failures[0].startsWith(tree.path() + "/d.JPG: "), qPrintable(page->Failures[0]));
}

// Stop pressed while the second file converts: the run ends after it.
void TestViewerConverter::stopDuringSecondFile() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  TConverterPage* page = f.ConverterPage;
  QTemporaryDir tree;
  for (const char* name : {"1.pgm", "2.pgm", "3.pgm"}) WriteImage(tree.path(), name, GrayImage(16, 16), "pgm");
  page->InputDirectoryNameEdit->setText(tree.path() + "/");
  page->OutputDirectoryNameEdit->setText(tree.path() + "/out/");
  CheckOnly(page, 18);
  page->OutputFileTypeComboBox->setCurrentIndex(11);  // PPM
  // The run has to process events between files for this click to arrive in time. If it did not,
  // the click would be handled after the third file and 3.ppm would exist.
  connect(&f, &TQuorvelMainForm::BatchFileDone, page, [&](int converted) {
    // The click waits in the event queue, as a real one during the file would.
    if (converted == 2) QTimer::singleShot(0, page->StopBatchConversionButton, &QPushButton::click);
  });
  page->StartBatchConversionButton->click();
  QCOMPARE(page->StatusText(), QStringLiteral("Conversion completed.\nNumber of converted files: 2"));
  QVERIFY(QFileInfo::exists(tree.path() + "/out/2.ppm"));
  QVERIFY(!QFileInfo::exists(tree.path() + "/out/3.ppm"));
  QVERIFY(!page->StopBatchConversionButton->isEnabled());
  QVERIFY(page->CloseCoverterButton->isEnabled() && page->StartBatchConversionButton->isEnabled());
  // Start again clears the flag and converts everything.
  disconnect(&f, &TQuorvelMainForm::BatchFileDone, page, nullptr);
  // Were the lambda still connected, it would stop this run at the second file too. 1.ppm and
  // 2.ppm are left from the first run and are converted again, so the count is 3, not 1.
  page->StartBatchConversionButton->click();
  QCOMPARE(page->StatusText(), QStringLiteral("Conversion completed.\nNumber of converted files: 3"));
}

void TestViewerConverter::missingOrEmptyFolders() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  TConverterPage* page = f.ConverterPage;
  QTemporaryDir tree;
  WriteBytes(tree.path() + "/blocker", "a file where a folder should be");
  struct Case {
    QString input, output, dialog, status;
  } cases[] = {
      {"", "/x", "Please select input directory.", ""},
      {tree.path() + "/nowhere", "/x", "Error: input directory\r\n" + tree.path() + "/nowhere\r\ndoes not exist",
       "Conversion completed.\nNumber of converted files: 0"},
      {tree.path(), "", "Please select output directory.", ""},
  };
  // Each row stops at a different check: no input chosen, an input folder that is missing, no
  // output chosen. The missing input still ends with a count of 0, while the other two leave the
  // status empty.
  for (const Case& c : cases) {
    fx.log.dialogs.clear();
    // The old text makes it visible that Start replaces the status even when nothing is converted.
    page->SetStatusText("previous run");
    page->InputDirectoryNameEdit->setText(c.input);
    page->OutputDirectoryNameEdit->setText(c.output);
    page->StartBatchConversionButton->click();
    // The whole list is compared, so a further dialog, such as a creation notice for /x, would
    // fail the row.
    QCOMPARE(fx.log.dialogs, QStringList{c.dialog});
    QCOMPARE(page->StatusText(), c.status);
    QVERIFY(page->StartBatchConversionButton->isEnabled() && !page->StopBatchConversionButton->isEnabled());
  }
  // The output folder cannot be made: a file stands where its parent should be.
  fx.log.dialogs.clear();
  page->OutputDirectoryNameEdit->setText(tree.path() + "/blocker/out/");
  page->StartBatchConversionButton->click();
  // The input folder is still the valid one from the last row, so the run gets as far as the
  // output folder. The first dialog announces that it will be created, the second reports the
  // failure.
  QCOMPARE(fx.log.dialogs.size(), 2);
  QCOMPARE(fx.log.dialogs[1], "Error: failed to create\r\n" + tree.path() + "/blocker/out/\r\ndirectory.");
  // This early exit must also leave quiet mode, as a completed run does.
  QVERIFY(!f.QuietMode);
}

// A file that cannot be opened is neither saved (under its name the previous
// picture would land) nor counted, and no box stops the run; the page lists
// it with its reason. An output that would replace an input is not written.
void TestViewerConverter::failedFilesAreReportedNotWritten() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  TConverterPage* page = f.ConverterPage;
  QTemporaryDir tree;
  WriteImage(tree.path(), "a.pgm", GrayImage(10, 10), "pgm");
  WriteBytes(tree.path() + "/b.pgm", "JUNK");
  WriteImage(tree.path(), "c.pgm", GrayImage(12, 12), "pgm");
  WriteImage(tree.path(), "d.ppm", GrayImage(5, 5), "ppm");
  page->InputDirectoryNameEdit->setText(tree.path());
  page->OutputDirectoryNameEdit->setText(tree.path());  // results beside the inputs
  CheckOnly(page, 18);
  page->InputFileFormatsCheckListBox->item(19)->setCheckState(Qt::Checked);  // PPM
  page->OutputFileTypeComboBox->setCurrentIndex(11);                          // PPM
  // The bytes are taken before the run. If the file could not be read, the empty array would not
  // match the later contents and the test would fail.
  const QByteArray inputD = [&] {
    QFile file(tree.path() + "/d.ppm");
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  page->StartBatchConversionButton->click();

  QVERIFY(fx.log.messages.isEmpty() && fx.log.dialogs.isEmpty() && fx.log.errors.isEmpty());
  // a and c convert, b and d do not. The run writes a.ppm and c.ppm into the input folder, where
  // they fit the checked PPM row, and the count shows they are not taken as inputs.
  QCOMPARE(page->StatusText(), QStringLiteral("Conversion completed.\nNumber of converted files: 2, not converted: 2"));
  QVERIFY(!QFileInfo::exists(tree.path() + "/b.ppm"));
  // c.pgm comes right after the broken b.pgm. Its own 12 x 12 size, not the 10 x 10 of a.pgm,
  // shows that no earlier picture was saved in its place.
  QCOMPARE(QImage(tree.path() + "/c.ppm").size(), QSize(12, 12));
  QFile d(tree.path() + "/d.ppm");
  QVERIFY(d.open(QIODevice::ReadOnly));
  QCOMPARE(d.readAll(), inputD);
  QVERIFY(!page->ShowFailuresButton->isHidden());
  page->ShowFailuresButton->click();
  // The failures are listed in run order: b.pgm from the PGM row, then d.ppm from the PPM row.
  const QStringList lines = f.ConverterFailuresMemo->toPlainText().split('\n');
  QCOMPARE(lines.size(), 2);
  QVERIFY2(lines[0].startsWith(tree.path() + "/b.pgm: not a valid Netpbm file"), qPrintable(lines[0]));
  QVERIFY2(lines[1].startsWith(tree.path() + "/d.ppm: the output would replace the input file"), qPrintable(lines[1]));
  QVERIFY(page->ConverterStatusLabel->toolTip().contains("b.pgm"));
}

// The WSQ dialog shows once per run; its values reach every file although
// each WSQ input sets the library's ppi and comment when it is opened.
void TestViewerConverter::wsqDialogOncePerRunValuesOnEveryFile() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  TConverterPage* page = f.ConverterPage;
  QTemporaryDir tree;
  // These values are stored in both input files. Opening an input puts 300 and "from the source"
  // back into the library, so an output written without restoring the dialog's values would carry
  // them.
  set_wsq_ppi(300);
  set_wsq_comment("from the source");
  QVERIFY(QDir().mkpath(tree.path() + "/in"));
  for (const char* name : {"a.wsq", "b.wsq"})
    QVERIFY(quorvel::save_image(tree.path() + "/in/" + name, kSaveWsq, GrayImage(64, 48)).ok);
  page->InputDirectoryNameEdit->setText(tree.path() + "/in");
  page->OutputDirectoryNameEdit->setText(tree.path() + "/out");
  CheckOnly(page, 1);
  page->OutputFileTypeComboBox->setCurrentIndex(0);
  // The fixture calls this when the dialog comes up, in place of a user typing. The run must hold
  // on to these two values for the second file, which gets no dialog of its own.
  fx.log.wsqAnswer = [](TWSQpropertiesForm* form) {
    form->ppiEdit->setText("600");
    form->comment_textEdit->setText("batch run");
  };
  page->StartBatchConversionButton->click();
  QCOMPARE(fx.log.wsqShown.size(), 1);
  QCOMPARE(page->StatusText(), QStringLiteral("Conversion completed.\nNumber of converted files: 2"));
  for (const char* name : {"a.wsq", "b.wsq"}) {
    // Loading sets the library's ppi from the file. Resetting it to 1 first proves that the 600
    // below was read from this file and not left over from the run or the previous file.
    set_wsq_ppi(1);
    const quorvel::LoadedImage back = quorvel::load_image(tree.path() + "/out/" + name);
    QVERIFY(back.ok());
    QCOMPARE(get_wsq_ppi(), 600);
    QCOMPARE(QString::fromUtf8(get_wsq_comment()), QStringLiteral("batch run"));
  }
}

void TestViewerConverter::settingsReadAndWritten() {
  // With false the fixture does not make the form yet, so the settings file can be written before
  // Create() reads it.
  FormFixture fx({}, false);
  // The folder holds a backslash and a comma, characters that INI readers such as QSettings treat
  // specially; it must come back as written. output_directory is absent and must read as empty.
  fx.writeSettings("[Converter]\r\ninclude_subdirectories=1\r\ninput_directory=C:\\scans, new\r\n");
  fx.Create();
  TConverterPage* page = fx.form->ConverterPage;
  QVERIFY(page->IncludeSubdirectoriesCheckBox->isChecked());
  QCOMPARE(page->InputDirectoryNameEdit->text(), QStringLiteral("C:\\scans, new"));
  QCOMPARE(page->OutputDirectoryNameEdit->text(), QString());
  const QByteArray before = fx.readSettings();
  fx.form->close();
  QCOMPARE(fx.readSettings(), before);  // nothing changed, nothing written
  // The page pointer above was taken from the first form, so from here on the page is fetched
  // again through fx.form.
  fx.Create();
  fx.form->ConverterPage->OutputDirectoryNameEdit->setText("/out/");
  fx.form->ConverterPage->IncludeSubdirectoriesCheckBox->setChecked(false);
  fx.form->close();
  const QByteArray after = fx.readSettings();
  // The input folder was not touched in this session, yet it must survive the rewrite with its
  // comma and backslash. Searching for each entry leaves the order of the keys open.
  QVERIFY2(after.contains("include_subdirectories=0") && after.contains("output_directory=/out/") &&
               after.contains("input_directory=C:\\scans, new"),
           after.constData());
}

// The Q_OBJECT class is declared in a .cpp file, so the code moc generates for it is included
// below; without that include the program would not link.
QTEST_MAIN(TestViewerConverter)
#include "test_viewer_converter.moc"
