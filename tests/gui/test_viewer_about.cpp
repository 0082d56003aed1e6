// The About page, the keyboard help and the update check. The update check
// runs against loopback servers started here (plain HTTP and HTTPS with a
// certificate that only this test trusts).
#include <QAction>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "app/about_info.h"
#include "app/update_check.h"
#include "app/developer_page.h"
#include "app/about_page.h"
#include "viewer_test_support.h"

namespace {

// Checks the viewer's About page, keyboard help and update check, from the text functions beneath
// them up to the whole main form. The text functions run from data tables, where each row carries
// its input and the exact result expected. The update tests start a LoopbackServer, fill its table
// of routes, write its address into the settings of a FormFixture and start the menu command. They
// then run the event loop until the fixture's log holds a message or a dialog. The log shows what
// the user would have seen, and the server's recorded request heads show what went over the wire.
// initTestCase must run first, because it sets the token and the trusted certificate that the
// later tests rely on.
const QString kLatest = QStringLiteral("You have the latest version of \"Quorvel\".");
// One text stands for each failure tested here: bad status, bad document, oversized body,
// time-out, refused connection and refused redirect.
const QString kUpdateError = QStringLiteral("Error: unable to get latest version information from server.");
const QString kToken = QStringLiteral("loopback-secret-7731");
// Ends in a slash because the file names are appended to it directly.
const QString kTls = QStringLiteral(QUORVEL_TEST_DATA_DIR "/tls/");

// The expected dialog is compared whole, so the CR LF between its two sentences must match as
// well.
QString NewerText(const QString& v) {
  return QStringLiteral("Newer version ") + v + QStringLiteral(" is available for download\r\nPress OK to download the installer");
}

// The version goes in unescaped and untrimmed, so a caller can pass " 4.0 " to see the blanks
// removed by the parser. It sits as a direct child of the root, the only place where the parser
// accepts it.
QByteArray VersionDocument(const QString& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel>\n  <product>Quorvel</product>\n  <version>" +
         version.toUtf8() + "</version>\n</quorvel>\n";
}

// A small HTTP/1.1 server on 127.0.0.1 answering each path from a table.
class LoopbackServer : public QObject {
 public:
  // Describes one canned reply. The defaults give status 200 with an empty body and a declared
  // length, and the static functions below change only what their case needs.
  struct Route {
    int status = 200;
    QByteArray body;
    // When empty, no Location header is sent.
    QByteArray location;        // a redirect's target
    bool silent = false;        // accepts the request and never answers
    // The headers still go out at once; only the body is slowed down.
    bool trickle = false;       // one byte every 200 ms
    bool declareLength = true;  // else the body ends when the connection closes

    static Route Answer(int status, const QByteArray& body) {
      Route r;
      r.status = status;
      r.body = body;
      return r;
    }
    static Route Redirect(int status, const QString& to) {
      Route r = Answer(status, {});
      r.location = to.toUtf8();
      return r;
    }
    static Route Silent() {
      Route r;
      r.silent = true;
      return r;
    }
    static Route Trickle(const QByteArray& body) {
      Route r = Answer(200, body);
      r.trickle = true;
      return r;
    }
    static Route Undeclared(const QByteArray& body) {
      Route r = Answer(200, body);
      r.declareLength = false;
      return r;
    }
  };

