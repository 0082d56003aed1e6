/*
 * Both ways in, adding one path and loading a stored list, keep the size limit and drop repeats
 * themselves, so Paths() can hand the list out as it stands.
 */
#include "app/recent_files.h"

void TRecentFiles::Add(const QString& path) {
  if (path.isEmpty() || path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) return;
  paths_.removeAll(path);
  paths_.prepend(path);
  while (paths_.size() > kMaxFiles) paths_.removeLast();
}

void TRecentFiles::Remove(const QString& path) { paths_.removeAll(path); }

void TRecentFiles::SetPaths(const QStringList& paths) {
  paths_.clear();
  for (const QString& p : paths)
    if (!p.isEmpty() && !paths_.contains(p) && paths_.size() < kMaxFiles) paths_.append(p);
}
