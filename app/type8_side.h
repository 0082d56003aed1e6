// Reading the text file beside a Type-8 ".bin" image: compression (0 or 1),
// width and height, one per line.
#pragma once

#include <QString>

struct Type8SideInfo {
  enum class Status { Ok, Missing, Unreadable, Invalid };
  Status status = Status::Missing;
  int compression = 0;
  int width = 0;
  int height = 0;
};

// The side file's name: `binPath` with its extension replaced by ".txt".
QString Type8SideFileName(const QString& binPath);
Type8SideInfo ReadType8SideFile(const QString& sidePath);
