// GIF: "GIF87a"/"GIF89a", logical screen descriptor (width, height, flags,
// background index, aspect), optional global colour table, then blocks:
// extensions (0x21: graphic control 0xF9 with the transparency flag in bit 0
// of its first byte and the index in its fourth), images (0x2C: left, top,
// width, height, flags with local table and interlace bits, LZW raster) and
// the trailer 0x3B. GIFLIB parses and decompresses; this file places the
// first image on its screen and reads nothing after it.
#include "imaging/raster/gif.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct MemoryInput {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int read_memory(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  if (n <= 0) return 0;
  const size_t take = std::min(static_cast<size_t>(n), in->size - in->pos);
  if (take == 0) return 0;
  std::memcpy(out, in->data + in->pos, take);
  in->pos += take;
  return static_cast<int>(take);
}

struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};

// GIFLIB has no text for some of the codes it leaves behind.
std::string error_text(int code) {
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

// The LZW minimum code size of the image whose descriptor (after its 0x2C)
// starts at `descriptor`: after 9 bytes of position, size and flags, and the
// local colour table the flags announce. -1 when the data ends first.
int lzw_code_size(const MemoryInput& in, size_t descriptor) {
  if (descriptor + 9 > in.size) return -1;
  const uint8_t flags = in.data[descriptor + 8];
  const size_t at = descriptor + 9 + ((flags & 0x80) ? 3u << ((flags & 7) + 1) : 0);
  return at < in.size ? in.data[at] : -1;
}

int fail(RasterImage* image, int code, std::string message) {
  raster_free(image);
  return raster_record(code, std::move(message));
}

}  // namespace

