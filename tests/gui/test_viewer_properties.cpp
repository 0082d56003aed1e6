// File > Properties: the header values of the file shown, as copyable text.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include "app/properties_form.h"
#include "dispatch/image_dispatch.h"
#include "imaging/imaging.h"
#include "viewer_test_support.h"

class TestViewerProperties : public QObject {
  Q_OBJECT

 private slots:
  void wsqDetailsShownAndCopied();
  void disabledWithoutAFile();
};

// A WSQ written at 1000 ppi with a comment that holds '%' signs.
void TestViewerProperties::wsqDetailsShownAndCopied() {
  FormFixture f;
  QTemporaryDir dir;
  set_wsq_ppi(1000);
  set_wsq_comment("lot 7%1 (50%2 gain)");
  const QString path = dir.path() + "/scan.wsq";
  QVERIFY(quorvel::save_image(path, 1, GrayImage(120, 90).convertToFormat(QImage::Format_RGB888)).ok);
  set_wsq_ppi(500);
  set_wsq_comment(nullptr);
  f.showAndWait();
  f.form->OpenFile(path);
  QVERIFY(f.form->ImageShown());

  emit f.form->MenuFile->aboutToShow();
  QVERIFY(f.form->MenuProperties->isEnabled());

  // The dialog is modal: read and close it from inside its own event loop.
  QString shown;
  QTimer poll;
  connect(&poll, &QTimer::timeout, [&] {
    TPropertiesForm* dialog = f.form->PropertiesForm;
    if (!dialog || !dialog->isVisible()) return;
    poll.stop();
    shown = dialog->Text();
    dialog->findChild<QPushButton*>("CopyAllButton")->click();
    dialog->reject();
  });
  poll.start(10);
  f.form->MenuProperties->trigger();
  QVERIFY(!poll.isActive());
  for (const char* line : {"format: WSQ\n", "width: 120\n", "height: 90\n", "ppi: 1000\n",
                           "comment 2: lot 7%1 (50%2 gain)\n", "  PPI = 1000\n", "frame encoder: 2\n",
                           "filter taps: lowpass 7, highpass 9\n", "blocks: 3\n"})
    QVERIFY2(shown.contains(QString::fromLatin1(line)), qPrintable(QString(line) + " in:\n" + shown));
  QCOMPARE(QApplication::clipboard()->text(), shown);
}

// A pasted picture or an empty window has no file to describe.
void TestViewerProperties::disabledWithoutAFile() {
  FormFixture f;
  f.showAndWait();
  emit f.form->MenuFile->aboutToShow();
  QVERIFY(!f.form->MenuProperties->isEnabled());
}

QTEST_MAIN(TestViewerProperties)
#include "test_viewer_properties.moc"
