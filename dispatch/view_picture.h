// Decoding a file for the screen: grey pictures stay one byte per pixel
// (Format_Grayscale8) all the way to the painter, and what the file says
// about its scale (ppi) and itself (WSQ comment, implementation number)
// travels with the pixels. Per call: nothing process-wide is read or
// written, so the viewer decodes on a worker thread while it shows another
// picture.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>

#include "dispatch/type8_side_file.h"

namespace quorvel {

struct ViewPicture {
  QImage image;  // Format_Grayscale8 when every pixel is grey, else as decoded (RGB888)
  QString error;  // why there is no picture; empty on success
  int32_t result = 0;  // 1, or the failing load's code
  // Pixels per inch the file states; 0 when it states none.
  int ppi = 0;
  bool via_toolkit = false;
  int source_bit_planes = 0;  // toolkit reads: colour bits of the picture as read
  // WSQ only.
  bool is_wsq = false;
  std::optional<QString> wsq_comment;  // last comment segment before the first block
  int wsq_ppi = -1;                    // as the stream says (-1: no NISTCOM PPI)
  int wsq_software = 0;
  int wsq_encoder = 0;
  QString note;  // a transaction record's picture: what disagrees with the record
  bool ok() const { return !image.isNull(); }
};

// Decodes `path` by the same rule as load_image (toolkit or library) without
// the library's slots or settings. A ".bin" needs `type8` (its form and size);
// without it the side text file beside the path gives them.
ViewPicture decode_view_picture(const QString& path, const std::optional<Type8SideInfo>& type8 = std::nullopt);

// `image` as Format_Grayscale8 when every pixel has equal red, green and blue
// (a null image otherwise). Grayscale8 input is returned as it is.
QImage narrow_to_grey(const QImage& image);

// A toolkit image's resolution as whole pixels per inch, 0 when the file
// stated none (the reader then leaves Qt's default resolution).
int ppi_from_dots_per_metre(const QImage& image);

}  // namespace quorvel