  // Port 0 lets the system pick a free port, so Url gives a usable address only after
  // construction. A failed listen is merely logged, and the test then fails later when its
  // requests get no answer.
  explicit LoopbackServer(bool tls) {
    if (tls) {
      // QSslServer derives from QTcpServer and hands out a connection only once its TLS handshake
      // is done, so Serve and Respond need no TLS code of their own.
      auto* s = new QSslServer(this);
      QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
      // value(0) yields a null certificate when the file holds none, where indexing an empty list
      // would be an error.
      conf.setLocalCertificate(QSslCertificate::fromPath(kTls + "loopback_cert.pem").value(0));
      QFile key(kTls + "loopback_key.pem");
      if (key.open(QIODevice::ReadOnly)) conf.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
      // The server asks the client for no certificate. The client's check of the server is a
      // separate setting and stays on.
      conf.setPeerVerifyMode(QSslSocket::VerifyNone);
      s->setSslConfiguration(conf);
      server_ = s;
    } else {
      server_ = new QTcpServer(this);
    }
    // The signal comes when a connection is ready to be taken, which for TLS means after the
    // handshake. The loop drains the queue in case several are waiting.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) Serve(socket);
    });
    if (!server_->listen(QHostAddress::LocalHost, 0)) qWarning("loopback server: %s", qPrintable(server_->errorString()));
    scheme_ = tls ? "https" : "http";
  }

  QString Url(const QString& path) const {
    return QStringLiteral("%1://127.0.0.1:%2%3").arg(scheme_).arg(server_->serverPort()).arg(path);
  }

  // Looked up when a request arrives, not when the server starts, so a test can add routes that
  // contain this server's own Url.
  QMap<QByteArray, Route> routes;
  // Tests use the length of this list as the number of requests made, and read the headers to see
  // who was sent the token.
  QList<QByteArray> heads;  // request line and headers of every request received

 private:
  // Reads requests from one connection. The buffer is shared with the lambda and lives as long as
  // the connection to readyRead, and the socket deletes itself after it disconnects.
  void Serve(QTcpSocket* socket) {
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
      *buffer += socket->readAll();
      // A head may arrive in several pieces, so nothing happens until the blank line that ends it
      // is there. The part kept stops before that blank line, so the last header has no CR LF
      // after it; the tests therefore look for the CR LF in front of a header.
      const qsizetype end = buffer->indexOf("\r\n\r\n");
      if (end < 0) return;
      const QByteArray head = buffer->left(end);
      buffer->clear();
      heads << head;
      // "GET /version.xml HTTP/1.1" split at blanks has the path at index 1. A line without blanks
      // gives an empty path and so the 404 answer, unless a route has an empty path.
      const QByteArray path = head.split(' ').value(1);
      Respond(socket, routes.value(path, Route::Answer(404, "<html>Not Found</html>")));
    });
  }

  // Writes one reply as the route describes it. Apart from the silent and trickled cases, the
  // server closes the connection after the body, as the Connection header announces.
  static void Respond(QTcpSocket* socket, const Route& r) {
    // The connection stays open with no byte sent, so only the client can end the wait.
    if (r.silent) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + " Status\r\nContent-Type: text/xml\r\n";
    if (!r.location.isEmpty()) head += "Location: " + r.location + "\r\n";
    // Without this header the client learns the size only by reading until the connection closes,
    // which is how the cap on undeclared bodies gets exercised.
    if (r.declareLength) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    if (!r.trickle) {
      socket->write(r.body);
      // disconnectFromHost waits for the written data to go out before it closes, so the body is
      // not cut off.
      socket->disconnectFromHost();
      return;
    }
    // The timer is a child of the socket, so it stops and is freed when the client hangs up and
    // the socket is deleted.
    auto* timer = new QTimer(socket);
    auto sent = std::make_shared<qsizetype>(0);
    // The body is captured by value because the route is a temporary in Serve and is gone before
    // the first tick. The position is shared through a pointer because it must survive from one
    // tick to the next.
    QObject::connect(timer, &QTimer::timeout, socket, [socket, body = r.body, sent] {
      if (*sent < body.size()) socket->write(body.mid((*sent)++, 1));
    });
    timer->start(200);
  }

  // Holds either kind of server through the common base class; as a child of this object it is
  // freed with it.
  QTcpServer* server_ = nullptr;
  QString scheme_;
};

// A form reading its update addresses from the settings file.
std::unique_ptr<FormFixture> FormWithVersionAddress(const QString& versionUrl, const QString& downloadUrl) {
  // The settings are written before Create, so both addresses are in place however early the form
  // reads them.
  auto fx = std::make_unique<FormFixture>(QStringList{}, false);
  fx->writeSettings("[Update]\nversion_document_address=" + versionUrl.toUtf8() +
                    "\ndownload_page_address=" + downloadUrl.toUtf8() + "\n");
  fx->Create();
  return fx;
}

// The condition the update tests wait for. Failures arrive in messages, while "latest version" and
// "newer version" arrive in dialogs, so both lists have to be watched.
bool Answered(const PromptLog& log) { return !log.messages.isEmpty() || !log.dialogs.isEmpty(); }

// Returns the program's standard output without its final newline, or an empty string if the
// program cannot be started.
QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished();
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

// Lets a Route be a column of a test table. The macro has to stand outside the unnamed namespace,
// since it specialises a Qt template.
Q_DECLARE_METATYPE(LoopbackServer::Route)

class TestViewerAbout : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls this slot once before the others. A slot whose name ends in _data is not a test
  // itself: it fills the table for the slot of the same name, which then runs once for each row.
  void initTestCase();
  void versionCompare_data();
  void versionCompare();
  void newerVersion_data();
  void newerVersion();
  void versionDocument_data();
  void versionDocument();
  void memoryLine_data();
  void memoryLine();
  void windowsNames_data();
  void windowsNames();
  void linuxLine_data();
  void linuxLine();
  void compiledForLine();
  void aboutPage();
  void helpText();
  void updateCheck_data();
  void updateCheck();
  void updateCheckTimeLimits();
  void updateCheckHttps();
  void tokenStaysWithItsOrigin();
};

// Prepares state shared by the whole process. The C locale keeps default number formatting
// independent of the machine, and the token is set before any form exists.
void TestViewerAbout::initTestCase() {
  QLocale::setDefault(QLocale::c());
  qputenv("QUORVEL_HTTP_TOKEN", kToken.toUtf8());
  // The HTTPS server's certificate is trusted by this process only.
  QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
  const QList<QSslCertificate> ours = QSslCertificate::fromPath(kTls + "loopback_cert.pem");
  // Fails here with a clear cause if the certificate file is missing, rather than later as an
  // unexplained HTTPS error.
  QCOMPARE(ours.size(), 1);
  conf.addCaCertificates(ours);
  // Connections made from now on start from this default, so the update check needs no special
  // setting to accept the test server.
  QSslConfiguration::setDefaultConfiguration(conf);
}

