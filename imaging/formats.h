// The one table of file formats. Every list a user sees (the open and save
// dialogs, the Converter page's rows, the About page, the converter's help
// and --to/--from names) and every decision by file name (which reader, which
// writer, toolkit or library, the extension a save appends, the navigation
// list) reads it. A new extension for a format is one more entry in its row.
// No Qt: the toolkit's share is only data here (its format name).
//
// Two keys select a row:
//   - the extension, compared without regard to case (".JPEG" is JPG);
//   - the library's extension key (extension_key in imaging.h: at most three
//     upper-case letters, "JPE" for ".jpeg"), which picks the library's reader.
// The toolkit reads and writes its formats only under their exact lower-case
// extensions; any other spelling goes to the library.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

// Who decodes a format's files in the library, or that the toolkit does.
enum class FormatReader : uint8_t {
  Toolkit,
  Wsq,
  Jp2,
  Jpc,
  Pbm,
  Pgm,
  Ppm,
  Type8,
  Tga,
  Cel,
  Sgi,
  Gif,
  Psd,
  Iff,
  Pcx,
  Transaction,  // a file of records, opened as a transaction, not as one image
};

struct ImageFormat {
  const char* name;         // "WSQ": shown before the description
  const char* description;  // "FBI's Wavelet Scalar Quantization"
  // Lower case, ';'-separated, without dots; the first is the format's own
  // (the one the dialogs show and a save appends).
  const char* extensions;
  FormatReader reader;
  const char* toolkit_format;  // the toolkit's format name ("jpeg"); nullptr: the library's format
  int32_t save_kind;           // the output kind writing it (the first, for Type-8); 0: read only
  bool writes_grey;            // the writer keeps one grey value per pixel
  bool writes_resolution;      // the written file states pixels per inch
};

// "WSQ - FBI's Wavelet Scalar Quantization".
std::string format_caption(const ImageFormat& format);
// The row's extensions in order ("jpg", "jpeg").
std::vector<std::string> format_extensions(const ImageFormat& format);

// Every row, in the order of the open dialog, the Converter page and the
// About page; transaction files come last.
std::span<const ImageFormat> all_formats();
// The rows that hold one picture each (everything but transaction files), in
// the same order: the open dialog's and the Converter page's input rows.
std::span<const ImageFormat> image_formats();
// Whether a folder walk takes the format's files without being told to:
// every image format but Type-8, whose files need their side text file.
bool in_folder_lists(const ImageFormat& format);

// The name's part after its last '.' (after the last '/'), lower-cased; empty without one.
std::string lower_extension(std::string_view path);
// The row of the file name's extension, case ignored; nullptr when none.
const ImageFormat* format_for_path(std::string_view path);
// The row the library reads a file by: its extension key (imaging.h) matched
// against the keys of each row's extensions; nullptr when none.
const ImageFormat* format_for_key(std::string_view key);

// Exactly one of the toolkit's lower-case extensions (.png .jpg .jpeg .pnm
// .bmp .ico .tif .tiff).
bool is_toolkit_path(std::string_view path);

// The output kinds, numbered from 1 in the order of the save dialog.
// 1..kLibraryKindCount are save_image_file's kinds (imaging.h); the two after
// them are the Type-8 forms.
constexpr int32_t kLibraryKindCount = 12;
constexpr int32_t kOutputKindCount = 14;

struct OutputKind {
  int32_t kind;
  const ImageFormat* format;
  int32_t type8_form;  // -1, or the Type-8 form (0 uncompressed, 1 Group 4)
  const char* name;    // the converter's --to name: "wsq", ..., "bin", "bin-g4"
};
// nullptr outside 1..kOutputKindCount.
const OutputKind* output_kind(int32_t kind);
// "WSQ - FBI's ...", with the Type-8 form in brackets for kinds 13 and 14.
std::string output_kind_caption(int32_t kind);
// ".wsq"; empty outside the range.
std::string output_kind_extension(int32_t kind);
// The kind named by the converter's --to (a name, an extension of its
// format such as "jpeg" or "tiff", or the number); 0 when none.
int32_t output_kind_named(std::string_view name);

// The library kind (1..kLibraryKindCount) whose format's key is the
// extension key of `path` (for the library's own formats, the key of any of
// their extensions: ".sgi" is RGB); 0 when none.
int32_t library_kind_for_path(std::string_view path);
// The kind a file name asks for: the toolkit's extensions their own format's
// kind (0 for .pnm and .ico, which have no kind: the toolkit writes them by
// extension), other names the library kind of their key (0 when none).
int32_t output_kind_for_path(std::string_view path);

// The one rule for the name a library kind writes: `path` as given when its
// extension key selects the kind (as above), else `path` with the kind's
// extension appended.
std::string path_with_kind_extension(const std::string& path, int32_t kind);

// Type-8 forms: 0 "Uncompressed scanned binary image data", 1
// "ANSI/EIA-538-1988 facsimile compression"; nullptr for others.
const char* type8_form_name(int32_t form);

}  // namespace quorvel
