// GIF: "GIF87a"/"GIF89a", logical screen descriptor (width, height, flags,
// background index, aspect), optional global colour table, then blocks:
// extensions (0x21: graphic control 0xF9 with the transparency flag in bit 0
// of its first byte and the index in its fourth), images (0x2C: left, top,
// width, height, flags with local table and interlace bits, LZW raster) and
// the trailer 0x3B. GIFLIB parses and decompresses; this file places the
// first image on its screen.
#include "imaging/gif.h"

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
  if (!gif) return fail(image, kRasterBadFormat, std::string("not a GIF file: ") + GifErrorString(error));
  if (DGifSlurp(gif.get()) != GIF_OK)
    return fail(image, kRasterBadFormat, std::string("cannot read the GIF data: ") + GifErrorString(gif->Error));
  if (gif->ImageCount < 1 || !gif->SavedImages) return fail(image, kRasterBadFormat, "GIF file holds no image");

  const SavedImage& first = gif->SavedImages[0];
  const GifImageDesc& desc = first.ImageDesc;
  // Without a global table the first image's own table gives the colours.
  const ColorMapObject* map = gif->SColorMap ? gif->SColorMap : desc.ColorMap;
  if (!map || map->ColorCount < 1 || map->ColorCount > 256 || !map->Colors)
    return fail(image, kRasterBadFormat, "GIF file has no colour table");
  if (gif->SWidth <= 0 || gif->SHeight <= 0) return fail(image, kRasterBadSize, "GIF screen width or height is 0");

  raster_free(image);
  image->width = static_cast<uint32_t>(gif->SWidth);
  image->height = static_cast<uint32_t>(gif->SHeight);
  image->bits_per_pixel = 8;
  image->palette_count = static_cast<uint16_t>(map->ColorCount);
  image->transparent_index = -1;
  for (int i = 0; i < first.ExtensionBlockCount; ++i) {
    const ExtensionBlock& ext = first.ExtensionBlocks[i];
    if (ext.Function != GRAPHICS_EXT_FUNC_CODE) continue;
    if (ext.ByteCount >= 4 && (ext.Bytes[0] & 1)) image->transparent_index = ext.Bytes[3];
    break;
  }
  const int16_t transparent = image->transparent_index;
  int r = raster_allocate(image);
  if (r != 0) return fail(image, r, raster_last_error_message());
  image->transparent_index = transparent;

  const uint32_t w = image->width, h = image->height;
  std::vector<uint8_t> screen;
  try {
    screen.assign(size_t{w} * h, static_cast<uint8_t>(gif->SBackGroundColor));
  } catch (const std::bad_alloc&) {
    return fail(image, kRasterNoMemory, "no memory for the GIF screen");
  }

  const uint8_t entry = image->palette_entry_size;
  for (int i = 0; i < map->ColorCount; ++i) {
    uint8_t* p = image->palette.data() + size_t(i) * entry;
    p[0] = map->Colors[i].Blue;
    p[1] = map->Colors[i].Green;
    p[2] = map->Colors[i].Red;
  }

  // GIFLIB 5 delivers an interlaced raster in display order (its four passes
  // of rows 0, 8, ..; 4, 12, ..; 2, 6, ..; 1, 3, ..  already undone). The
  // image rectangle is clipped to the screen.
  if (desc.Width > 0 && desc.Height > 0 && first.RasterBits && desc.Left >= 0 && desc.Top >= 0) {
    const uint32_t iw = static_cast<uint32_t>(desc.Width), ih = static_cast<uint32_t>(desc.Height);
    const uint32_t left = static_cast<uint32_t>(desc.Left), top = static_cast<uint32_t>(desc.Top);
    const uint32_t copy = left < w ? std::min(iw, w - left) : 0;
    for (uint32_t k = 0; k < ih && copy > 0; ++k) {
      if (uint64_t{top} + k >= h) break;
      std::memcpy(screen.data() + size_t{top + k} * w + left, first.RasterBits + size_t{k} * iw, copy);
    }
  }

  for (uint32_t y = 0; y < h; ++y) std::memcpy(image->row(h - 1 - y), screen.data() + size_t{y} * w, w);
  gif.reset();
  r = raster_pack_indices(image);
  if (r != 0) return fail(image, r, raster_last_error_message());
  return raster_record(kRasterOk);
}

int read_gif(const char* path, RasterImage* image) { return raster_read_path(path, image, read_gif_bytes); }
