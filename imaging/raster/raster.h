// The raster record shared by the legacy formats (SGI, TGA, PCX, IFF ILBM,
// GIF, PSD, CEL/FLI), its conversions, the raster error codes and the reader
// dispatch by file extension.
//
// The record stores pixels like a bottom-up device-independent bitmap: row 0
// is the bottom row of the picture, true-colour pixels are blue, green, red
// (, alpha) bytes, palette images hold indices into blue, green, red entries.
//
// Every function here and every legacy reader/writer returns 0 or one of the
// codes below and records it as the last raster error of the calling thread.
// A reader that fails leaves the record empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum RasterError : int {
  kRasterOk = 0,
  kRasterBadFormat = 1,        // corrupted file or invalid file format
  kRasterBadDepth = 2,         // bits per pixel not valid for this format or for the record
  kRasterNoMemory = 3,         // memory could not be allocated (also: size above the pixel limit)
  kRasterBadSize = 4,          // width or height 0
  kRasterCannotOpen = 7,       // the file cannot be opened
  kRasterUnsupported = 8,      // unsupported file format option
  kRasterNoImage = 9,          // no image record was given
  kRasterBadExtension = 10,    // unsupported file extension
  kRasterShortRead = 11,       // reading the file failed (short read)
  kRasterWriteFailed = 12,     // writing the output file failed
  kRasterCorruptCount = 16,    // a size or count inside the file does not match its content
};

struct RasterImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint8_t bits_per_pixel = 0;   // 1, 4, 8, 16 (5-5-5, blue low), 24 (B,G,R) or 32 (B,G,R,A)
  std::vector<uint8_t> pixels;  // height rows of row_stride bytes, bottom row first
  uint16_t palette_count = 0;   // 0 above 8 bits per pixel
  uint8_t palette_entry_size = 0;  // 3 or 4 (0 without palette)
  std::vector<uint8_t> palette;    // blue, green, red (, 0)
  uint32_t row_stride = 0;
  int32_t dib_layout = 0;          // nonzero: rows padded to 4 bytes, 4-byte palette entries
  int16_t transparent_index = -1;  // -1: none

  uint8_t* row(uint32_t r) { return pixels.data() + static_cast<size_t>(r) * row_stride; }
  const uint8_t* row(uint32_t r) const { return pixels.data() + static_cast<size_t>(r) * row_stride; }
};

// --- last raster error (per thread) ---------------------------------------
int raster_last_error();
// A one-line reason for the last nonzero code (empty after success).
const std::string& raster_last_error_message();
// Records `code` (with `message` as its reason) and returns it.
int raster_record(int code, std::string message = {});

// The most pixels raster_allocate accepts (per thread). Headers can promise
// far more than any file holds; the fuzz harnesses lower it.
int64_t raster_pixel_limit();
void raster_set_pixel_limit(int64_t pixels);

// --- the record -------------------------------------------------------------
void raster_init(RasterImage* image);
void raster_free(RasterImage* image);
// Needs width, height, bits_per_pixel, dib_layout and (palette images)
// palette_count set, 0 meaning a full palette. Storage comes zeroed.
int raster_allocate(RasterImage* image);
// A true-colour copy: 24 bits, or 32 when the source has a transparent index
// (alpha 0 exactly there); sources above 8 bits are copied, 16 bits widened.
// Indices past the palette read as black.
int raster_palette_to_rgb(const RasterImage* source, RasterImage* target);
int raster_copy(const RasterImage* source, RasterImage* target);
int raster_16_to_24(RasterImage* image);
// A 5-bit channel of a 15/16-bit pixel or palette entry widened to 8 bits as
// v * 255 / 31 (0 stays black, 31 becomes 255), as Pillow and ImageMagick
// widen it.
inline uint8_t raster_widen_5bit(unsigned v) { return static_cast<uint8_t>((v & 31u) * 255u / 31u); }
// One byte per pixel, `width` bytes per row, rows in stored order.
int raster_unpack_1bit(const RasterImage* image, std::vector<uint8_t>& bytes);
int raster_unpack_4bit(const RasterImage* image, std::vector<uint8_t>& bytes);
// An 8-bit palette image with at most 16 entries becomes 4 bits (more than 2
// entries) or 1 bit per pixel; anything else is left alone.
int raster_pack_indices(RasterImage* image);

// --- palette entries (stored blue, green, red; the record allocated) -------
void raster_set_palette_entry(RasterImage* image, size_t index, uint8_t red, uint8_t green, uint8_t blue);
// Entries 0 .. count-1 from `count` red, green, blue triples as files store them.
void raster_set_palette_rgb(RasterImage* image, const uint8_t* rgb, size_t count);
// Every entry a grey level: entry i is i * step.
void raster_set_grey_palette(RasterImage* image, unsigned step = 1);

// --- files ------------------------------------------------------------------
// The whole file for a reader: 0, 7 (cannot open), 3 (no memory) or 11.
int raster_read_file(const char* path, std::vector<uint8_t>& bytes);

// For reader modules: reads the file and runs `reader` on its bytes, with the
// record checks and the emptying on failure done once.
int raster_read_path(const char* path, RasterImage* image,
                     int (*reader)(const uint8_t*, size_t, RasterImage*));

// For reader modules: runs `decode` on bytes held in memory with the record
// checks done once; a failed decode leaves the record empty.
int raster_read_bytes(const uint8_t* data, size_t size, RasterImage* image,
                      int (*decode)(const uint8_t*, size_t, RasterImage*));

// For writer modules: saves the bytes atomically; 0, 7 or 12.
int raster_write_file(const char* path, const std::vector<uint8_t>& bytes);

// For writer modules: what every writer of 24- and 32-bit records checks
// first (a record, its depth, 1 to 65535 pixels a side, rows that fit the
// pixel storage); `format` names the format in the reasons. 0 or the code.
int raster_check_for_writer(const RasterImage* image, const char* format);

// Chooses the reader by the extension key: TGA, CEL, RGB, GIF, PSD, IFF, PCX;
// any other key gives 10, a path without '.' gives 8.
int read_image_by_extension(const char* path, RasterImage* image);

int read_sgi_rgb(const char* path, RasterImage* image);
int read_tga(const char* path, RasterImage* image);
int read_pcx(const char* path, RasterImage* image);
int read_iff_ilbm(const char* path, RasterImage* image);
int read_gif(const char* path, RasterImage* image);
int read_psd(const char* path, RasterImage* image);
int read_cel(const char* path, RasterImage* image);

// The same readers on bytes held in memory (the path readers use these).
int read_sgi_rgb_bytes(const uint8_t* data, size_t size, RasterImage* image);
int read_tga_bytes(const uint8_t* data, size_t size, RasterImage* image);
int read_pcx_bytes(const uint8_t* data, size_t size, RasterImage* image);
int read_iff_ilbm_bytes(const uint8_t* data, size_t size, RasterImage* image);

// Writers of 24- and 32-bit records. The encoders build the whole file in
// memory; the path writers save it through the atomic file helper (7 when the
// file cannot be created, 12 when it cannot be fully written).
int encode_sgi_rgb(const RasterImage* image, const std::string& name, std::vector<uint8_t>& out);
int encode_tga(const RasterImage* image, std::vector<uint8_t>& out);
int write_sgi_rgb(const char* path, const RasterImage* image);
int write_tga(const char* path, const RasterImage* image);
