// Which files the toolkit codecs handle and which go to the imaging library,
// for opening and for saving, plus the planar RGB <-> QImage conversion.
// Widget-free: the viewer and the command-line converter both use it.
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "dispatch/type8_side_file.h"
#include "imaging/image_file.h"
#include "imaging/stated_facts.h"

namespace quorvel {

// The file name's part from the last '.' on, dot included; empty without a dot.
QString file_extension(const QString& path);

// Exactly one of the toolkit's extensions of the format table (.png .jpg
// .jpeg .pnm .bmp .ico .tif .tiff), lower case.
bool is_toolkit_extension(const QString& path);

// Writes `bytes` to `path` through a temporary file renamed into place: an
// empty text, or why not ("cannot create PATH", "cannot write all of PATH
// (disk full?)").
QString write_file_bytes(const QString& path, const QByteArray& bytes);

struct LoadedImage {
  QImage image;           // 24-bit RGB; null on failure
  bool via_toolkit = false;
  int32_t result = 0;     // library result (1 on success), or -1 for a toolkit failure
  QString error;          // one line, empty on success
  QString detail;         // the codec's own reason, when it gave one ("premature End Of Buffer")
  int source_bit_planes = 0;  // toolkit only: colour bits of the picture as read (QImage::bitPlaneCount)
  StatedFacts facts;          // the resolution and comment the file states (a WSQ's NISTCOM PPI and comment)
  bool ok() const { return !image.isNull(); }
};

// Decodes the file. For ".bin" the caller sets the Type-8 parameters first.
LoadedImage load_image(const QString& path);
// The same without the library's output slots and settings (the Type-8 form
// and size and the pixel limit come from `params`): several threads may load
// at once.
LoadedImage load_image(const QString& path, const ImageFileParams& params);

struct SaveOutcome {
  bool ok = false;
  QString written_path;  // the file actually written (the library may append an extension)
  QString error;
  QString detail;  // the codec's own reason, when it gave one
};

// Saves by the same rule as the viewer: a toolkit extension picks the toolkit
// encoder; any other name goes to the library with the save kind (13 and 14 to
// save_type8_image). A save that would write nothing (kinds 2-5 under a
// non-toolkit name) is a failure here.
// `facts` is what the written file states: its resolution where the format
// has one (nothing when facts.ppi is 0, never a toolkit default), its comment
// in PNG and JPEG; for WSQ a stated ppi and comment replace the settings'.
// A picture whose pixels are all grey is written grey where the format can.
SaveOutcome save_image(const QString& path, int32_t save_kind, const QImage& image, const StatedFacts& facts = {});
// The same with the WSQ settings from `params` instead of the library's:
// several threads may save at once.
SaveOutcome save_image(const QString& path, int32_t save_kind, const QImage& image, const ImageFileParams& params,
                       const StatedFacts& facts = {});

// Whether save_image(path, kind, ...) writes a WSQ file: the toolkit's
// extensions pick their own writer, any other name the chosen kind.
bool saves_as_wsq(const QString& path, int32_t kind);

// Type-8 signature images: ".bin" by the library's extension key.
bool is_type8_path(const QString& path);

struct Type8LoadOutcome {
  LoadedImage loaded;
  SideFileStatus side = SideFileStatus::Missing;  // how reading the side text file went
  Type8SideInfo info;                             // the form and size the load used
};

// Reads the side text file beside `path`; without one, `fallback` gives the
// form and size (no fallback: the load fails naming the missing file). A side
// file that cannot be read or parsed fails the load. Sets the library's Type-8
// parameters and loads through load_image.
Type8LoadOutcome load_type8_image(const QString& path, const std::optional<Type8SideInfo>& fallback = std::nullopt);
// The same without touching the library's Type-8 parameters, settings or
// slots: the pixel limit comes from `params`.
Type8LoadOutcome load_type8_image_per_call(const QString& path, const ImageFileParams& params,
                                           const std::optional<Type8SideInfo>& fallback = std::nullopt);

// The bytes of uncompressed Type-8 data of that size (rows padded to whole
// bytes); -1 when the size is out of range.
int64_t type8_uncompressed_bytes(int32_t width, int32_t height);

// Kinds 13 (uncompressed) and 14 (Group 4): one grey byte per pixel,
// (r + g + b) / 3, optionally inverted (0 -> 255, anything else -> 0),
// encoded and written to `path` as given, then the side text file beside it.
// When the data cannot be written the side file is left alone, so an older
// pair of files stays consistent.
SaveOutcome save_type8_image(const QString& path, int32_t kind, const QImage& image, bool invert = false);

// Planar RGB buffer (red, green, blue planes) to a 24-bit image, row by row.
QImage planar_to_qimage(const uint8_t* planar, int32_t width, int32_t height);
// Interleaved pixels (channels 3: RGB; else one grey byte each), rows top to
// bottom, to a 24-bit image; null when it cannot be held.
QImage interleaved_to_qimage(const uint8_t* pixels, int32_t width, int32_t height, int32_t channels);
std::vector<uint8_t> qimage_to_planar(const QImage& image);
// One grey byte per pixel by the library's rule, (r + g + b) / 3.
std::vector<uint8_t> qimage_to_grey(const QImage& image);

// The save kind whose library name matches the extension key of `path`
// (1..12), or 0 when none does.
int32_t save_kind_for_path(const QString& path);

}  // namespace quorvel