void TestViewerAbout::versionCompare_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<int>("result");
  // Parts compare as numbers, not as text.
  QTest::newRow("2.1.3 < 2.1.10") << "2.1.3" << "2.1.10" << -1;
  QTest::newRow("2.1.10 > 2.1.3") << "2.1.10" << "2.1.3" << 1;
  QTest::newRow("2.2 > 2.1.9") << "2.2" << "2.1.9" << 1;
  QTest::newRow("2.1.9 < 2.2") << "2.1.9" << "2.2" << -1;
  // A leading zero does not mean octal: 010 is ten here, not eight.
  QTest::newRow("010 = 10") << "010" << "10" << 0;
  // Missing parts count as 0.
  QTest::newRow("2.1 = 2.1.0") << "2.1" << "2.1.0" << 0;
  QTest::newRow("2.1.0 = 2.1") << "2.1.0" << "2.1" << 0;
  QTest::newRow("2.1 < 2.1.1") << "2.1" << "2.1.1" << -1;
  // A part that is not a number counts as 0.
  QTest::newRow("2.x = 2.0") << "2.x" << "2.0" << 0;
  // The part "1b" is not a number, so the left side reads as 2.0.5, which is below 2.1.5.
  QTest::newRow("2.1b < 2.1") << "2.1b.5" << "2.1.5" << -1;
  // Nothing between two dots is still a part and counts as 0, giving 2.0.1.
  QTest::newRow("empty part") << "2..1" << "2.0.1" << 0;
  // Quoted parts are taken whole.
  QTest::newRow("\"7\" = 7.0") << "\"7\"" << "7.0" << 0;
  QTest::newRow("\"7\".\"2\" > 7.1") << "\"7\".\"2\"" << "7.1" << 1;
  // The quotes keep the dot inside the part, and "7.2" as one part is not a whole number, so it
  // counts as 0 and loses to 0.2. Split at the dot it would be 7.2 and win.
  QTest::newRow("\"7.2\" is one part") << "\"7.2\"" << "0.2" << -1;
  // Blanks and control characters separate too.
  QTest::newRow("2 1 = 2.1") << "2 1" << "2.1" << 0;
  // Blanks around a dot belong to that one separator; they do not add empty parts.
  QTest::newRow("2 . 1 = 2.1") << " 2 . 1 " << "2.1" << 0;
  QTest::newRow("tab and newline") << "3\t4\n5" << "3.4.5" << 0;
  QTest::newRow("both empty") << "" << "" << 0;
}

void TestViewerAbout::versionCompare() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(int, result);
  // The result must be exactly -1, 0 or 1, not just any value of the right sign.
  QCOMPARE(VersionCompare(a, b), result);
}

void TestViewerAbout::newerVersion_data() {
  QTest::addColumn<QString>("current");
  QTest::addColumn<QString>("latest");
  QTest::addColumn<bool>("newer");
  QTest::newRow("same") << "1.0.0" << "1.0.0" << false;
  // The first differing part decides: 0 is below 1, whatever the 12 at the end.
  QTest::newRow("server older") << "1.0.0" << "0.9.12" << false;
  QTest::newRow("server newer") << "1.0.0" << "1.0.1" << true;
  // A version without '.' gets one: 7 equals 7.0.
  QTest::newRow("7 vs 7.0") << "7" << "7.0" << false;
  QTest::newRow("7 vs 8") << "7" << "8" << true;
}

void TestViewerAbout::newerVersion() {
  QFETCH(QString, current);
  QFETCH(QString, latest);
  QFETCH(bool, newer);
  QCOMPARE(NewerVersionAvailable(current, latest), newer);
}

void TestViewerAbout::versionDocument_data() {
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QString>("version");  // empty: no version
  QTest::newRow("plain") << QByteArray("<v><version>2.3.1</version></v>") << "2.3.1";
  QTest::newRow("declaration and blanks") << VersionDocument(" 4.0 ") << "4.0";
  QTest::newRow("CDATA") << QByteArray("<v><version><![CDATA[5.1]]></version></v>") << "5.1";
  // Later version elements are ignored, even when they are higher.
  QTest::newRow("first of two") << QByteArray("<v><version>1.1</version><version>9.9</version></v>") << "1.1";
  QTest::newRow("no version element") << QByteArray("<v><release>2.0</release></v>") << "";
  QTest::newRow("not a child of the root") << QByteArray("<v><info><version>2.0</version></info></v>") << "";
  QTest::newRow("empty version") << QByteArray("<v><version></version></v>") << "";
  // The text has to come first inside the element; text wrapped in a child element is not searched
  // for.
  QTest::newRow("element before the text") << QByteArray("<v><version><b>2.0</b></version></v>") << "";
  // The version element itself is complete here, but the document must be well formed to its end
  // before its version counts.
  QTest::newRow("unclosed root") << QByteArray("<v><version>2.0</version>") << "";
  QTest::newRow("mismatched tags") << QByteArray("<v><version>2.0</v></version>") << "";
  QTest::newRow("not XML") << QByteArray("{\"version\": \"2.0\"}") << "";
  QTest::newRow("empty body") << QByteArray() << "";
  // A version of 65 characters is refused even though the document around it is well formed.
  QTest::newRow("overlong version") << QByteArray("<v><version>" + QByteArray(65, '1') + "</version></v>") << "";
}

void TestViewerAbout::versionDocument() {
  QFETCH(QByteArray, body);
  QFETCH(QString, version);
  const std::optional<QString> parsed = ParseVersionDocument(body);
  // A missing version is turned into an empty string so that one column can hold both kinds of
  // result.
  QCOMPARE(parsed.value_or(QString()), version);
}

