// Which files the toolkit codecs handle and which go to the imaging library,
// for opening and for saving, plus the planar RGB <-> QImage conversion.
// Widget-free: the viewer and the command-line converter both use it.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

namespace quorvel {

// The file name's part from the last '.' on, dot included; empty without a dot.
QString file_extension(const QString& path);

// Exactly one of .png .jpg .jpeg .pnm .bmp .ico .tif .tiff, lower case.
bool is_toolkit_extension(const QString& path);

struct LoadedImage {
  QImage image;           // 24-bit RGB; null on failure
  bool via_toolkit = false;
  int32_t result = 0;     // library result (1 on success), or -1 for a toolkit failure
  QString error;          // one line, empty on success
  int source_bit_planes = 0;  // toolkit only: colour bits of the picture as read (QImage::bitPlaneCount)
  bool ok() const { return !image.isNull(); }
};

// Decodes the file. For ".bin" the caller sets the Type-8 parameters first.
LoadedImage load_image(const QString& path);

struct SaveOutcome {
  bool ok = false;
  QString written_path;  // the file actually written (the library may append an extension)
  QString error;
};

// Saves by the same rule as the viewer: a toolkit extension picks the toolkit
// encoder; any other name goes to the library with the save kind. A save that
// would write nothing (kinds 2-5 under a non-toolkit name) is a failure here.
SaveOutcome save_image(const QString& path, int32_t save_kind, const QImage& image);

// Planar RGB buffer (red, green, blue planes) to a 24-bit image, row by row.
QImage planar_to_qimage(const uint8_t* planar, int32_t width, int32_t height);
std::vector<uint8_t> qimage_to_planar(const QImage& image);

// The save kind whose library name matches the extension key of `path`
// (1..12), or 0 when none does.
int32_t save_kind_for_path(const QString& path);

}  // namespace quorvel
