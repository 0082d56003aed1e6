/*
 * Fetches a small XML document over HTTP, takes a dotted version from it and compares such
 * versions part by part. Start arms one deadline and sends the first request; ReplyFinished either
 * follows a redirect with a new request or parses the collected body. Success goes straight to
 * Finish and failures go through Fail, which drops the live reply first. The running_ flag ties
 * these together: once Finish has cleared it, a late failure is ignored.
 */
#include "app/update_check.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QXmlStreamReader>

#include "app/http_client.h"
#include "app/settings_file.h"

UpdateAddresses DefaultUpdateAddresses() {
  return {QStringLiteral(QUORVEL_WEB_SITE_ADDRESS), QStringLiteral(QUORVEL_VERSION_DOCUMENT_ADDRESS),
          QStringLiteral(QUORVEL_DOWNLOAD_PAGE_ADDRESS)};
}

UpdateAddresses ReadUpdateAddresses(const QString& settingsPath) {
  // The defaults go in first, so a missing or empty key leaves its default standing.
  UpdateAddresses a = DefaultUpdateAddresses();
  TIniFile ini;
  ini.Load(settingsPath);
  const QString section = QStringLiteral("Update");
  const auto read = [&](const char* key, QString* value) {
    const QString v = ini.Value(section, QLatin1String(key));
    if (!v.isEmpty()) *value = v;
  };
  read("web_site_address", &a.web_site);
  read("version_document_address", &a.version_document);
  read("download_page_address", &a.download_page);
  return a;
}

namespace {

bool IsSeparatingBlank(QChar c) { return c.unicode() <= 0x20 || c.unicode() == 0x7f; }

// A part as a 32-bit decimal integer: optional sign, digits only; 0 otherwise.
qint64 PartValue(const QString& part) {
  bool ok = false;
  const int v = part.toInt(&ok, 10);
  // toInt tolerates surrounding blanks, which a quoted part can contain, so they are ruled out
  // here: a quoted " 7" counts as 0, not 7.
  if (!ok || part.isEmpty() || IsSeparatingBlank(part.front()) || IsSeparatingBlank(part.back())) return 0;
  return v;
}

}  // namespace

