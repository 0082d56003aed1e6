// The HTTP client of the update check: HTTPS with TLS 1.2 or newer and peer
// verification, redirects that never drop from https to http, 5 s limits.
#pragma once

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QObject;

constexpr int kHttpTimeoutMs = 5000;

// The access token of the "Authorization" header: the QUORVEL_HTTP_TOKEN
// environment variable when set, else the build setting. Never logged or shown.
QString HttpAccessToken();

QNetworkAccessManager* CreateHttpClient(QObject* parent);
QNetworkRequest MakeHttpRequest(const QUrl& url, const QString& token);