void TestViewerAbout::memoryLine_data() {
  QTest::addColumn<quint64>("bytes");
  QTest::addColumn<QString>("locale");
  QTest::addColumn<QString>("line");
  // Whole mebibytes, rounded down, grouped by the locale.
  QTest::newRow("1 MiB") << quint64{1} * 1048576 << "en_US" << "Available memory: 1 MiB";
  // 524288 bytes are half of 1048576, and rounding down gives 0 rather than 1.
  QTest::newRow("0.5 MiB") << quint64{524288} << "en_US" << "Available memory: 0 MiB";
  QTest::newRow("nothing") << quint64{0} << "en_US" << "Available memory: 0 MiB";
  QTest::newRow("16000 MiB") << quint64{16000} * 1048576 << "en_US" << "Available memory: 16,000 MiB";
  QTest::newRow("16000 MiB German") << quint64{16000} * 1048576 << "de_DE" << "Available memory: 16.000 MiB";
  // 2097151 bytes are one short of 2 MiB, so the line still says 1.
  QTest::newRow("just under 2 MiB") << quint64{2} * 1048576 - 1 << "en_US" << "Available memory: 1 MiB";
}

void TestViewerAbout::memoryLine() {
  QFETCH(quint64, bytes);
  QFETCH(QString, locale);
  QFETCH(QString, line);
  QCOMPARE(MemoryLineText(bytes, QLocale(locale)), line);

  // The parser is checked on a sample in the layout of /proc/meminfo, independent of the row's
  // data. The figure is in units of 1024 bytes: 8765432 becomes 8975802368, which no longer fits
  // in 32 bits.
  quint64 parsed = 0;
  QVERIFY(ParseMemAvailable("MemTotal:       16331712 kB\nMemFree:         1204100 kB\nMemAvailable:    8765432 kB\n",
                            &parsed));
  QCOMPARE(parsed, quint64{8765432} * 1024);
  // MemTotal must not stand in for a missing MemAvailable.
  QVERIFY(!ParseMemAvailable("MemTotal:       16331712 kB\n", &parsed));
}

void TestViewerAbout::windowsNames_data() {
  QTest::addColumn<int>("major");
  QTest::addColumn<int>("minor");
  QTest::addColumn<int>("build");
  QTest::addColumn<bool>("nt");
  QTest::addColumn<QString>("name");
  // NT 4 and Windows 95 are both version 4.0; only the nt flag tells them apart.
  QTest::newRow("NT 4") << 4 << 0 << 1381 << true << "Windows NT v.4";
  QTest::newRow("98") << 4 << 10 << 1998 << false << "Windows 98";
  QTest::newRow("ME") << 4 << 90 << 3000 << false << "Windows ME";
  QTest::newRow("95") << 4 << 0 << 950 << false << "Windows 95";
  QTest::newRow("2000") << 5 << 0 << 2195 << true << "Windows 2000";
  QTest::newRow("XP") << 5 << 1 << 2600 << true << "Windows XP";
  QTest::newRow("5.2") << 5 << 2 << 3790 << true << "Windows Server 2003/Windows XP64";
  QTest::newRow("Vista") << 6 << 0 << 6002 << true << "Windows Vista";
  QTest::newRow("7") << 6 << 1 << 7601 << true << "Windows 7";
  QTest::newRow("8") << 6 << 2 << 9200 << true << "Windows 8";
  QTest::newRow("8.1") << 6 << 3 << 9600 << true << "Windows 8.1";
  // Minor version 4 gets the same name as 6.3.
  QTest::newRow("6.4") << 6 << 4 << 9841 << true << "Windows 8.1";
  QTest::newRow("10") << 10 << 0 << 19045 << true << "Windows 10";
  QTest::newRow("10 last build") << 10 << 0 << 21999 << true << "Windows 10";
  // Windows 11 still reports itself as 10.0, so the build number decides: 21999 is the last one
  // named 10 and 22000 the first named 11.
  QTest::newRow("11") << 10 << 0 << 22000 << true << "Windows 11";
  // Major versions 7 to 9 were skipped by Windows, and here they share the name given to those
  // above 10.
  QTest::newRow("7.0") << 7 << 0 << 1 << true << "Windows Later than 10";
  QTest::newRow("9.5") << 9 << 5 << 1 << true << "Windows Later than 10";
  QTest::newRow("12") << 12 << 0 << 1 << true << "Windows Later than 10";
  // Major version 10 with a minor other than 0 is not taken for something later; it is unknown.
  QTest::newRow("10.1") << 10 << 1 << 1 << true << "Windows Unknown Version";
  QTest::newRow("3.51") << 3 << 51 << 1057 << true << "Windows Unknown Version";
}

void TestViewerAbout::windowsNames() {
  QFETCH(int, major);
  QFETCH(int, minor);
  QFETCH(int, build);
  QFETCH(bool, nt);
  QFETCH(QString, name);
  QCOMPARE(WindowsVersionName(major, minor, build, nt), name);
  QCOMPARE(WindowsOperatingSystemLine(major, minor, build, nt, QString()),
           QStringLiteral("Operating system: %1  (Version: %2.%3, Build: %4, 64-bit Edition)")
               .arg(name).arg(major).arg(minor).arg(build));
}

