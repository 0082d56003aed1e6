// The library interface: format choice by extension key, output slots and the
// process-wide settings. The formats live in their own modules.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "imaging/diagnostics.h"
#include "imaging/file_io.h"
#include "imaging/formats.h"
#include "imaging/grey.h"
#include "imaging/image_file.h"
#include "imaging/imaging.h"
#include "imaging/large_buffer.h"
#include "imaging/library_state.h"
#include "imaging/pnm/pnm.h"
#include "imaging/type8_file.h"

namespace {

// One message per thread. library_fail writes it, and the entry points below clear it before they
// start, so a success leaves it empty and a failure on another thread cannot replace it.
thread_local std::string g_last_error;

using PnmReader = int32_t (*)(const uint8_t*, int32_t, std::vector<uint8_t>&, int32_t*, int32_t*, std::string*);

// Two result conventions meet here: the file helper gives 0 for success, the Netpbm readers and
// this function give 1. `out` is filled only after the reader has succeeded, so a failure returned
// from here leaves it as it was.
int32_t read_pnm(const char* path, PnmReader reader, ImageFileData& out) {
  std::vector<uint8_t> file;
  int32_t r = read_raw_from_filesize(path, file);
  if (r != 0) return library_fail(r, std::string("cannot read ") + path);
  // The readers take a 32-bit length, so this test must come before the cast in the reader call.
  if (file.size() > INT32_MAX) return library_fail(kLoadTooLarge, std::string("file too large: ") + path);
  std::vector<uint8_t> decoded;
  int32_t w = 0, h = 0;
  std::string why;
  r = reader(file.data(), static_cast<int32_t>(file.size()), decoded, &w, &h, &why);
  if (r != 1) return library_fail(r, std::string("not a valid Netpbm file: ") + path + ": " + why);
  out.planar = std::move(decoded);
  out.width = w;
  out.height = h;
  return 1;
}

// The output slot a key's loads fill.
OutputSlot slot_for_key(const std::string& key) {
  const quorvel::ImageFormat* format = quorvel::format_for_key(key);
  switch (format ? format->reader : quorvel::FormatReader::Toolkit) {
    case quorvel::FormatReader::Jp2: return OutputSlot::Jp2;
    case quorvel::FormatReader::Jpc: return OutputSlot::Jpc;
    case quorvel::FormatReader::Pbm: return OutputSlot::Pbm;
    case quorvel::FormatReader::Pgm: return OutputSlot::Pgm;
    case quorvel::FormatReader::Ppm: return OutputSlot::Ppm;
    case quorvel::FormatReader::Type8: return OutputSlot::Type8;
    default: return OutputSlot::Legacy;
  }
}

// Turns the writer's 0 into the interface's 1. The bytes are complete before this call, so running
// out of memory while encoding happens before the target is written.
int32_t save_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  int32_t r = write_raw_from_memsize(path.c_str(), bytes.data(), bytes.size());
  if (r != 0) return library_fail(r, "cannot write " + path);
  return 1;
}

}  // namespace

// Built on the first call, so it can be used at any point of start-up. Callers get a reference to
// the one shared object, and a change shows in the next load or save that copies it.
LibrarySettings& library_settings() {
  static LibrarySettings settings;
  return settings;
}

LastWsqDecode& last_wsq_decode() {
  thread_local LastWsqDecode last;
  return last;
}

// Count sizes the array, so it has to stay the last enumerator. The array never grows, so a
// returned reference stays good; the bytes inside change with the next load into that slot.
std::vector<uint8_t>& output_slot(OutputSlot slot) {
  static std::array<std::vector<uint8_t>, static_cast<size_t>(OutputSlot::Count)> slots;
  return slots[static_cast<size_t>(slot)];
}

// Returns the code unchanged, so that a failing branch can record its message and leave in one
// statement.
int32_t library_fail(int32_t code, std::string message) {
  g_last_error = std::move(message);
  return code;
}

// This is a reference to the live string, not a copy: the next load or save on this thread clears
// it, so keep a copy if the text is needed longer.
const std::string& imaging_last_error() { return g_last_error; }

void set_max_image_pixels(int64_t pixels) {
  // The ceiling keeps every size computation below far from overflow.
  library_settings().max_pixels = pixels < 1 ? kDefaultMaxImagePixels : std::min(pixels, kMaxImagePixels);
}
int64_t get_max_image_pixels() { return library_settings().max_pixels; }

