// The raster record: allocation, copies and depth conversions, the last
// raster error and the reader dispatch by extension key.
#include "imaging/raster/raster.h"

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "imaging/file_io.h"
#include "imaging/imaging.h"
#include "imaging/large_buffer.h"
#include "imaging/library_state.h"

namespace {

// Error code, message and pixel limit belong to the calling thread: an error must be read on the
// thread where the call failed, and a limit set on one thread does not apply to images allocated
// on another.
thread_local int g_last_raster_error = 0;
thread_local std::string g_last_raster_message;
thread_local int64_t g_pixel_limit = kMaxImagePixels;

bool valid_depth(unsigned bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Rounds up to whole bytes: 10 pixels of 1 bit are (10 + 7) / 8 = 2 bytes. The 64-bit width keeps
// the product from wrapping for 32-bit widths.
uint64_t packed_row_bytes(uint64_t width, unsigned bits) { return (width * bits + 7) / 8; }

uint64_t stride_for(uint64_t width, unsigned bits, int32_t dib_layout) {
  uint64_t stride = packed_row_bytes(width, bits);
  // Any non-zero layout, negative ones too, pads rows to a multiple of 4 bytes: 5 pixels of 24
  // bits take 15 bytes and get a stride of 16.
  if (dib_layout != 0) stride = (stride + 3) & ~uint64_t{3};
  return stride;
}

// A record built elsewhere must hold the rows and palette its fields promise
// before anything walks over them.
bool consistent(const RasterImage& img) {
  if (!valid_depth(img.bits_per_pixel)) return false;
  // A stride wider than the packed row is accepted, so code that walks the rows must step by
  // row_stride and not by a width it works out itself.
  if (img.row_stride < packed_row_bytes(img.width, img.bits_per_pixel)) return false;
  if (img.pixels.size() < static_cast<uint64_t>(img.row_stride) * img.height) return false;
  return true;
}

// Hands back storage of `n` zero bytes, or false when it cannot be had.
bool zeroed(std::vector<uint8_t>& v, uint64_t n) {
  try {
    // Huge pages before the clearing touches the memory.
    std::vector<uint8_t> fresh;
    if (!quorvel::reserve_large(fresh, static_cast<size_t>(n))) return false;
    fresh.resize(static_cast<size_t>(n));
    // The swap comes last, so a failed request leaves v as it was; the old storage goes into fresh
    // and is freed with it.
    v.swap(fresh);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

// Swapping with an empty temporary gives the memory back at once; clear() would keep the capacity.
void release(std::vector<uint8_t>& v) { std::vector<uint8_t>().swap(v); }

}  // namespace

int raster_last_error() { return g_last_raster_error; }
const std::string& raster_last_error_message() { return g_last_raster_message; }

// Returns the code it was given, so a caller can record and return in one statement. Code 0 wipes
// the earlier message; a non-zero code without text gets a generic one, so a failure has a message
// to show.
int raster_record(int code, std::string message) {
  g_last_raster_error = code;
  if (code == 0)
    g_last_raster_message.clear();
  else
    g_last_raster_message = message.empty() ? "raster error " + std::to_string(code) : std::move(message);
  return code;
}

int64_t raster_pixel_limit() { return g_pixel_limit; }
// Zero or a negative number restores the default. The stored limit therefore stays positive, which
// the unsigned comparison in raster_allocate depends on.
void raster_set_pixel_limit(int64_t pixels) { g_pixel_limit = pixels > 0 ? pixels : kMaxImagePixels; }

void raster_init(RasterImage* image) {
  // The record's storage is owned by value, so the empty state can be had
  // without leaking whatever it held.
  if (image) *image = RasterImage();
}

// Leaves the last error alone, so a failing reader can record its message first and empty the
// record afterwards.
void raster_free(RasterImage* image) {
  if (!image) return;
  release(image->pixels);
  release(image->palette);
  image->width = image->height = 0;
  image->bits_per_pixel = 0;
  image->palette_count = 0;
  image->palette_entry_size = 0;
  image->row_stride = 0;
  image->dib_layout = 0;
  // -1 stands for no transparent colour, because 0 is a valid palette index.
  image->transparent_index = -1;
}

// The caller fills in width, height, bits per pixel and, where they matter, dib_layout,
// palette_count and palette_entry_size; the row stride, zeroed pixels and zeroed palette come from
// here. A failure does not reset the size fields, so the caller still has to call raster_free
// before handing the record on.
int raster_allocate(RasterImage* image) {
  if (!image) return raster_record(kRasterNoImage, "no image record");
  const uint64_t pixels = static_cast<uint64_t>(image->width) * image->height;
  if (pixels == 0) return raster_record(kRasterBadSize, "image width or height is 0");
  if (!valid_depth(image->bits_per_pixel))
    return raster_record(kRasterBadDepth, "bits per pixel " + std::to_string(image->bits_per_pixel) + " not supported");
  // Old storage goes before the new is requested, so the two are not held at the same time. The
  // refusals above this point leave it in place.
  release(image->pixels);
  release(image->palette);
  // Checked before memory is requested, so a few header bytes promising a huge picture cost
  // nothing.
  if (pixels > static_cast<uint64_t>(g_pixel_limit))
    return raster_record(kRasterNoMemory, "image of " + std::to_string(image->width) + " x " +
                                              std::to_string(image->height) + " pixels is too large");
  if (image->bits_per_pixel > 8) {
    image->palette_entry_size = 0;
    image->palette_count = 0;
  } else {
    // An entry size above 3 set by the caller is a request for 4-byte entries and is honoured even
    // without a DIB layout; raster_copy relies on this to keep the source's entry size.
    image->palette_entry_size = (image->dib_layout > 0 || image->palette_entry_size > 3) ? 4 : 3;
    // A count of 0 asks for the full palette of the depth, 16 entries at 4 bits. Callers can read
    // the count back after the call, as the PCX reader does.
    if (image->palette_count == 0) image->palette_count = static_cast<uint16_t>(1u << image->bits_per_pixel);
    if (!zeroed(image->palette, uint64_t{image->palette_count} * image->palette_entry_size))
      return raster_record(kRasterNoMemory, "no memory for the palette");
  }
  const uint64_t stride = stride_for(image->width, image->bits_per_pixel, image->dib_layout);
  // row_stride has 32 bits; without this test the cast below would cut a longer stride short and
  // the rows would overlap.
  if (stride > UINT32_MAX) {
    release(image->palette);
    return raster_record(kRasterNoMemory, "image rows too long");
  }
  image->row_stride = static_cast<uint32_t>(stride);
  if (!zeroed(image->pixels, stride * image->height)) {
    release(image->palette);
    return raster_record(kRasterNoMemory, "no memory for the pixels");
  }
  return raster_record(kRasterOk);
}

int raster_copy(const RasterImage* source, RasterImage* target) {
  if (!source || !target) return raster_record(kRasterNoImage, "no image record");
  // Has to come before raster_free, which would otherwise empty the source as well.
  if (source == target) return raster_record(kRasterOk);
  raster_free(target);
  target->width = source->width;
  target->height = source->height;
  target->bits_per_pixel = source->bits_per_pixel;
  target->palette_count = source->palette_count;
  target->dib_layout = source->dib_layout;
  target->transparent_index = source->transparent_index;
  // The copy keeps the source's entry size, so the palette bytes fit.
  target->palette_entry_size = source->palette_entry_size;
  // An empty source is not an error: the target gets its fields and no storage. raster_allocate
  // would refuse the zero size.
  if (source->width == 0 || source->height == 0) return raster_record(kRasterOk);
  if (!consistent(*source)) {
    raster_free(target);
    return raster_record(kRasterBadFormat, "inconsistent image record");
  }
  int r = raster_allocate(target);
  if (r != 0) {
    raster_free(target);
    return r;
  }
  std::memcpy(target->pixels.data(), source->pixels.data(),
              std::min<size_t>(target->pixels.size(), static_cast<size_t>(source->row_stride) * source->height));
  const size_t palette_bytes = std::min(target->palette.size(), source->palette.size());
  if (palette_bytes) std::memcpy(target->palette.data(), source->palette.data(), palette_bytes);
  return raster_record(kRasterOk);
}

// Converts into a separate buffer and swaps it in at the end, so a failure leaves the 16-bit image
// usable.
int raster_16_to_24(RasterImage* image) {
  if (!image) return raster_record(kRasterNoImage, "no image record");
  if (image->bits_per_pixel != 16 || !consistent(*image))
    return raster_record(kRasterBadDepth, "not a 16-bit image");
  const uint64_t stride = stride_for(image->width, 24, image->dib_layout);
  std::vector<uint8_t> out;
  if (stride > UINT32_MAX || !zeroed(out, stride * image->height))
    return raster_record(kRasterNoMemory, "no memory for the 24-bit pixels");
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* src = image->row(y);
    uint8_t* dst = out.data() + y * stride;
    for (uint32_t x = 0; x < image->width; ++x) {
      // The low byte comes first. The lowest five bits go to blue, the next five to green and the
      // next to red: bytes 00 7C make v = 0x7C00, and v >> 10 = 31 is full red.
      const unsigned v = static_cast<unsigned>(src[2 * x] | src[2 * x + 1] << 8);
      dst[3 * x + 0] = raster_widen_5bit(v);
      dst[3 * x + 1] = raster_widen_5bit(v >> 5);
      dst[3 * x + 2] = raster_widen_5bit(v >> 10);
    }
  }
  image->pixels.swap(out);
  image->row_stride = static_cast<uint32_t>(stride);
  image->bits_per_pixel = 24;
  return raster_record(kRasterOk);
}

namespace {

// Gives one byte per pixel with no padding between rows, so row y starts at y * width whatever the
// stride of the packed image was.
int unpack(const RasterImage* image, unsigned bits, std::vector<uint8_t>& bytes) {
  if (!image) return raster_record(kRasterNoImage, "no image record");
  if (image->bits_per_pixel != bits || !consistent(*image))
    return raster_record(kRasterBadDepth, "not a " + std::to_string(bits) + "-bit image");
  if (!zeroed(bytes, static_cast<uint64_t>(image->width) * image->height))
    return raster_record(kRasterNoMemory, "no memory to unpack the pixels");
  const unsigned per_byte = 8 / bits, mask = (1u << bits) - 1;
  uint8_t* out = bytes.data();
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* src = image->row(y);
    for (uint32_t x = 0; x < image->width; ++x) {
      // The leftmost pixel sits in the highest bits. At 1 bit, pixel 10 is in byte 1 with shift 8
      // - (2 + 1) = 5; at 4 bits, even pixels have shift 4 and odd ones 0.
      const unsigned shift = 8 - bits * (x % per_byte + 1);
      *out++ = static_cast<uint8_t>(src[x / per_byte] >> shift & mask);
    }
  }
  return raster_record(kRasterOk);
}

}  // namespace

int raster_unpack_1bit(const RasterImage* image, std::vector<uint8_t>& bytes) { return unpack(image, 1, bytes); }
int raster_unpack_4bit(const RasterImage* image, std::vector<uint8_t>& bytes) { return unpack(image, 4, bytes); }

// Does no range check: the palette must already be allocated and index must be below
// palette_count. Entries are stored blue, green, red; the fourth byte of a 4-byte entry is not
// touched and keeps the 0 from allocation.
void raster_set_palette_entry(RasterImage* image, size_t index, uint8_t red, uint8_t green, uint8_t blue) {
  uint8_t* e = image->palette.data() + index * image->palette_entry_size;
  e[0] = blue;
  e[1] = green;
  e[2] = red;
}

// Takes triples in red, green, blue order. The caller must make sure that rgb holds 3 * count
// bytes and that count does not exceed the palette.
void raster_set_palette_rgb(RasterImage* image, const uint8_t* rgb, size_t count) {
  for (size_t i = 0; i < count; ++i) raster_set_palette_entry(image, i, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

// Entry i becomes the grey i * step, of which memset keeps the low byte. With 16 entries a step of
// 17 spans the whole range, as 15 * 17 = 255.
void raster_set_grey_palette(RasterImage* image, unsigned step) {
  for (unsigned i = 0; i < image->palette_count; ++i)
    std::memset(image->palette.data() + size_t{i} * image->palette_entry_size, static_cast<int>(i * step), 3);
}

int raster_palette_to_rgb(const RasterImage* source_in, RasterImage* target) {
  if (!source_in || !target) return raster_record(kRasterNoImage, "no image record");
  RasterImage aliased;
  // Source and target may be the same record. The pixels are copied first in that case, since
  // raster_free(target) would destroy them before they are read.
  if (source_in == target) aliased = *source_in;
  const RasterImage& source = source_in == target ? aliased : *source_in;
  raster_free(target);
  if (source.width == 0 || source.height == 0) return raster_record(kRasterBadSize, "image width or height is 0");
  if (!consistent(source)) return raster_record(kRasterBadFormat, "inconsistent image record");

  // No palette to resolve here: 24- and 32-bit pictures are copied as they are, and 16-bit ones
  // are copied and then widened.
  if (source.bits_per_pixel > 8) {
    int r = raster_copy(&source, target);
    if (r == 0 && target->bits_per_pixel == 16) r = raster_16_to_24(target);
    if (r != 0) raster_free(target);
    return r;
  }

  // A transparent index cannot survive without a palette, so it turns into an alpha channel. The
  // target's own transparent_index stays at the -1 that raster_free gave it.
  const bool with_alpha = source.transparent_index >= 0;
  target->width = source.width;
  target->height = source.height;
  target->dib_layout = source.dib_layout;
  target->bits_per_pixel = with_alpha ? 32 : 24;
  int r = raster_allocate(target);
  if (r != 0) {
    raster_free(target);
    return r;
  }
  std::vector<uint8_t> unpacked;
  // Both branches end in one index per byte; only the distance between rows differs, the padded
  // stride for 8-bit sources and the bare width for unpacked ones.
  const uint8_t* indices = nullptr;
  size_t index_stride = 0;
  if (source.bits_per_pixel == 8) {
    indices = source.pixels.data();
    index_stride = source.row_stride;
  } else {
    r = source.bits_per_pixel == 1 ? raster_unpack_1bit(&source, unpacked) : raster_unpack_4bit(&source, unpacked);
    if (r != 0) {
      raster_free(target);
      return r;
    }
    indices = unpacked.data();
    index_stride = source.width;
  }
  const unsigned entry = source.palette_entry_size;
  // Limits lookups to entries that are really stored: 300 palette bytes at 3 per entry give 100
  // even if palette_count says 256. An entry size of 0 must not reach the division.
  const size_t usable = entry == 0 ? 0 : std::min<size_t>(source.palette_count, source.palette.size() / entry);
  const unsigned out_bytes = target->bits_per_pixel / 8;
  for (uint32_t y = 0; y < source.height; ++y) {
    const uint8_t* in = indices + y * index_stride;
    uint8_t* out = target->row(y);
    for (uint32_t x = 0; x < source.width; ++x, out += out_bytes) {
      const unsigned index = in[x];
      // An index past the usable entries leaves the pixel at the zero from allocation, which is
      // black.
      if (index < usable) std::memcpy(out, source.palette.data() + index * entry, 3);
      if (with_alpha) out[3] = static_cast<int>(index) == source.transparent_index ? 0 : 255;
    }
  }
  return raster_record(kRasterOk);
}

// An image that cannot be packed is left unchanged and reported as success, so callers need not
// test for a small palette first. The palette itself is never altered.
int raster_pack_indices(RasterImage* image) {
  if (!image) return raster_record(kRasterNoImage, "no image record");
  if (image->palette.empty() || image->palette_count > 16 || image->bits_per_pixel != 8 || !consistent(*image))
    return raster_record(kRasterOk);
  const unsigned bits = image->palette_count > 2 ? 4 : 1;
  const uint64_t stride = stride_for(image->width, bits, image->dib_layout);
  std::vector<uint8_t> out;
  if (!zeroed(out, stride * image->height)) return raster_record(kRasterNoMemory, "no memory to pack the pixels");
  const unsigned per_byte = 8 / bits, mask = (1u << bits) - 1;
  for (uint32_t y = 0; y < image->height; ++y) {
    const uint8_t* src = image->row(y);
    uint8_t* dst = out.data() + y * stride;
    for (uint32_t x = 0; x < image->width; ++x) {
      const unsigned shift = 8 - bits * (x % per_byte + 1);
      // ORs into a zeroed buffer, so neighbours in one byte do not erase each other: at 4 bits,
      // indices 3 and 10 become 0x3A. The mask keeps an oversized index from spilling into the
      // next pixel.
      dst[x / per_byte] = static_cast<uint8_t>(dst[x / per_byte] | (src[x] & mask) << shift);
    }
  }
  image->pixels.swap(out);
  image->row_stride = static_cast<uint32_t>(stride);
  image->bits_per_pixel = static_cast<uint8_t>(bits);
  return raster_record(kRasterOk);
}

// Translates the loader's return values into raster codes; a non-zero value without its own case
// is reported as a short read.
int raster_read_file(const char* path, std::vector<uint8_t>& bytes) {
  const int r = read_raw_from_filesize(path, bytes);
  switch (r) {
    case 0:
      return raster_record(kRasterOk);
    case -2:
      return raster_record(kRasterCannotOpen, std::string("cannot open ") + path);
    case -3:
      return raster_record(kRasterNoMemory, std::string("cannot read ") + path + " into memory");
    default:
      return raster_record(kRasterShortRead, std::string("cannot read all of ") + path);
  }
}

int raster_read_path(const char* path, RasterImage* image, int (*reader)(const uint8_t*, size_t, RasterImage*)) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  std::vector<uint8_t> bytes;
  int r = raster_read_file(path, bytes);
  if (r != 0) {
    raster_free(image);
    return r;
  }
  // The bytes live only until this function returns, so a reader must not keep pointers into them.
  // Emptying the image after a decoding failure is left to the reader.
  return reader(bytes.data(), bytes.size(), image);
}

int raster_read_bytes(const uint8_t* data, size_t size, RasterImage* image,
                      int (*decode)(const uint8_t*, size_t, RasterImage*)) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  const int r = decode(data, size, image);
  // Decoders can therefore return an error at any point, even with half the rows filled, and the
  // caller never receives a partial picture.
  if (r != 0) raster_free(image);
  return r;
}

// Run before a writer encodes anything. format is the name put in the messages and must not be
// null. The success recorded at the start still stands when 0 is returned.
int raster_check_for_writer(const RasterImage* image, const char* format) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  const std::string name(format);
  if (image->bits_per_pixel != 24 && image->bits_per_pixel != 32)
    return raster_record(kRasterBadDepth, name + " images are written from 24- or 32-bit pictures only");
  if (image->width == 0 || image->height == 0 || image->width > 0xFFFF || image->height > 0xFFFF)
    return raster_record(kRasterBadSize, name + " images hold 1 to 65535 pixels a side");
  const size_t row_bytes = static_cast<size_t>(image->width) * (image->bits_per_pixel / 8);
  if (image->row_stride < row_bytes || image->pixels.size() < static_cast<size_t>(image->row_stride) * image->height)
    return raster_record(kRasterBadFormat, "inconsistent image record");
  return 0;
}

