// Start-up and the settings file: what is read at start, what is written at
// close, and the window's first state.
#include <QAction>
#include <QFrame>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QSlider>
#include <QTabWidget>
#include <QToolButton>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSslConfiguration>

#include "app/http_client.h"
#include "app/settings_file.h"
#include "dispatch/format_lists.h"
#include "imaging/imaging.h"
#include "viewer_test_support.h"

// Starts the main form on a prepared settings file, acts on it, closes it and compares the file
// that is left, byte for byte. The form takes in its settings inside Create(), so tests that need
// a certain file pass false to FormFixture, write the file and only then call Create(). Each _data
// method supplies the rows for the test of the same name, which runs once per row with a new
// fixture. Other tests check the window's first state, the outgoing HTTP request, the place of a
// message box and the pixel limit, which lives in the imaging library and so outlasts a form.
class TestViewerSettings : public QObject {
  Q_OBJECT

 private slots:
  void readAtStart_data();
  void readAtStart();
  void firstStart();
  void writtenAtClose_data();
  void writtenAtClose();
  void everyClosePathWrites_data();
  void everyClosePathWrites();
  void noFolderNoFile();
  void viewerComfortsKept();
  void httpRequestIsSafe();
  void messageDlgExCentredOverWindow();
  void maxPixelsSetting_data();
  void maxPixelsSetting();
};

void TestViewerSettings::readAtStart_data() {
  QTest::addColumn<QByteArray>("ini");
  QTest::addColumn<bool>("toolbar");
  QTest::addColumn<bool>("menuTab");
  // An empty ini means that no file is written at all, since readAtStart skips writeSettings for
  // it.
  QTest::newRow("no file") << QByteArray() << false << false;
  QTest::newRow("toolbar 1") << QByteArray("[Show]\nshow_zoom_toolbar=1\n") << true << false;
  // Only a first character "1" is true.
  QTest::newRow("toolbar true") << QByteArray("[Show]\nshow_zoom_toolbar=true\n") << false << false;
  QTest::newRow("toolbar 10") << QByteArray("[Show]\nshow_zoom_toolbar=10\n") << true << false;
  QTest::newRow("toolbar empty") << QByteArray("[Show]\nshow_zoom_toolbar=\n") << false << false;
  // The carriage return also follows the section name, so "[Show]\r" must still be recognised as
  // the Show section.
  QTest::newRow("CRLF file") << QByteArray("[Show]\r\nshow_zoom_toolbar=1\r\n") << true << false;
  QTest::newRow("debug in Converter") << QByteArray("[Converter]\ndebug_Quorvel=1\n") << false << true;
  // The key counts only in its own section; the same line under Show changes nothing.
  QTest::newRow("debug in Show") << QByteArray("[Show]\ndebug_Quorvel=1\n") << false << false;
  QTest::newRow("debug 0") << QByteArray("[Converter]\ndebug_Quorvel=0\n") << false << false;
}

void TestViewerSettings::readAtStart() {
  QFETCH(QByteArray, ini);
  QFETCH(bool, toolbar);
  QFETCH(bool, menuTab);
  FormFixture fx({}, false);
  if (!ini.isEmpty()) fx.writeSettings(ini);
  fx.Create();
  TQuorvelMainForm& f = *fx.form;
  // isHidden() reports the panel's own hidden flag, so the check does not depend on the parent
  // window being on screen, as isVisible() would.
  QCOMPARE(!f.ZoomPanel->isHidden(), toolbar);
  QCOMPARE(f.MenuZoomToolbar->isChecked(), toolbar);
  QCOMPARE(f.QuorvelPageControl->isTabVisible(f.QuorvelPageControl->indexOf(f.TabSheetMenu)), menuTab);
  // One debug key drives both the Menu tab and DebugMode, so a single column serves both checks.
  QCOMPARE(f.DebugMode, menuTab);
}