// `grey` must not point into `slot`, which is emptied before the grey bytes are read. The result
// is the same plane three times: a 2 x 1 image 7, 9 becomes 7, 9, 7, 9, 7, 9.
void grey_to_planar(const uint8_t* grey, int32_t width, int32_t height, std::vector<uint8_t>& slot) {
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Appended, not cleared and overwritten: the slot's memory is touched once.
  slot.clear();
  // A refused reservation is raised as bad_alloc, the exception that the entry points below turn
  // into kLoadTooLarge.
  if (!quorvel::reserve_large(slot, 3 * plane)) throw std::bad_alloc();
  for (size_t c = 0; c < 3; ++c) slot.insert(slot.end(), grey, grey + plane);
}

std::vector<uint8_t> planar_to_grey(const uint8_t* planar, int32_t width, int32_t height) {
  const size_t plane = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> grey(plane);
  const uint8_t* r = planar;
  const uint8_t* g = planar + plane;
  const uint8_t* b = planar + 2 * plane;
  // The plain mean, rounded down: 10, 20, 31 sum to 61 and give 20. The sum is formed in int, so 3
  // * 255 does not wrap, and three equal planes give back their exact value.
  for (size_t i = 0; i < plane; ++i) grey[i] = static_cast<uint8_t>((r[i] + g[i] + b[i]) / 3);
  return grey;
}

std::string extension_key(const std::string& path, bool* has_dot) {
  auto dot = path.find_last_of('.');
  if (has_dot) *has_dot = dot != std::string::npos;
  if (dot == std::string::npos) return {};
  // substr stops at the end of the string, so short extensions are fine: "a.jpeg" gives "JPE",
  // "a.pb" gives "PB", and "a." gives an empty key with has_dot true.
  std::string key = path.substr(dot + 1, 3);
  for (char& c : key)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return key;
}

const char* save_kind_name(int32_t kind) {
  // The range test has to come first, because the table entry is dereferenced without a null
  // check.
  return kind >= 1 && kind <= quorvel::kLibraryKindCount ? quorvel::output_kind(kind)->format->name : nullptr;
}

const char* save_kind_extension(int32_t kind) {
  // Built once and kept for the life of the program, so the returned c_str() pointers stay valid.
  // Entry 0 is unused because kinds start at 1.
  static const auto extensions = [] {
    std::array<std::string, quorvel::kLibraryKindCount + 1> out;
    for (int32_t k = 1; k <= quorvel::kLibraryKindCount; ++k) out[static_cast<size_t>(k)] = quorvel::output_kind_extension(k);
    return out;
  }();
  return kind >= 1 && kind <= quorvel::kLibraryKindCount ? extensions[static_cast<size_t>(kind)].c_str() : nullptr;
}

