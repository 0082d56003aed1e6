// The check for a newer version: the addresses it uses, the version document,
// the comparison of dotted versions, and the download itself. No widgets: the
// window shows the outcome (quorvel_main_form_about.cpp).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The maker's web site, version document and download page. Each is a key of
// the section "Update" in Quorvel.ini ("web_site_address",
// "version_document_address", "download_page_address"); a missing or empty
// key gives the build's default. Read at start, never written.
struct UpdateAddresses {
  QString web_site;
  QString version_document;
  QString download_page;
};
UpdateAddresses DefaultUpdateAddresses();
UpdateAddresses ReadUpdateAddresses(const QString& settingsPath);

// The parts of a dotted version: split at '.', runs of blanks and control
// characters also separate, a part in double quotes is taken whole ("" inside
// stands for one quote).
QStringList VersionParts(const QString& text);
// -1, 0 or 1; parts compare as decimal integers, a missing or non-numeric part as 0.
int VersionCompare(const QString& a, const QString& b);

// The text of the root's child element "version"; nothing when the body is
// not a well-formed XML document or the element is missing or empty.
std::optional<QString> ParseVersionDocument(const QByteArray& body);

// True when `current` is older than `latest`; a version without '.' gets one
// appended first, so "7" equals "7.0".
bool NewerVersionAvailable(QString current, QString latest);

// One GET of the version document, asynchronous so the window stays
// responsive. Redirects are followed by hand: at most five, never from https
// to http, and the access token goes only to the origin of the first address.
// The body is capped and the whole check has a time limit.
class TUpdateCheck : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kBodyCap = 64 * 1024;
  static constexpr int kDefaultTimeLimitMs = 15000;
  static constexpr int kMaxRedirects = 5;

  TUpdateCheck(QNetworkAccessManager* client, QObject* parent = nullptr);
  ~TUpdateCheck() override;

  // Starts a check unless one is running; Finished is emitted exactly once per start.
  void Start(const QUrl& address, const QString& token, int timeLimitMs = kDefaultTimeLimitMs);
  bool Running() const { return running_; }

 signals:
  // On success `latest` is the version document's version. On failure
  // `reason` says why, for the developer; it never holds the token.
  void Finished(bool ok, const QString& latest, const QString& reason);

 private:
  void Request(const QUrl& url);
  void ReadAvailable();
  void ReplyFinished();
  void Fail(const QString& reason);
  void Finish(bool ok, const QString& latest, const QString& reason);

  QNetworkAccessManager* client_;
  QPointer<QNetworkReply> reply_;
  QTimer deadline_;
  QUrl first_;
  QString token_;
  QByteArray body_;
  int redirects_ = 0;
  bool running_ = false;
};