void TestViewerSettings::firstStart() {
  FormFixture fx;
  TQuorvelMainForm& f = *fx.form;
  QCOMPARE(f.windowTitle(), QStringLiteral("Brantel Quorvel"));
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);
  for (QWidget* hidden : {f.TabSheetConverter, f.TabSheetNISTType8Data, f.TabSheetAbout})
    QVERIFY(!f.QuorvelPageControl->isTabVisible(f.QuorvelPageControl->indexOf(hidden)));
  // A hidden page cannot become the active one.
  f.QuorvelPageControl->setCurrentWidget(f.TabSheetAbout);
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetImage);
  QVERIFY(f.Settings.input_directory.isEmpty());
  QVERIFY(f.Settings.output_directory.isEmpty());
  QVERIFY(!f.Settings.include_subdirectories);
  QCOMPARE(f.SettingsFileName, fx.settingsPath());
  QCOMPARE(f.ZoomFactor, 1.3);
  QCOMPARE(f.ZoomTrackBar->value(), 3);
  QCOMPARE(f.ViewWidth, 0);
  QVERIFY(!f.ZoomSettingsExpanded());
  QCOMPARE(f.ZoomPanel->height(), 120);
  QCOMPARE(f.MoreLessCornerButton->text(), QStringLiteral("More"));
  // The Converter page's rows and items come from the one format table.
  QCOMPARE(quorvel::image_format_extension_entries().size(), 20);
  // Both sizes are pinned: adding or removing a format fails this test until the numbers here are
  // changed too.
  QCOMPARE(quorvel::output_kind_extensions().size(), 14);
}

void TestViewerSettings::writtenAtClose_data() {
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<int>("toggles");
  QTest::addColumn<QByteArray>("after");
  // Must match what readSettings() returns for a missing file, which keeps that case apart from a
  // file that exists but is empty.
  const QByteArray none("<no file>");
  QTest::newRow("nothing changed, no file") << QByteArray() << 0 << none;
  // Two triggers bring the action back to its start state and no file may appear, so the final
  // value decides, not the fact that something was clicked.
  QTest::newRow("toggled and back") << QByteArray() << 2 << none;
  QTest::newRow("toggled on") << QByteArray() << 1 << QByteArray("[Show]\nshow_zoom_toolbar=1\n");
  // Switching off writes 0; the key is not removed.
  QTest::newRow("toggled off") << QByteArray("[Show]\nshow_zoom_toolbar=1\n") << 1
                               << QByteArray("[Show]\nshow_zoom_toolbar=0\n");
  // "true" reads as false and is left alone when nothing changes.
  QTest::newRow("true kept") << QByteArray("[Show]\nshow_zoom_toolbar=true\n") << 0
                             << QByteArray("[Show]\nshow_zoom_toolbar=true\n");
  // Text values with commas and backslashes survive unchanged; the debug key is never touched.
  const QByteArray converter("[Converter]\ndebug_Quorvel=1\ninput_directory=/data/a,b\\c\noutput_directory=/out\n");
  // The old text already ends in a line break, so the extra one makes the blank line that
  // separates the appended section.
  QTest::newRow("other values kept") << converter << 1 << converter + "\n[Show]\nshow_zoom_toolbar=1\n";
  // The new key goes after the last entry of its section, ahead of the blank line, and not at the
  // end of the file.
  QTest::newRow("key added to its section")
      << QByteArray("[Show]\nother=x\n\n[Converter]\n") << 1
      << QByteArray("[Show]\nother=x\nshow_zoom_toolbar=1\n\n[Converter]\n");
}

void TestViewerSettings::writtenAtClose() {
  QFETCH(QByteArray, before);
  QFETCH(int, toggles);
  QFETCH(QByteArray, after);
  FormFixture fx({}, false);
  if (!before.isEmpty()) fx.writeSettings(before);
  fx.Create();
  for (int i = 0; i < toggles; ++i) fx.form->MenuZoomToolbar->trigger();
  fx.form->close();
  QCOMPARE(fx.readSettings(), after);
  // A fresh start reads back what the last run left.
  FormFixture again({}, false);
  // The expected flag comes from the file text: "=1" gives true, while "=true", "=0" and the
  // no-file marker all give false.
  QCOMPARE(ReadQuorvelSettings(fx.settingsPath()).show_zoom_toolbar, after.contains("show_zoom_toolbar=1"));
}

void TestViewerSettings::everyClosePathWrites_data() {
  QTest::addColumn<QString>("path");
  QTest::newRow("File > Exit") << "exit";
  QTest::newRow("Escape on the Image page") << "escape";
  QTest::newRow("Escape on the Menu page") << "escape-menu";
  QTest::newRow("close control") << "close";
}

void TestViewerSettings::everyClosePathWrites() {
  QFETCH(QString, path);
  FormFixture fx({}, false);
  // The debug key makes the Menu tab visible. Without it the "escape-menu" row could not switch to
  // that page, as a hidden page cannot become current.
  fx.writeSettings("[Converter]\ndebug_Quorvel=1\n");
  fx.Create();
  fx.showAndWait();
  // Gives the close something to write; with unchanged settings the file would stay as it was and
  // the paths could not be told apart from one that skips writing.
  fx.form->MenuZoomToolbar->trigger();
  if (path == "exit") {
    fx.form->MenuExit->trigger();
  } else if (path == "escape" || path == "escape-menu") {
    if (path == "escape-menu") fx.form->QuorvelPageControl->setCurrentWidget(fx.form->TabSheetMenu);
    // windowHandle() is null until the native window exists, which is why the form is shown first.
    QTest::keyClick(fx.form->windowHandle(), Qt::Key_Escape);
  } else {
    fx.form->close();
  }
  QVERIFY(!fx.form->isVisible());
  QCOMPARE(fx.readSettings(), QByteArray("[Converter]\ndebug_Quorvel=1\n\n[Show]\nshow_zoom_toolbar=1\n"));
}