void TestViewerAbout::linuxLine_data() {
  QTest::addColumn<QString>("osRelease");
  QTest::addColumn<QString>("line");
  QTest::newRow("Debian") << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                             "VERSION_ID=\"12\"\nVERSION=\"12 (bookworm)\"\nID=debian\n"
                          << "Operating system: Debian GNU/Linux 12 (bookworm) (Version: 12, Kernel: 6.1.0-18-amd64, "
                             "x86_64)";
  // Without PRETTY_NAME the name is built from NAME and VERSION. The row also covers a comment
  // line, single quotes, escaped quotes inside a value and a value with no quotes.
  QTest::newRow("no pretty name") << "# comment\nNAME='Example OS'\nVERSION=\"3 \\\"Quoted\\\"\"\nVERSION_ID=3.2\n"
                                  << "Operating system: Example OS 3 \"Quoted\" (Version: 3.2, Kernel: 6.1.0-18-amd64, "
                                     "x86_64)";
  // With no version the whole "Version:" entry goes, with no empty place left for it.
  QTest::newRow("rolling, no version") << "NAME=\"Arch Linux\"\nPRETTY_NAME=\"Arch Linux\"\nID=arch\n"
                                       << "Operating system: Arch Linux (Kernel: 6.1.0-18-amd64, x86_64)";
  QTest::newRow("empty file") << "" << "Operating system: Linux (Kernel: 6.1.0-18-amd64, x86_64)";
}

void TestViewerAbout::linuxLine() {
  QFETCH(QString, osRelease);
  QFETCH(QString, line);
  // Kernel and architecture are passed in as fixed text, so the result does not depend on the
  // machine running the test.
  QCOMPARE(LinuxOperatingSystemLine(ParseOsRelease(osRelease), "6.1.0-18-amd64", "x86_64"), line);
}

// The inputs have the form of the compiler's __DATE__ and __TIME__. A one-digit day is padded with
// a blank there and must come out as 05, and seconds are cut off, not rounded: 09:05:59 gives
// 09:05.
void TestViewerAbout::compiledForLine() {
  QCOMPARE(CompiledForLine("Linux 64-bit", "Dec 15 2026", "10:36:45"),
           QStringLiteral("Quorvel compiled for Linux 64-bit, compilation date: 2026/12/15, time: 10:36"));
  QCOMPARE(CompiledForLine("Windows 64-bit", "Jan  5 2027", "09:05:59"),
           QStringLiteral("Quorvel compiled for Windows 64-bit, compilation date: 2027/01/05, time: 09:05"));
}