// Each pass takes one part and then at most one '.', so two dots in a row give an empty part
// between them: "1..2" yields "1", "" and "2", while "1.2 3" yields "1", "2" and "3". A text of
// blanks alone yields no parts.
QStringList VersionParts(const QString& text) {
  QStringList parts;
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto skipBlanks = [&] {
    while (i < n && IsSeparatingBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < n) {
    QString part;
    if (text[i] == '"') {
      ++i;
      while (i < n) {
        if (text[i] == '"') {
          // The pair must be tested before the closing quote, or the part would end at its first
          // inner quote. A missing closing quote lets the part run to the end of the text.
          if (i + 1 < n && text[i + 1] == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += text[i++];
      }
    } else {
      const qsizetype start = i;
      while (i < n && !IsSeparatingBlank(text[i]) && text[i] != '.') ++i;
      part = text.mid(start, i - start);
    }
    parts << part;
    skipBlanks();
    if (i < n && text[i] == '.') {
      // A trailing '.' still ends an (empty) last part.
      if (i + 1 == n) parts << QString();
      ++i;
      skipBlanks();
    }
  }
  return parts;
}

// The first differing part decides. "1.10" is newer than "1.9" because 10 > 9 as numbers, and
// "1.2" equals "1.2.0" because the shorter list is filled up with zeros.
int VersionCompare(const QString& a, const QString& b) {
  const QStringList pa = VersionParts(a), pb = VersionParts(b);
  const qsizetype n = std::max(pa.size(), pb.size());
  for (qsizetype i = 0; i < n; ++i) {
    const qint64 x = i < pa.size() ? PartValue(pa[i]) : 0;
    const qint64 y = i < pb.size() ? PartValue(pb[i]) : 0;
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

std::optional<QString> ParseVersionDocument(const QByteArray& body) {
  QXmlStreamReader xml(body);
  if (!xml.readNextStartElement()) return std::nullopt;  // no root element
  std::optional<QString> version;
  while (xml.readNextStartElement()) {
    // The first "version" child wins. Others are skipped whole, which keeps the loop on the root's
    // direct children instead of descending into them.
    if (version || xml.name() != QLatin1String("version")) {
      xml.skipCurrentElement();
      continue;
    }
    // The element's first child node must be its text.
    QString text;
    // Counts open elements from "version" itself, so the loop below stops at its own end tag and
    // the outer loop can go on with the next sibling. If the first node is not text, the version
    // stays empty and is refused at the end.
    int depth = 1;
    xml.readNext();
    if (xml.isCharacters()) text = xml.text().toString();
    if (xml.isStartElement()) ++depth;
    if (xml.isEndElement()) --depth;
    while (depth > 0 && !xml.atEnd()) {
      xml.readNext();
      if (xml.isStartElement()) ++depth;
      if (xml.isEndElement()) --depth;
    }
    version = text.trimmed();
  }
  // The rest of the document must be well formed too.
  while (!xml.atEnd()) xml.readNext();
  // A version is a short dotted text; anything longer is not one.
  if (xml.hasError() || !version || version->isEmpty() || version->size() > 64) return std::nullopt;
  return version;
}

bool NewerVersionAvailable(QString current, QString latest) {
  // "7" becomes "7.", which splits into "7" and an empty part that counts as 0.
  if (!current.contains('.')) current += '.';
  if (!latest.contains('.')) latest += '.';
  return VersionCompare(current, latest) < 0;
}

TUpdateCheck::TUpdateCheck(QNetworkAccessManager* client, QObject* parent) : QObject(parent), client_(client) {
  deadline_.setSingleShot(true);
  connect(&deadline_, &QTimer::timeout, this, [this] { Fail(QStringLiteral("no answer within the time limit")); });
}

TUpdateCheck::~TUpdateCheck() {
  if (reply_) {
    // Disconnecting comes first because abort() emits finished, which would otherwise call back
    // into an object being destroyed.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
}

void TUpdateCheck::Start(const QUrl& address, const QString& token, int timeLimitMs) {
  if (running_) return;
  running_ = true;
  first_ = address;
  token_ = token;
  redirects_ = 0;
  // Started once per check and not again for a redirect, so the limit covers all hops together.
  deadline_.start(timeLimitMs);
  const QString scheme = address.scheme();
  if (!address.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http"))) {
    // Reported from the event loop, as every other outcome is.
    QMetaObject::invokeMethod(this, [this] { Fail(QStringLiteral("the version address is not an http(s) address")); },
                              Qt::QueuedConnection);
    return;
  }
  Request(address);
}

void TUpdateCheck::Request(const QUrl& url) {
  // Drops what a redirect answer may have delivered, so that it is not put in front of the next
  // body.
  body_.clear();
  QNetworkRequest request = MakeHttpRequest(url, token_);
  // The token is meant for the maker's server only, not for wherever a redirect points.
  const bool sameOrigin = url.scheme() == first_.scheme() && url.host() == first_.host() &&
                          url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
                              first_.port(first_.scheme() == QLatin1String("https") ? 443 : 80);
  // Ports are compared with the scheme's default filled in, so an address with an explicit 443 has
  // the same origin as the https address without it. A null value removes the header.
  if (!sameOrigin) request.setRawHeader("Authorization", QByteArray());
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  reply_ = client_->get(request);
  connect(reply_, &QNetworkReply::readyRead, this, &TUpdateCheck::ReadAvailable);
  connect(reply_, &QNetworkReply::finished, this, &TUpdateCheck::ReplyFinished);
}

void TUpdateCheck::ReadAvailable() {
  if (!reply_) return;
  const QVariant declared = reply_->header(QNetworkRequest::ContentLengthHeader);
  // A declared length over the cap ends the check before any of the body is read; the test further
  // down covers answers that declare none or send more.
  if (declared.isValid() && declared.toLongLong() > kBodyCap) {
    Fail(QStringLiteral("the answer is larger than %1 bytes").arg(kBodyCap));
    return;
  }
  // Asks for one byte beyond the cap: 65537 collected bytes prove the answer too large without
  // buffering the rest, while exactly 65536 still pass.
  body_ += reply_->read(kBodyCap + 1 - body_.size());
  if (body_.size() > kBodyCap) Fail(QStringLiteral("the answer is larger than %1 bytes").arg(kBodyCap));
}

void TUpdateCheck::ReplyFinished() {
  if (!reply_) return;
  QNetworkReply* reply = reply_;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
    const QUrl target = reply->url().resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
    if (!target.isValid() || target.isEmpty()) return Fail(QStringLiteral("a redirect without a target"));
    // Counts before comparing, so the fifth redirect is followed and the sixth fails.
    if (++redirects_ > kMaxRedirects) return Fail(QStringLiteral("too many redirects"));
    // An https target is accepted from either scheme, an http target only when the redirecting
    // address was http too.
    if (target.scheme() != QLatin1String("https") &&
        (reply->url().scheme() == QLatin1String("https") || target.scheme() != QLatin1String("http")))
      return Fail(QStringLiteral("a redirect from %1 to %2 was refused").arg(reply->url().scheme(), target.scheme()));
    // The old reply must be silent before Request puts its successor in reply_, since the slots
    // read reply_ and not the sender.
    reply->disconnect(this);
    reply->deleteLater();
    Request(target);
    return;
  }
  if (reply->error() != QNetworkReply::NoError) return Fail(reply->errorString());
  // Collects bytes that are still buffered. This can exceed the cap and end the check through
  // Fail.
  ReadAvailable();
  if (!running_) return;  // over the cap
  reply->disconnect(this);
  reply->deleteLater();
  // The reply is done with here, so a parse failure below finds nothing left to abort.
  reply_ = nullptr;
  const std::optional<QString> latest = ParseVersionDocument(body_);
  if (!latest) return Fail(QStringLiteral("the answer is not a version document"));
  Finish(true, *latest, QString());
}

void TUpdateCheck::Fail(const QString& reason) {
  if (!running_) return;
  if (reply_) {
    QNetworkReply* reply = reply_;
    // Cleared and disconnected before abort(), whose finished signal would otherwise re-enter
    // ReplyFinished.
    reply_ = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
  }
  Finish(false, QString(), reason);
}

void TUpdateCheck::Finish(bool ok, const QString& latest, const QString& reason) {
  // The state is reset before the signal goes out, so a slot that asks Running() gets false. The
  // token is not kept beyond the check.
  running_ = false;
  deadline_.stop();
  token_.clear();
  body_.clear();
  emit Finished(ok, latest, reason);
}