void TestViewerSettings::viewerComfortsKept() {
  FormFixture fx({}, false);
  fx.writeSettings("[Show]\nfit_large_images=1\n\n[Recent]\nfile1=/a/x.png\nfile2=\nfile3=/b/y.wsq\nfile4=/a/x.png\n");
  fx.Create();
  QVERIFY(fx.form->MenuFitLargeImages->isChecked());
  // The empty file2 is skipped and file4, a repeat of file1, is dropped, leaving two paths in file
  // order.
  QCOMPARE(fx.form->RecentFiles.Paths(), (QStringList{"/a/x.png", "/b/y.wsq"}));
  const QString opened = WriteImage(fx.dataHome.path(), "z.png", GrayImage(10, 10), "png");
  fx.log.openAnswers = {opened};
  fx.form->OpenButtonClick();
  fx.form->close();
  // The opened file moves to the front and the others shift down by one. Three paths remain, so
  // the existing file4 line is kept with an empty value.
  QCOMPARE(fx.readSettings(), "[Show]\nfit_large_images=1\n\n[Recent]\nfile1=" + opened.toUtf8() +
                                  "\nfile2=/a/x.png\nfile3=/b/y.wsq\nfile4=\n");
  FormFixture again({}, false);
  const QuorvelSettings read = ReadQuorvelSettings(fx.settingsPath());
  QCOMPARE(read.recent_files, (QStringList{opened, "/a/x.png", "/b/y.wsq"}));
  QVERIFY(read.fit_large_images);
}

void TestViewerSettings::noFolderNoFile() {
  // The data home is a plain file, so the settings folder cannot be made.
  QTemporaryDir dir;
  const QString blocker = dir.path() + "/not-a-folder";
  QFile f(blocker);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.close();
  FormFixture fx({}, false);
  // Set after the fixture is built and before Create(), so the form works out its settings path
  // from this value. A folder cannot be made below a plain file even by root, so the failure does
  // not depend on permissions.
  qputenv("XDG_DATA_HOME", blocker.toUtf8());
  fx.Create();
  QVERIFY(fx.form->SettingsFileName.isEmpty());
  QVERIFY(!fx.form->MenuZoomToolbar->isChecked());
  // A changed value gives close a reason to write, so this covers closing with no file name to
  // write to.
  fx.form->MenuZoomToolbar->trigger();
  fx.form->close();
  QVERIFY(QFileInfo(blocker).isFile());
  QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"not-a-folder"});
}