namespace {

int32_t read_by_key(const char* path, const ImageFileParams& params, ImageFileData& out) {
  bool has_dot = false;
  const std::string key = extension_key(path, &has_dot);
  if (!has_dot) return library_fail(kLoadNoExtension, std::string("file name has no extension: ") + path);

  const quorvel::ImageFormat* format = quorvel::format_for_key(key);
  // The default branch serves both a key without a table entry and a format that has no reader
  // case here.
  switch (format ? format->reader : quorvel::FormatReader::Toolkit) {
    case quorvel::FormatReader::Wsq: return read_wsq_file(path, out);
    case quorvel::FormatReader::Jp2: return read_jpeg2000_file(path, "jp2", out);
    case quorvel::FormatReader::Jpc: return read_jpeg2000_file(path, "jpc", out);
    case quorvel::FormatReader::Pbm: return read_pnm(path, pnm_read_pbm, out);
    case quorvel::FormatReader::Pgm: return read_pnm(path, pnm_read_pgm, out);
    case quorvel::FormatReader::Ppm: return read_pnm(path, pnm_read_ppm, out);
    case quorvel::FormatReader::Type8: return read_type8_file(path, params, out);
    default: return read_legacy_file(path, out);  // the raster readers, or "unknown image format"
  }
}

int32_t load_into_slot(const char* path, int32_t* width, int32_t* height, unsigned char** pixels) {
  *width = 0;
  *height = 0;
  *pixels = nullptr;
  const std::string key = extension_key(path);
  // WSQ loads also set the ppi, comment and frame numbers.
  const quorvel::ImageFormat* format = quorvel::format_for_key(key);
  // This branch bypasses read_image_file, so it relies on the pixel limit and the exception
  // handling that load_image_file has already set up.
  if (format && format->reader == quorvel::FormatReader::Wsq) return load_wsq_file(path, width, height, pixels);

  const LibrarySettings& s = library_settings();
  // Only the fields for reading are copied. The WSQ output fields keep their defaults, as
  // read_by_key passes the parameters to the Type-8 reader alone.
  ImageFileParams params;
  params.type8_width = s.type8_width;
  params.type8_height = s.type8_height;
  params.type8_compression = s.type8_compression;
  params.max_pixels = s.max_pixels;
  ImageFileData data;
  const int32_t r = read_image_file(path, params, data);
  // Leaving here keeps the slot untouched, so pixels from an earlier load of this format survive a
  // failed one.
  if (r != 1) return r;
  auto& slot = output_slot(slot_for_key(key));
  // The move replaces the slot's old buffer, which ends the life of the pointer given out by the
  // previous load into this slot. The new pointer must therefore be taken after this line.
  slot = std::move(data.planar);
  *width = data.width;
  *height = data.height;
  *pixels = slot.data();
  return 1;
}

// The size is checked by division, so width * height is never formed before it is known to fit:
// with a limit of 2^28 and a width of 20000, heights above 13421 are refused. The `width > 0` test
// guards the division. The check comes before the switch, so it also applies to kinds that write
// nothing.
int32_t write_by_kind(const char* path, int32_t kind, int32_t width, int32_t height, const unsigned char* pixels,
                      const ImageFileParams& params) {
  // Kinds 13 and 14 exist in the enum but lie beyond the library's 12, so they end here with 0
  // rather than a negative code.
  if (kind < 1 || kind > quorvel::kLibraryKindCount) return library_fail(0, "unknown save kind " + std::to_string(kind));
  const std::string target = quorvel::path_with_kind_extension(path, kind);
  // Saving is not bound by the reading limit: an image already held is
  // written whatever the setting, up to what the library can address.
  if (width < 0 || height < 0 || (width > 0 && height > kMaxImagePixels / width))
    return library_fail(kLoadTooLarge, "image size out of range");

  switch (kind) {
    case kSaveWsq:
      return write_wsq_file(target.c_str(), width, height, pixels, params);
    case kSaveRgb:
    case kSaveTga:
      return save_legacy_file(target.c_str(), kind, width, height, pixels);
    case kSaveJp2:
      // Only the JP2 form is given the resolution; the bare code stream below is saved without it.
      return save_jpeg2000_file(target.c_str(), "jp2", width, height, pixels, params.stated_ppi);
    case kSaveJpc:
      return save_jpeg2000_file(target.c_str(), "jpc", width, height, pixels);
    case kSavePbm:
      return save_bytes(target, pnm_write_pbm(pixels, width, height));
    case kSavePgm:
      return save_bytes(target, pnm_write_pgm(pixels, width, height));
    case kSavePpm:
      return save_bytes(target, pnm_write_ppm(pixels, width, height));
    default:  // 2..5: the application's toolkit writes these
      return 1;
  }
}

// Clears the outputs a failed load must leave empty.
int32_t out_of_memory(const char* what, const char* path, int32_t* width, int32_t* height, unsigned char** pixels) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (pixels) *pixels = nullptr;
  return library_fail(kLoadTooLarge, std::string("not enough memory to ") + what + " " + path);
}

}  // namespace

namespace {

// The call's result into the caller's error slot.
int32_t report(int32_t code, const quorvel::DiagnosticScope& diagnostics, ImagingError* error) {
  if (error) {
    error->code = code;
    error->message = code == 1 ? std::string() : g_last_error;
    error->detail = code == 1 ? std::string() : diagnostics.last_reason();
  }
  return code;
}

int32_t read_guarded(const char* path, const ImageFileParams& params, ImageFileData& out) {
  try {
    return read_by_key(path, params, out);
  } catch (const std::bad_alloc&) {
    // Drops anything a reader had already stored, so an exception never leaves a half-filled
    // result, and frees that memory before the message is built.
    out = ImageFileData();
    return out_of_memory("load", path, nullptr, nullptr, nullptr);
  } catch (const std::exception& e) {
    out = ImageFileData();
    return library_fail(kLoadReaderFailed, std::string("cannot load ") + path + ": " + e.what());
  }
}

int32_t write_guarded(const char* path, int32_t kind, int32_t width, int32_t height, const unsigned char* pixels,
                      const ImageFileParams& params) {
  try {
    return write_by_kind(path, kind, width, height, pixels, params);
  } catch (const std::bad_alloc&) {
    return out_of_memory("save", path, nullptr, nullptr, nullptr);
  } catch (const std::exception& e) {
    return library_fail(kSaveWriterFailed, std::string("cannot save ") + path + ": " + e.what());
  }
}

}  // namespace

// Allocation failure anywhere below becomes the "too large" result: no
// exception leaves the library's interface.
int32_t read_image_file(const char* path, const ImageFileParams& params, ImageFileData& out, ImagingError* error) {
  g_last_error.clear();
  const quorvel::DiagnosticScope diagnostics;
  const PixelLimitScope limit(params.max_pixels);
  // The scope is passed by reference and queried inside report, after the read has finished, so it
  // already holds what the codec printed.
  return report(read_guarded(path, params, out), diagnostics, error);
}

