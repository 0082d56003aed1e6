/*
 * Runs the library's Type-8 reader on a path with the caller's parameters and turns its planar
 * samples into a QImage. Any reader result other than 1 goes back with its message and no picture.
 */
#include "dispatch/type8_data.h"

#include "imaging/imaging.h"
#include "imaging/type8_file.h"

namespace quorvel {

LoadedImage load_type8_data(const QString& path, const ImageFileParams& params) {
  LoadedImage out;
  ImageFileData data;
  ImagingError error;
  out.result = read_type8_data_file(path.toUtf8().constData(), params, data, &error);
  if (out.result != 1) {
    out.error = QString::fromStdString(error.message);
    out.detail = QString::fromStdString(error.detail);
    return out;
  }
  // A null image turns the reader's success into a failure.
  out.image = planar_to_qimage(data.planar.data(), data.width, data.height);
  if (out.image.isNull()) {
    out.result = kLoadTooLarge;
    out.error = QStringLiteral("image of %1 x %2 pixels cannot be held in memory").arg(data.width).arg(data.height);
  }
  return out;
}

}  // namespace quorvel