void TestViewerSettings::httpRequestIsSafe() {
  FormFixture fx;
  QVERIFY(fx.form->HttpClient);
  QCOMPARE(fx.form->HttpClient->transferTimeout(), 5000);
  // This policy follows redirects but refuses one that leads from https to http.
  QCOMPARE(fx.form->HttpClient->redirectPolicy(), QNetworkRequest::NoLessSafeRedirectPolicy);
  qputenv("QUORVEL_HTTP_TOKEN", "abc123");
  const QNetworkRequest r = MakeHttpRequest(QUrl("https://example.invalid/version.xml"), HttpAccessToken());
  qunsetenv("QUORVEL_HTTP_TOKEN");
  // With the variable unset the function returns its built-in value. The request r was built
  // earlier and keeps the token from the environment, which the header check below relies on.
  QCOMPARE(HttpAccessToken(), QStringLiteral("pqzrwux"));
  QCOMPARE(r.transferTimeout(), 5000);
  // What actually goes out: the same request to a loopback server that
  // records the request head it receives.
  QTcpServer server;
  QVERIFY(server.listen(QHostAddress::LocalHost));
  QByteArray head;
  connect(&server, &QTcpServer::newConnection, &server, [&] {
    QTcpSocket* socket = server.nextPendingConnection();
    // The head may arrive in several pieces, so bytes are collected and the reply is sent only
    // once the blank line that ends the head is there.
    connect(socket, &QTcpSocket::readyRead, socket, [&head, socket] {
      head += socket->readAll();
      if (head.contains("\r\n\r\n"))
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
  });
  // The copy keeps the headers and changes only the address. It goes over plain http, so the TLS
  // settings are checked on r itself further down.
  QNetworkRequest local = r;
  local.setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/version.xml").arg(server.serverPort())));
  QNetworkReply* reply = fx.form->HttpClient->get(local);
  // Waiting here runs the event loop, which also drives the server's handlers in this same thread.
  QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 5000);
  QCOMPARE(reply->error(), QNetworkReply::NoError);
  reply->deleteLater();
  QList<QByteArray> lines = head.split('\n');
  // Splitting at "\n" leaves a "\r" on each line, which would defeat the whole-line comparisons
  // below.
  for (QByteArray& line : lines) line = line.trimmed();
  QCOMPARE(lines.value(0), QByteArray("GET /version.xml HTTP/1.1"));
  for (const char* expected : {"Authorization: token abc123",
                               "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1",
                               "Accept: application/octet-stream"})
    QVERIFY2(lines.contains(QByteArray(expected)), head.constData());
#if QT_CONFIG(ssl)
  QCOMPARE(r.sslConfiguration().protocol(), QSsl::TlsV1_2OrLater);
  QCOMPARE(r.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
#endif
}

void TestViewerSettings::messageDlgExCentredOverWindow() {
  FormFixture fx({}, false);
  TQuorvelMainForm form({});  // the real message boxes
  form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&form));
  form.move(37, 21);  // not centred on the screen
  QRect boxGeometry;
  bool topmost = false;
  QString text;
  // Must be queued before MessageDlgEx, which blocks until the box is answered. The timer fires
  // inside the box's own event loop, copies what the checks need and clicks No so that the call
  // returns.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    boxGeometry = box->frameGeometry();
    topmost = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    text = box->text();
    box->button(QMessageBox::No)->click();
  });
  const auto result = form.MessageDlgEx("Line one\r\nline two", TMsgDlgType::Confirmation,
                                        QMessageBox::Yes | QMessageBox::No, &form);
  QCOMPARE(result, QMessageBox::No);
  QVERIFY(topmost);
  // The CRLF in the message is turned into a single line feed.
  QCOMPARE(text, QStringLiteral("Line one\nline two"));
  const QRect p = form.frameGeometry();
  // The division drops any half pixel: with a left edge of 37, a window 800 wide and a box 301
  // wide, the box starts at 37 + 499 / 2 = 286.
  QCOMPARE(boxGeometry.topLeft(), QPoint(p.left() + (p.width() - boxGeometry.width()) / 2,
                                         p.top() + (p.height() - boxGeometry.height()) / 2));
}

// The hand-edited pixel limit reaches the library at start; anything that is
// not a positive whole number keeps the default.
void TestViewerSettings::maxPixelsSetting_data() {
  QTest::addColumn<QByteArray>("ini");
  QTest::addColumn<qint64>("limit");
  QTest::newRow("missing") << QByteArray("[Show]\nshow_zoom_toolbar=0\n") << qint64(64000000);
  QTest::newRow("set") << QByteArray("[Show]\nmax_pixels=1000\n") << qint64(1000);
  QTest::newRow("spaces") << QByteArray("[Show]\nmax_pixels= 250000000 \n") << qint64(250000000);
  // Too large a number is cut to the ceiling, 268435456, and does not fall back to the default. It
  // also exceeds 32 bits, so it must be parsed in a wider type.
  QTest::newRow("above the ceiling") << QByteArray("[Show]\nmax_pixels=99999999999\n") << (qint64(1) << 28);
  QTest::newRow("text") << QByteArray("[Show]\nmax_pixels=lots\n") << qint64(64000000);
  QTest::newRow("negative") << QByteArray("[Show]\nmax_pixels=-5\n") << qint64(64000000);
  QTest::newRow("other section") << QByteArray("[Converter]\nmax_pixels=1000\n") << qint64(64000000);
}

void TestViewerSettings::maxPixelsSetting() {
  QFETCH(QByteArray, ini);
  QFETCH(qint64, limit);
  // The "missing" row expects the default, so start-up has to set the limit even when the file has
  // no such key.
  set_max_image_pixels(12345);  // a value from an earlier window must not linger
  FormFixture fx({}, false);
  fx.writeSettings(ini);
  fx.Create();
  QCOMPARE(get_max_image_pixels(), limit);
  // The limit is shared by the whole process, so the row's value is not left behind for later
  // tests.
  set_max_image_pixels(0);
}

// Creates the QApplication that widgets need and runs the slots. The moc include follows because
// the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestViewerSettings)
#include "test_viewer_settings.moc"