void TestViewerAbout::aboutPage() {
  auto fx = std::make_unique<FormFixture>(QStringList{}, false);
  fx->writeSettings("[Update]\nweb_site_address=https://quorvel.test/home\n[Converter]\ndebug_Quorvel=1\n");
  fx->Create();
  TQuorvelMainForm& f = *fx->form;
  const int tab = f.QuorvelPageControl->indexOf(f.TabSheetAbout);
  // The tab exists from the start but stays hidden until the user asks for the About page.
  QVERIFY(!f.QuorvelPageControl->isTabVisible(tab));
  QCOMPARE(f.AboutPage->QuorvelAboutLabel->text(), QStringLiteral("Quorvel v. " QUORVEL_VERSION));
  QVERIFY(!f.AboutPage->BrantelLogoImage->pixmap().isNull());
  QVERIFY(!f.AboutPage->WSQiconImage->pixmap().isNull());

  // toPlainText leaves out the breaks made by word wrap, so these line numbers do not depend on
  // the width of the memo.
  const QStringList about = f.AboutPage->AboutMemo->toPlainText().split('\n');
  // The format list ends with transaction files, which it once left out.
  QCOMPARE(about.size(), 51);
  QCOMPARE(about[0], QStringLiteral("Views and converts between WSQ and other graphic file formats."));
  // This line comes from the address written to the settings above, not from fixed text.
  QCOMPARE(about[4], QStringLiteral("https://quorvel.test/home"));
  QCOMPARE(about[7], QStringLiteral("WSQ - FBI's Wavelet Scalar Quantization"));
  QCOMPARE(about[15], QStringLiteral("TIF - Tagged Image File Format"));
  QCOMPARE(about[22], QStringLiteral("IFF - Amiga Bitmap Graphic"));
  QCOMPARE(about[26], QStringLiteral("BIN - ANSI/NIST-ITL 1-2000 Type-8 signature"));
  QCOMPARE(about[27], QStringLiteral("AN2 - ANSI/NIST-ITL transaction (.an2, .eft, .nist, .int)"));
  QCOMPARE(about[29], QStringLiteral("WSQ format description"));
  QCOMPARE(about[45], QStringLiteral("Maximum image size: 64K x 64K"));
  QCOMPARE(about[48], QStringLiteral("Importance of WSQ format"));
  for (int line : {2, 5, 28, 30, 35, 37, 47, 49}) QVERIFY2(about[line].isEmpty(), qPrintable(QString::number(line)));
  // The long paragraphs are checked only by length, so their wording can change without breaking
  // the test, but their positions cannot.
  for (int line : {31, 32, 33, 34, 50}) QVERIFY(about[line].size() > 80);

  f.MenuAboutQuorvelClick();
  QVERIFY(f.QuorvelPageControl->isTabVisible(tab));
  QCOMPARE(f.QuorvelPageControl->currentWidget(), f.TabSheetAbout);
  const QStringList sys = f.AboutPage->SysInfoMemo->toPlainText().split('\n');
  QCOMPARE(sys.size(), 6);
  QCOMPARE(sys[0], QStringLiteral("FBI certified WSQ implementation number: %1").arg(QUORVEL_SOFTWARE_IMPLEMENTATION_NUMBER));
  // The pattern names Linux, so this test passes only in a Linux build. Date and time are checked
  // by shape because they change with each build.
  QVERIFY2(QRegularExpression("^Quorvel compiled for Linux 64-bit, compilation date: 20\\d\\d/[01]\\d/[0-3]\\d, "
                              "time: [0-2]\\d:[0-5]\\d$")
               .match(sys[1]).hasMatch(),
           qPrintable(sys[1]));
  QCOMPARE(sys[2], QStringLiteral("INI file location:"));
  QCOMPARE(sys[3], fx->settingsPath());
  // Free memory varies from run to run, so only the shape is checked, allowing either grouping
  // character.
  QVERIFY2(QRegularExpression("^Available memory: \\d[\\d,.]* MiB$").match(sys[4]).hasMatch(), qPrintable(sys[4]));
  // This machine's kernel and architecture, as uname reports them.
  QVERIFY2(sys[5].startsWith("Operating system: ") &&
               sys[5].endsWith(QStringLiteral("Kernel: %1, %2)").arg(Run("uname", {"-r"}), Run("uname", {"-m"}))),
           qPrintable(sys[5]));

  // Rebuilt on every show: by the developer page's button and by the tab itself.
  f.AboutPage->SysInfoMemo->setPlainText("stale");
  // Leaving the tab and coming back must refill the memo. "stale" is a single line, so six lines
  // afterwards prove that it was rebuilt.
  f.QuorvelPageControl->setCurrentWidget(f.TabSheetImage);
  f.QuorvelPageControl->setCurrentWidget(f.TabSheetAbout);
  QCOMPARE(f.AboutPage->SysInfoMemo->toPlainText().split('\n').size(), 6);
  f.AboutPage->SysInfoMemo->setPlainText("stale");
  // The About tab is already the current one here, so no tab change takes place and the button has
  // to cause the rebuild itself.
  f.DeveloperPage->AboutButton->click();
  QCOMPARE(f.AboutPage->SysInfoMemo->toPlainText().split('\n').size(), 6);

  f.AboutPage->AboutOkButton->click();
  QVERIFY(!f.QuorvelPageControl->isTabVisible(tab));
  QVERIFY(f.QuorvelPageControl->currentWidget() != f.TabSheetAbout);
}

void TestViewerAbout::helpText() {
  // The text holds curly quotes and a true minus sign, not ASCII ones, so it has to be decoded
  // from UTF-8 to compare equal.
  const QString intro = QString::fromUtf8(
      "To open image press \u201cO\u201d key.\r\nTo save image press \u201cS\u201d key.\r\n\r\nTo navigate through "
      "images in current directory please use keyboard keys:\r\nPage Down, Page Up, right arrow, left arrow,\r\nHome "
      "(first image), End (last image),\r\nor use mouse wheel up and down.\r\n\r\nTo zoom in press \u201c+\u201d, "
      "to zoom out press \u201c\u2212\u201d,\r\nor turn the mouse wheel with Ctrl held down.\r\nTo fit the image "
      "to the window press \u201cF\u201d;\r\nto show it at its original size press Ctrl+0.\r\nTo move a large "
      "image drag it with the left mouse button.\r\n\r\nTo maximize window press Enter.\r\nTo close Quorvel press "
      "ESC.");
  FormFixture fx;
  fx.showAndWait();
  TQuorvelMainForm& f = *fx.form;
  // The fixture logs the dialog's text, so the test can go on without anyone closing a window.
  f.MenuItemHelpContents->trigger();
  QCOMPARE(fx.log.dialogs.size(), 1);
  const QString help = fx.log.dialogs.first();
  // The classic text first, then every key of the Image page.
  QVERIFY2(help.startsWith(intro + "\r\n\r\n"), qPrintable(help));
  for (const char* key : {"Ctrl+C copy", "Ctrl+V paste", "Ctrl+P print", "F fit view", "Ctrl+0 original size",
                          "I invert", "L auto levels", "Shift+B", "Shift+C", "Shift+G", "Backspace",
                          "R and Shift+R rotate", "H and Shift+H mirror", "K compare", "Shift+K link", "Tab the other pane"})
    QVERIFY2(help.contains(QLatin1String(key)), key);
  // F1 through the window's own key handling, on the Image page only.
  QTest::keyClick(f.windowHandle(), Qt::Key_F1);
  // F1 must give the very same text as the menu command, as a second entry in the log.
  QCOMPARE(fx.log.dialogs, QStringList({help, help}));
  f.MenuAboutQuorvelClick();
  // With the About page in front the count stays at 2, so F1 did nothing there.
  QTest::keyClick(f.windowHandle(), Qt::Key_F1);
  QCOMPARE(fx.log.dialogs.size(), 2);
}