int raster_write_file(const char* path, const std::vector<uint8_t>& bytes) {
  const int r = write_raw_from_memsize(path, bytes.data(), bytes.size());
  if (r == 0) return raster_record(kRasterOk);
  // -2 is kept apart so the message can tell a file that could not be created from one that was
  // only partly written.
  if (r == -2) return raster_record(kRasterCannotOpen, std::string("cannot create ") + path);
  return raster_record(kRasterWriteFailed, std::string("cannot write all of ") + path);
}

int read_image_by_extension(const char* path, RasterImage* image) {
  raster_record(kRasterOk);
  // The null test must come first, as strrchr needs a valid string.
  if (!path || !std::strrchr(path, '.')) return raster_record(kRasterUnsupported, "file name has no extension");
  const std::string key = extension_key(path);
  if (key == "TGA") return read_tga(path, image);
  if (key == "CEL") return read_cel(path, image);
  if (key == "RGB") return read_sgi_rgb(path, image);
  if (key == "GIF") return read_gif(path, image);
  if (key == "PSD") return read_psd(path, image);
  if (key == "IFF") return read_iff_ilbm(path, image);
  if (key == "PCX") return read_pcx(path, image);
  // No reader has run at this point, so the image is still as the caller passed it.
  return raster_record(kRasterBadExtension, "no reader for the extension \"" + key + "\"");
}