int read_gif_bytes(const uint8_t* data, size_t size, RasterImage* image) {
  raster_record(kRasterOk);
  if (!image) return raster_record(kRasterNoImage, "no image record");
  MemoryInput input{data, data ? size : 0, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifCloser> gif(DGifOpen(&input, read_memory, &error));
  if (!gif) return fail(image, kRasterBadFormat, std::string("not a GIF file: ") + error_text(error));

  // Only the blocks up to the first image are read, so that its size can be
  // checked before GIFLIB allocates its raster and later frames cost nothing.
  int16_t transparent = -1;
  bool seen_control = false, have_image = false;
  GifImageDesc desc{};
  std::vector<uint8_t> raster;
  while (!have_image) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) != GIF_OK)
      return fail(image, kRasterBadFormat, "cannot read the GIF data: " + error_text(gif->Error));
    if (type == TERMINATE_RECORD_TYPE) return fail(image, kRasterBadFormat, "GIF file holds no image");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;  // block[0] is its length
      if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK)
        return fail(image, kRasterBadFormat, "cannot read a GIF extension: " + error_text(gif->Error));
      if (code == GRAPHICS_EXT_FUNC_CODE && block && !seen_control) {
        seen_control = true;
        if (block[0] >= 4 && (block[1] & 1)) transparent = block[4];
      }
      while (block)
        if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK)
          return fail(image, kRasterBadFormat, "cannot read a GIF extension: " + error_text(gif->Error));
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    const size_t descriptor = input.pos;
    if (DGifGetImageDesc(gif.get()) != GIF_OK) {
      // GIFLIB reads the raster's first byte, the LZW minimum code size, with
      // the descriptor and refuses one above 8 without saying so.
      const int code_size = lzw_code_size(input, descriptor);
      if (code_size > 8)
        return fail(image, kRasterBadFormat,
                    "GIF LZW minimum code size " + std::to_string(code_size) + " is out of range (at most 8)");
      return fail(image, kRasterBadFormat, "cannot read the GIF image descriptor: " + error_text(gif->Error));
    }
    desc = gif->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Left < 0 || desc.Top < 0)
      return fail(image, kRasterBadFormat, "GIF image of no size");
    if (int64_t{desc.Width} * desc.Height > raster_pixel_limit())
      return fail(image, kRasterNoMemory, "GIF image too large");
    // An LZW code is at least 3 bits and stands for at most 4096 pixels, so
    // each byte left holds at most 4096 * 8 / 3 pixels; and a screen more
    // than 64 times the image around it is damaged, not a picture.
    const int64_t area = int64_t{desc.Width} * desc.Height;
    const int64_t left = static_cast<int64_t>(input.size - input.pos);
    if (area > left * 4096 * 8 / 3)
      return fail(image, kRasterCorruptCount, "GIF data cannot hold an image of " + std::to_string(desc.Width) +
                                                  " x " + std::to_string(desc.Height) + " pixels");
    if (int64_t{gif->SWidth} * gif->SHeight > 64 * std::max<int64_t>(area, 4096))
      return fail(image, kRasterCorruptCount, "GIF screen of " + std::to_string(gif->SWidth) + " x " +
                                                  std::to_string(gif->SHeight) + " pixels around an image of " +
                                                  std::to_string(desc.Width) + " x " + std::to_string(desc.Height));
    const size_t iw = size_t(desc.Width), ih = size_t(desc.Height);
    raster.assign(iw * ih, 0);
    // Interlaced rows arrive in four passes: rows 0, 8, 16, ..; 4, 12, ..;
    // 2, 6, ..; then 1, 3, 5, ..
    static constexpr size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (desc.Interlace ? 4 : 1); ++pass)
      for (size_t y = desc.Interlace ? kStart[pass] : 0; y < ih; y += desc.Interlace ? kStep[pass] : 1)
        if (DGifGetLine(gif.get(), raster.data() + y * iw, desc.Width) != GIF_OK)
          return fail(image, kRasterBadFormat, "GIF image data cut short: " + error_text(gif->Error));
    have_image = true;
  }

  // The first image's own table is what its indices mean; without one the
  // global table serves.
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map || map->ColorCount < 1 || map->ColorCount > 256 || !map->Colors)
    return fail(image, kRasterBadFormat, "GIF file has no colour table");
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return fail(image, kRasterBadSize, "GIF screen width or height is 0");

  raster_free(image);
  image->width = static_cast<uint32_t>(gif->SWidth);
  image->height = static_cast<uint32_t>(gif->SHeight);
  image->bits_per_pixel = 8;
  image->palette_count = static_cast<uint16_t>(map->ColorCount);
  int r = raster_allocate(image);
  if (r != 0) return fail(image, r, raster_last_error_message());
  image->transparent_index = transparent;

  for (int i = 0; i < map->ColorCount; ++i)
    raster_set_palette_entry(image, static_cast<size_t>(i), map->Colors[i].Red, map->Colors[i].Green,
                             map->Colors[i].Blue);

  // The screen starts as the background index; the image rectangle is
  // clipped to it. Screen row y is stored row height - 1 - y.
  const uint32_t w = image->width, h = image->height;
  const uint8_t background = static_cast<uint8_t>(gif->SBackGroundColor);
  for (uint32_t y = 0; y < h; ++y) std::memset(image->row(y), background, w);
  const uint32_t left = static_cast<uint32_t>(desc.Left), top = static_cast<uint32_t>(desc.Top);
  const uint32_t iw = static_cast<uint32_t>(desc.Width), ih = static_cast<uint32_t>(desc.Height);
  const uint32_t copy = left < w ? std::min(iw, w - left) : 0;
  for (uint32_t k = 0; k < ih && copy > 0 && uint64_t{top} + k < h; ++k)
    std::memcpy(image->row(h - 1 - (top + k)) + left, raster.data() + size_t{k} * iw, copy);

  gif.reset();
  r = raster_pack_indices(image);
  if (r != 0) return fail(image, r, raster_last_error_message());
  return raster_record(kRasterOk);
}

int read_gif(const char* path, RasterImage* image) { return raster_read_path(path, image, read_gif_bytes); }