void TestViewerAbout::updateCheck_data() {
  QTest::addColumn<LoopbackServer::Route>("route");
  QTest::addColumn<QMessageBox::StandardButton>("answer");
  QTest::addColumn<QString>("dialog");  // empty: the error message instead
  QTest::addColumn<bool>("opensDownloadPage");
  using R = LoopbackServer::Route;
  const QString current = QStringLiteral(QUORVEL_VERSION);
  const auto ok = QMessageBox::Ok;
  QTest::newRow("latest") << R::Answer(200, VersionDocument(current)) << ok << kLatest << false;
  QTest::newRow("server older") << R::Answer(200, VersionDocument("0.9.12")) << ok << kLatest << false;
  QTest::newRow("newer, OK") << R::Answer(200, VersionDocument("999.2")) << ok << NewerText("999.2") << true;
  // Cancel still means that the dialog was shown; only the download page stays closed.
  QTest::newRow("newer, Cancel") << R::Answer(200, VersionDocument("999.2")) << QMessageBox::Cancel << NewerText("999.2")
                                 << false;
  QTest::newRow("no version element") << R::Answer(200, "<quorvel><release>9.0</release></quorvel>") << ok << "" << false;
  // The version can be read before the error is reached, yet the unclosed root makes the whole
  // answer invalid.
  QTest::newRow("malformed XML") << R::Answer(200, "<quorvel><version>9.0</version>") << ok << "" << false;
  // A good document behind an error status is still an error.
  QTest::newRow("HTTP 404") << R::Answer(404, VersionDocument("999.2")) << ok << "" << false;
  QTest::newRow("HTTP 500") << R::Answer(500, VersionDocument("999.2")) << ok << "" << false;
  // Over the 64 KiB cap, declared by its length or found while reading.
  const QByteArray big = VersionDocument("999.2") + "<!--" + QByteArray(70000, 'x') + "-->";
  // The document is well formed and offers a newer version, so size alone makes it fail: 116 bytes
  // of document, 7 of comment marks and 70000 of filling make 70123, over the cap of 65536.
  QTest::newRow("over the cap, declared") << R::Answer(200, big) << ok << "" << false;
  QTest::newRow("over the cap, undeclared") << R::Undeclared(big) << ok << "" << false;
  // The same sum with 60000 bytes of filling gives 60123, which is under 65536, so the answer is
  // used.
  QTest::newRow("just under the cap") << R::Answer(200, VersionDocument("999.2") + "<!--" + QByteArray(60000, 'x') + "-->")
                                      << ok << NewerText("999.2") << true;
}

// Runs one whole update check per row, through a redirect, and then compares what was shown, what
// was opened and what was requested.
void TestViewerAbout::updateCheck() {
  QFETCH(LoopbackServer::Route, route);
  QFETCH(QMessageBox::StandardButton, answer);
  QFETCH(QString, dialog);
  QFETCH(bool, opensDownloadPage);
  LoopbackServer server(false);
  server.routes["/quorvel/version.xml"] = route;
  // A redirect on the way, as a web server moving its files would send.
  server.routes["/version.xml"] = LoopbackServer::Route::Redirect(301, server.Url("/quorvel/version.xml"));
  const QString download = QStringLiteral("https://downloads.quorvel.test/setup");
  auto fx = FormWithVersionAddress(server.Url("/version.xml"), download);
  fx->log.dialogAnswer = answer;
  TQuorvelMainForm& f = *fx->form;

  f.MenuCheckForWSQUpdates->trigger();
  // The command returns at once; the answer arrives while the window runs.
  QVERIFY(!Answered(fx->log));
  // The action is disabled while a check runs, so the next line calls the handler directly to get
  // past it.
  QVERIFY(!f.MenuCheckForWSQUpdates->isEnabled());
  f.MenuCheckForWSQUpdatesClick();  // a second start while one runs is ignored
  QTRY_VERIFY_WITH_TIMEOUT(Answered(fx->log), 20000);
  // Lets the event loop run a little longer, so that the check can finish its work and any surplus
  // message or dialog turns up before the exact comparisons.
  QTest::qWait(50);
  QVERIFY(f.MenuCheckForWSQUpdates->isEnabled());
  if (dialog.isEmpty()) {
    QCOMPARE(fx->log.messages, QStringList{kUpdateError});
    QVERIFY(fx->log.dialogs.isEmpty());
  } else {
    QCOMPARE(fx->log.dialogs, QStringList{dialog});
    QVERIFY(fx->log.messages.isEmpty());
  }
  // The download page opens only after OK on a newer version, and exactly once.
  QCOMPARE(fx->log.openedUrls, opensDownloadPage ? QList<QUrl>{QUrl(download)} : QList<QUrl>{});
  // One request for the redirect and one for the document. Had the second start not been ignored,
  // there would be more.
  QCOMPARE(server.heads.size(), 2);
  for (const QByteArray& head : server.heads) {
    // Both requests go to the same server and port, so the redirect keeps the token.
    QVERIFY2(head.contains("\r\nAuthorization: token " + kToken.toUtf8()), head.constData());
    QVERIFY(head.startsWith("GET "));
  }
  // The token must not appear in any text shown to the user.
  for (const QString& shown : fx->log.dialogs + fx->log.messages) QVERIFY(!shown.contains(kToken));
}

