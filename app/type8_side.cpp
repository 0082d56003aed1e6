/*
 * Locates and parses the small text file that states an image's compression, width and height. The
 * status tells an absent file from one that can't be opened or holds bad values, and the numbers
 * count only when it is Ok.
 */
#include "app/type8_side.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

QString Type8SideFileName(const QString& binPath) {
  const QFileInfo info(binPath);
  const QString name = info.fileName();
  const qsizetype dot = name.lastIndexOf('.');
  const QString base = dot < 0 ? name : name.left(dot);
  // With no slash this is -1, so the folder part below is empty; "/a.b/scan" becomes
  // "/a.b/scan.txt".
  const qsizetype slash = binPath.lastIndexOf('/');
  return binPath.left(slash + 1) + base + QStringLiteral(".txt");
}

Type8SideInfo ReadType8SideFile(const QString& sidePath) {
  Type8SideInfo info;
  QFile file(sidePath);
  if (!file.exists()) return info;
  info.status = Type8SideInfo::Status::Unreadable;
  // Three short lines; anything longer is not a side file.
  if (!file.open(QIODevice::ReadOnly) || file.size() > 4096) return info;
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
  // Stands until the last check passes, so an early return may leave numbers filled in.
  info.status = Type8SideInfo::Status::Invalid;
  if (lines.size() < 3) return info;
  int values[3];
  for (int i = 0; i < 3; ++i) {
    bool ok = false;
    values[i] = lines[i].trimmed().toInt(&ok);
    if (!ok) return info;
  }
  info.compression = values[0];
  info.width = values[1];
  info.height = values[2];
  if ((info.compression != 0 && info.compression != 1) || info.width <= 0 || info.height <= 0) return info;
  info.status = Type8SideInfo::Status::Ok;
  return info;
}
