/*
 * Makes the network manager and the requests to send through it. Redirect policy and time limit
 * are set on both, so a request keeps them under another manager too; the caller passes in the
 * token.
 */
#include "app/http_client.h"

#include <QNetworkAccessManager>
#include <QSslConfiguration>

// A variable that is set but empty counts as unset.
QString HttpAccessToken() {
  const QByteArray env = qgetenv("QUORVEL_HTTP_TOKEN");
  return env.isEmpty() ? QStringLiteral(QUORVEL_HTTP_ACCESS_TOKEN) : QString::fromUtf8(env);
}

// The manager belongs to `parent`, which deletes it; with a null parent the caller must.
QNetworkAccessManager* CreateHttpClient(QObject* parent) {
  auto* client = new QNetworkAccessManager(parent);
  client->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  client->setTransferTimeout(kHttpTimeoutMs);
  return client;
}

QNetworkRequest MakeHttpRequest(const QUrl& url, const QString& token) {
  QNetworkRequest request(url);
#if QT_CONFIG(ssl)
  // Works on a copy of the default configuration, so other connections keep their settings.
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setProtocol(QSsl::TlsV1_2OrLater);
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  request.setSslConfiguration(tls);
#endif
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Qt speaks HTTP/1.1 at the oldest; at least keep it off HTTP/2.
  request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
  request.setTransferTimeout(kHttpTimeoutMs);
  request.setRawHeader("User-Agent", "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1");
  request.setRawHeader("Accept", "application/octet-stream");
  request.setRawHeader("Authorization", "token " + token.toUtf8());
  return request;
}