// Reads the file as Type-8 whatever its name is, as no extension key is consulted. Form and size
// come from `params`.
int32_t read_type8_data_file(const char* path, const ImageFileParams& params, ImageFileData& out,
                             ImagingError* error) {
  g_last_error.clear();
  const quorvel::DiagnosticScope diagnostics;
  const PixelLimitScope limit(params.max_pixels);
  int32_t r = 0;
  try {
    r = read_type8_file(path, params, out);
  } catch (const std::bad_alloc&) {
    out = ImageFileData();
    r = out_of_memory("load", path, nullptr, nullptr, nullptr);
  }
  return report(r, diagnostics, error);
}

int32_t load_image_file(const char* path, int32_t* width, int32_t* height, unsigned char** pixels) {
  g_last_error.clear();
  // read_image_file sets the same limit again for the other formats; this one is needed for the
  // WSQ branch, which does not pass through it.
  const PixelLimitScope limit(library_settings().max_pixels);
  try {
    return load_into_slot(path, width, height, pixels);
  } catch (const std::bad_alloc&) {
    return out_of_memory("load", path, width, height, pixels);
  } catch (const std::exception& e) {
    // Called for its clearing of the outputs. The message it records is replaced by the next line,
    // so the two must stay in this order.
    out_of_memory("load", path, width, height, pixels);
    return library_fail(kLoadReaderFailed, std::string("cannot load ") + path + ": " + e.what());
  }
}

int32_t write_image_file(const char* path, int32_t kind, int32_t width, int32_t height,
                         const unsigned char* pixels, const ImageFileParams& params, ImagingError* error) {
  // Unlike the read functions, this sets no pixel limit, because write_by_kind applies its own
  // fixed ceiling.
  g_last_error.clear();
  const quorvel::DiagnosticScope diagnostics;
  return report(write_guarded(path, kind, width, height, pixels, params), diagnostics, error);
}

int32_t save_image_file(const char* path, int32_t kind, int32_t width, int32_t height,
                        const unsigned char* pixels) {
  // The change is made in the shared settings before the save is tried, so even after a failed
  // save get_wsq_comment returns "" instead of nullptr.
  if (kind == kSaveWsq) {
    // An unset comment becomes the empty comment the file was written with.
    LibrarySettings& s = library_settings();
    if (!s.wsq_comment) s.wsq_comment = std::string();
  }
  const LibrarySettings& s = library_settings();
  // stated_ppi is not among the settings and stays 0, so a JP2 file saved through this function
  // states no resolution.
  ImageFileParams params;
  params.wsq_bitrate = s.wsq_bitrate;
  params.wsq_ppi = s.wsq_ppi;
  params.wsq_comment = s.wsq_comment;
  return write_image_file(path, kind, width, height, pixels, params);
}

void set_wsq_bitrate(double bitrate) { library_settings().wsq_bitrate = bitrate; }
double get_wsq_bitrate() { return library_settings().wsq_bitrate; }
void set_wsq_ppi(int32_t ppi) { library_settings().wsq_ppi = ppi; }
int32_t get_wsq_ppi() { return library_settings().wsq_ppi; }
// Null and "" differ: null removes the comment, so the getter returns nullptr, while "" stores an
// empty one.
void set_wsq_comment(const char* text) {
  if (text)
    library_settings().wsq_comment = std::string(text);
  else
    library_settings().wsq_comment.reset();
}
// Points into the settings' own string, so the pointer is good only until the comment is next set
// or removed.
const char* get_wsq_comment() {
  const auto& c = library_settings().wsq_comment;
  return c ? c->c_str() : nullptr;
}
int32_t get_wsq_implementation_number() { return last_wsq_decode().software_number; }
int32_t get_wsq_encoder_number() { return last_wsq_decode().encoder_number; }
// Call this before loading a ".bin" file: load_into_slot copies the three values at each load, and
// they stay in force until set again.
void set_type8_parameters(int32_t width, int32_t height, int32_t compression) {
  auto& s = library_settings();
  s.type8_width = width;
  s.type8_height = height;
  s.type8_compression = compression;
}

// For malloc'd buffers only. Pixels from load_image_file belong to a vector in an output slot and
// must not be passed here.
void free_image_buffer(void* buffer) {
  // A released buffer's address may come back from malloc for someone else:
  // it must no longer count as ours.
  forget_handed_out_buffer(buffer);
  std::free(buffer);
}