void TestViewerAbout::updateCheckTimeLimits() {
  LoopbackServer server(false);
  server.routes["/silent"] = LoopbackServer::Route::Silent();
  server.routes["/trickle"] = LoopbackServer::Route::Trickle(VersionDocument("999.2"));
  {
    // Never answers: the client's transfer time-out ends the check.
    auto fx = FormWithVersionAddress(server.Url("/silent"), "https://downloads.quorvel.test/");
    fx->form->MenuCheckForWSQUpdatesClick();
    // The 20 seconds bound the test, not the check; the client's own time-out has to fall within
    // them.
    QTRY_VERIFY_WITH_TIMEOUT(Answered(fx->log), 20000);
    QCOMPARE(fx->log.messages, QStringList{kUpdateError});
  }
  {
    // Answers a byte at a time, never idle long enough for the transfer time-out:
    // the check's own time limit ends it.
    auto fx = FormWithVersionAddress(server.Url("/trickle"), "https://downloads.quorvel.test/");
    // At 200 ms a byte the 116-byte document would take about 23 seconds, longer even than the
    // wait below. After 1.5 seconds only some seven bytes have arrived, so the error must come
    // from this limit.
    fx->form->UpdateCheckTimeLimitMs = 1500;
    fx->form->MenuCheckForWSQUpdatesClick();
    QTRY_VERIFY_WITH_TIMEOUT(Answered(fx->log), 20000);
    QCOMPARE(fx->log.messages, QStringList{kUpdateError});
    QVERIFY(fx->log.dialogs.isEmpty());
  }
  {
    // No server at all.
    QTcpServer closed;
    // Listening and closing again yields a port number that was free a moment ago, so the
    // connection should be refused rather than left waiting.
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    auto fx = FormWithVersionAddress(QStringLiteral("http://127.0.0.1:%1/v.xml").arg(port), "https://x.test/");
    fx->form->MenuCheckForWSQUpdatesClick();
    QTRY_VERIFY_WITH_TIMEOUT(Answered(fx->log), 20000);
    QCOMPARE(fx->log.messages, QStringList{kUpdateError});
  }
}

void TestViewerAbout::updateCheckHttps() {
  // Both servers must exist before the routes are filled in, because the redirect targets contain
  // the ports they were given.
  LoopbackServer plain(false), secure(true);
  plain.routes["/version.xml"] = LoopbackServer::Route::Answer(200, VersionDocument("999.2"));
  secure.routes["/version.xml"] = LoopbackServer::Route::Answer(200, VersionDocument("999.2"));
  secure.routes["/moved"] = LoopbackServer::Route::Redirect(302, plain.Url("/version.xml"));
  secure.routes["/moved-secure"] = LoopbackServer::Route::Redirect(302, secure.Url("/version.xml"));
  {
    // The certificate is verified and accepted; a redirect within https is followed.
    auto fx = FormWithVersionAddress(secure.Url("/moved-secure"), "https://downloads.quorvel.test/");
    fx->form->MenuCheckForWSQUpdatesClick();
    QTRY_VERIFY_WITH_TIMEOUT(Answered(fx->log), 20000);
    QCOMPARE(fx->log.dialogs, QStringList{NewerText("999.2")});
    // The redirect and the document were both fetched from the HTTPS server.
    QCOMPARE(secure.heads.size(), 2);
  }
  {
    // From https down to http: refused, and the plain server is never asked.
    auto fx = FormWithVersionAddress(secure.Url("/moved"), "https://downloads.quorvel.test/");
    fx->form->MenuCheckForWSQUpdatesClick();
    QTRY_VERIFY_WITH_TIMEOUT(Answered(fx->log), 20000);
    QCOMPARE(fx->log.messages, QStringList{kUpdateError});
    // The error alone would not show when the check stopped; an empty list proves that no request
    // went out unencrypted.
    QCOMPARE(plain.heads.size(), 0);
  }
}

void TestViewerAbout::tokenStaysWithItsOrigin() {
  LoopbackServer maker(false), elsewhere(false);
  elsewhere.routes["/version.xml"] = LoopbackServer::Route::Answer(200, VersionDocument("999.2"));
  maker.routes["/version.xml"] = LoopbackServer::Route::Redirect(307, elsewhere.Url("/version.xml"));
  auto fx = FormWithVersionAddress(maker.Url("/version.xml"), "https://downloads.quorvel.test/");
  fx->form->MenuCheckForWSQUpdatesClick();
  QTRY_VERIFY_WITH_TIMEOUT(Answered(fx->log), 20000);
  // The redirect to the other origin is still followed and its answer used; only the token is held
  // back.
  QCOMPARE(fx->log.dialogs, QStringList{NewerText("999.2")});
  QCOMPARE(maker.heads.size(), 1);
  QCOMPARE(elsewhere.heads.size(), 1);
  QVERIFY(maker.heads[0].contains("\r\nAuthorization: token " + kToken.toUtf8()));
  QVERIFY2(!elsewhere.heads[0].contains("Authorization"), elsewhere.heads[0].constData());
}

// Supplies main with the application object that the widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestViewerAbout)
#include "test_viewer_about.moc"
