/*
 * Answers questions about file formats from two constant tables: one row per format, and one entry
 * per output kind that points back at its format's row. File names reach a row by one of two
 * routes, the extension as text or the key that extension_key makes of it, and the two can
 * disagree for the same name. Lookups walk the rows in order and the first match wins, so row
 * order matters. The tables are compile-time constants, so pointers and spans handed out stay
 * valid for the whole run.
 */
#include "imaging/formats.h"

#include <array>

#include "imaging/imaging.h"

namespace quorvel {

namespace {

using R = FormatReader;

// Rows in the order of every list. The captions are the ones users know from
// the window; the descriptions name each format by its proper name.
constexpr ImageFormat kFormats[] = {
    {"WSQ", "FBI's Wavelet Scalar Quantization", "wsq", R::Wsq, nullptr, 1, true, true},
    {"JP2", "JPEG-2000 Part-1", "jp2", R::Jp2, nullptr, 8, false, false},
    {"JPC", "JPEG-2000 Code Stream", "jpc;j2k;j2c", R::Jpc, nullptr, 9, false, false},
    {"JPG", "Joint Photographic Experts Group", "jpg;jpeg", R::Toolkit, "jpeg", 5, false, true},
    {"PNG", "Portable Network Graphics", "png", R::Toolkit, "png", 4, false, true},
    // The toolkit cannot tell its writer from ".pnm": it writes a pixmap.
    {"PNM", "Portable Any Map", "pnm", R::Toolkit, "ppm", 0, false, false},
    {"BMP", "Windows Bitmap Graphics", "bmp", R::Toolkit, "bmp", 2, false, true},
    {"ICO", "Windows icons", "ico", R::Toolkit, "ico", 0, false, false},
    {"TIF", "Tagged Image File Format", "tif;tiff", R::Toolkit, "tiff", 3, false, true},
    {"GIF", "CompuServe Graphics Interchange Format", "gif", R::Gif, nullptr, 0, false, false},
    {"TGA", "Truevision Targa Graphic", "tga", R::Tga, nullptr, 7, false, false},
    {"PCX", "ZSoft Paintbrush (PC Paintbrush Bitmap Graphic)", "pcx", R::Pcx, nullptr, 0, false, false},
    {"RGB", "Silicon Graphics International true color", "rgb;sgi;bw", R::Sgi, nullptr, 6, false, false},
    {"PSD", "Photoshop", "psd", R::Psd, nullptr, 0, false, false},
    {"CEL", "Autodesk / Animator Graphic (FLC and FLI formats)", "cel", R::Cel, nullptr, 0, false, false},
    {"IFF", "Amiga Bitmap Graphic", "iff", R::Iff, nullptr, 0, false, false},
    {"PBM", "Portable Bitmap Format", "pbm", R::Pbm, nullptr, 10, true, false},
    {"PGM", "Portable Graymap Format", "pgm", R::Pgm, nullptr, 11, true, false},
    {"PPM", "Portable Pixmap Format", "ppm", R::Ppm, nullptr, 12, false, false},
    {"BIN", "ANSI/NIST-ITL 1-2000 Type-8 signature", "bin", R::Type8, nullptr, 13, true, false},
    {"AN2", "ANSI/NIST-ITL transaction (.an2, .eft, .nist, .int)", "an2;eft;nist;int", R::Transaction, nullptr, 0,
     false, false},
};
// Drops the last row, the transaction format, from the one-picture formats. A row added after it
// would let transactions into image_formats() and shut the new row out.
constexpr size_t kImageFormatCount = std::size(kFormats) - 1;

// Runs while the tables are built at compile time. A misspelt name still compiles and leaves a
// null format in the kind, which key_selects_kind and the caption code would dereference.
constexpr const ImageFormat* row(const char* name) {
  for (const ImageFormat& f : kFormats)
    if (std::string_view(f.name) == name) return &f;
  return nullptr;
}

// Entry i must hold kind i + 1, because output_kind indexes by kind - 1. The numbers must also
// agree with save_kind in kFormats; the BIN row serves two kinds and states the first, 13.
constexpr OutputKind kOutputKinds[kOutputKindCount] = {
    {1, row("WSQ"), -1, "wsq"},  {2, row("BMP"), -1, "bmp"},  {3, row("TIF"), -1, "tif"},
    {4, row("PNG"), -1, "png"},  {5, row("JPG"), -1, "jpg"},  {6, row("RGB"), -1, "rgb"},
    {7, row("TGA"), -1, "tga"},  {8, row("JP2"), -1, "jp2"},  {9, row("JPC"), -1, "jpc"},
    {10, row("PBM"), -1, "pbm"}, {11, row("PGM"), -1, "pgm"}, {12, row("PPM"), -1, "ppm"},
    {13, row("BIN"), 0, "bin"},  {14, row("BIN"), 1, "bin-g4"},
};

constexpr const char* kType8FormNames[] = {"Uncompressed scanned binary image data",
                                           "ANSI/EIA-538-1988 facsimile compression"};

// Changes ASCII letters only and ignores the locale, so the bytes of a UTF-8 name pass through
// unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Calls `visit` with each extension of the row until it returns true.
template <typename Visit>
bool any_extension(const ImageFormat& format, Visit visit) {
  std::string_view rest(format.extensions);
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    // For the last extension `end` is npos and substr takes all that is left. "jpg;jpeg" visits
    // "jpg", drops four characters, visits "jpeg" and stops.
    if (visit(rest.substr(0, end))) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The name's extension as written (no dot), and whether it has one.
std::string_view raw_extension(std::string_view path, bool* has_dot) {
  // The directory part is cut off first, so the dot in "a.d/file" does not count. "file." has a
  // dot and an empty extension, which `has_dot` tells apart from no dot. The result is a view into
  // `path` and lives no longer than its text.
  const size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  *has_dot = dot != std::string_view::npos;
  return *has_dot ? name.substr(dot + 1) : std::string_view();
}

// The library's key of a bare extension ("tiff" -> "TIF").
std::string extension_key_of(std::string_view extension) {
  // Appended, not "." + string: gcc 12 at -O3 warns falsely (-Wrestrict) on the insert.
  std::string name(1, '.');
  name.append(extension);
  return extension_key(name);
}

// Whether the library writes `kind` under a name of this key: its format's
// name, or for the library's own formats the key of any of their extensions
// (".sgi" and ".bw" are SGI files). The toolkit's rows keep to their name
// (".JPEG" has no kind).
bool key_selects_kind(const std::string& key, const OutputKind& kind) {
  if (key == kind.format->name) return true;
  return !kind.format->toolkit_format &&
         any_extension(*kind.format, [&key](std::string_view e) { return extension_key_of(e) == key; });
}

}  // namespace

std::string format_caption(const ImageFormat& format) {
  return std::string(format.name) + " - " + format.description;
}

std::vector<std::string> format_extensions(const ImageFormat& format) {
  std::vector<std::string> out;
  any_extension(format, [&out](std::string_view e) {
    out.emplace_back(e);
    // Returning false keeps the walk going to the end of the row.
    return false;
  });
  return out;
}

std::span<const ImageFormat> all_formats() { return kFormats; }

std::span<const ImageFormat> image_formats() { return std::span<const ImageFormat>(kFormats, kImageFormatCount); }

bool in_folder_lists(const ImageFormat& format) {
  return format.reader != FormatReader::Type8 && format.reader != FormatReader::Transaction;
}

std::string lower_extension(std::string_view path) {
  bool has_dot = false;
  std::string ext(raw_extension(path, &has_dot));
  for (char& c : ext) c = lower(c);
  return ext;
}

const ImageFormat* format_for_path(std::string_view path) {
  bool has_dot = false;
  raw_extension(path, &has_dot);
  if (!has_dot) return nullptr;
  const std::string ext = lower_extension(path);
  for (const ImageFormat& f : kFormats)
    if (any_extension(f, [&ext](std::string_view e) { return e == ext; })) return &f;
  return nullptr;
}

// The key is compared as given, so it must already have the form extension_key produces. Each
// listed extension is turned into its key first, which lets an extension longer than the key still
// match.
const ImageFormat* format_for_key(std::string_view key) {
  for (const ImageFormat& f : kFormats)
    if (any_extension(f, [key](std::string_view e) { return extension_key_of(e) == key; })) return &f;
  return nullptr;
}

// Case is kept on purpose: "a.png" is the toolkit's, while "a.PNG" is not and goes on to the
// library.
bool is_toolkit_path(std::string_view path) {
  bool has_dot = false;
  const std::string_view ext = raw_extension(path, &has_dot);
  if (!has_dot) return false;
  for (const ImageFormat& f : kFormats)
    if (f.reader == FormatReader::Toolkit && any_extension(f, [ext](std::string_view e) { return e == ext; }))
      return true;
  return false;
}

const OutputKind* output_kind(int32_t kind) {
  return kind >= 1 && kind <= kOutputKindCount ? &kOutputKinds[kind - 1] : nullptr;
}

std::string output_kind_caption(int32_t kind) {
  const OutputKind* k = output_kind(kind);
  if (!k) return {};
  std::string caption = format_caption(*k->format);
  // Kinds 13 and 14 share one row, so without the form their captions would be identical. The -1
  // of the other kinds must not reach type8_form_name, whose nullptr cannot be appended.
  if (k->type8_form >= 0) caption += std::string(" (") + type8_form_name(k->type8_form) + ")";
  return caption;
}

std::string output_kind_extension(int32_t kind) {
  const OutputKind* k = output_kind(kind);
  return k ? "." + format_extensions(*k->format).front() : std::string();
}

// Tries a number first, then the kinds' own names, then other extensions of their formats. ".JPEG"
// becomes "jpeg", matches no name and is found in the JPG row, giving 5; "15" is out of range and
// gives 0.
int32_t output_kind_named(std::string_view name) {
  std::string n(name);
  for (char& c : n) c = lower(c);
  if (!n.empty() && n.front() == '.') n.erase(0, 1);
  if (n.empty()) return 0;
  if (n.find_first_not_of("0123456789") == std::string::npos) {
    // Nine digits always fit an int; a longer number could make stoi throw, so it counts as no
    // kind.
    const int kind = n.size() <= 9 ? std::stoi(n) : 0;
    return output_kind(kind) ? kind : 0;
  }
  for (const OutputKind& k : kOutputKinds)
    if (n == k.name) return k.kind;
  // Another extension of a format with a kind: "jpeg", "tiff".
  for (const OutputKind& k : kOutputKinds)
    if (k.type8_form < 0 && any_extension(*k.format, [&n](std::string_view e) { return e == n; })) return k.kind;
  return 0;
}

int32_t library_kind_for_path(std::string_view path) {
  const std::string key = extension_key(std::string(path));
  // Stops before the Type-8 kinds, so a ".bin" name gives 0 here although output_kind_named knows
  // "bin".
  for (int32_t kind = 1; kind <= kLibraryKindCount; ++kind)
    if (key_selects_kind(key, kOutputKinds[kind - 1])) return kind;
  return 0;
}

int32_t output_kind_for_path(std::string_view path) {
  // The pointer needs no null check: is_toolkit_path has just matched the same extension in the
  // same table.
  if (is_toolkit_path(path)) return format_for_path(path)->save_kind;
  return library_kind_for_path(path);
}

std::string path_with_kind_extension(const std::string& path, int32_t kind) {
  const OutputKind* k = output_kind(kind);
  // An unknown kind leaves the name alone. For kind 6 "x.sgi" is kept, while "x.bmp" for kind 1
  // becomes "x.bmp.wsq" because the old extension is not removed.
  if (!k || key_selects_kind(extension_key(path), *k)) return path;
  return path + output_kind_extension(kind);
}

const char* type8_form_name(int32_t form) { return form == 0 || form == 1 ? kType8FormNames[form] : nullptr; }

}  // namespace quorvel
