// The File > "Open Recent" list: most recent first, at most ten, no repeats.
#pragma once

#include <QString>
#include <QStringList>

class TRecentFiles {
 public:
  static constexpr int kMaxFiles = 10;

  // Puts `path` first (moving it up if already listed) and drops the oldest
  // beyond ten. A path the settings file cannot hold (a line break) is skipped.
  void Add(const QString& path);
  void Remove(const QString& path);
  void Clear() { paths_.clear(); }
  // From the settings file: empty entries and repeats dropped, ten kept.
  void SetPaths(const QStringList& paths);
  const QStringList& Paths() const { return paths_; }

 private:
  QStringList paths_;
};
