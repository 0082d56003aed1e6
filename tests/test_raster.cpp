// The raster record: allocation, conversions, reader dispatch.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/raster/raster.h"
#include "support/test_support.h"

namespace {

// Allocated picture to start a test from. A palette_count of 0 leaves the count to
// raster_allocate, which picks 2 entries for 1 bit and 16 for 4 bits. The check is an EXPECT
// because gtest's ASSERT macros cannot be used in a function that returns a value.
RasterImage make(uint32_t w, uint32_t h, uint8_t bits, int32_t dib = 1, uint16_t palette_count = 0) {
  RasterImage img;
  img.width = w;
  img.height = h;
  img.bits_per_pixel = bits;
  img.dib_layout = dib;
  img.palette_count = palette_count;
  EXPECT_EQ(raster_allocate(&img), 0);
  return img;
}

// Writes one palette entry in blue, green, red order, stepping by the entry size so it fits both
// 3-byte and 4-byte entries. A fourth byte is left as it was. There is no range check: i must be
// below palette_count.
void set_entry(RasterImage& img, unsigned i, uint8_t b, uint8_t g, uint8_t r) {
  uint8_t* e = img.palette.data() + i * img.palette_entry_size;
  e[0] = b;
  e[1] = g;
  e[2] = r;
}

TEST(RasterRecord, AllocateSizesAndRefusals) {
  struct Case {
    uint32_t w, h;
    uint8_t bits;
    int32_t dib;
    uint16_t palette_count;
    int code;
    uint32_t stride;
    uint16_t count_after;
    uint8_t entry_size;
  } cases[] = {
      {3, 2, 24, 1, 0, 0, 12, 0, 0},   // 9 rounded up
      {3, 2, 24, 0, 0, 0, 9, 0, 0},
      {17, 1, 1, 1, 0, 0, 4, 2, 4},    // 3 bytes -> 4
      {17, 1, 1, 0, 0, 0, 3, 2, 3},
      {5, 1, 4, 0, 0, 0, 3, 16, 3},
      {5, 1, 8, 1, 7, 0, 8, 7, 4},     // a given palette count is kept
      {2, 2, 16, 1, 0, 0, 4, 0, 0},
      {1, 1, 32, 0, 0, 0, 4, 0, 0},
      {0, 5, 24, 1, 0, 4, 0, 0, 0},
      {5, 0, 8, 1, 0, 4, 0, 0, 0},
      {4, 4, 12, 1, 0, 2, 0, 0, 0},
      {4, 4, 2, 1, 0, 2, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << "@" << int(c.bits) << " dib " << c.dib);
    RasterImage img;
    img.width = c.w;
    img.height = c.h;
    img.bits_per_pixel = c.bits;
    img.dib_layout = c.dib;
    img.palette_count = c.palette_count;
    EXPECT_EQ(raster_allocate(&img), c.code);
    // Checked after successes too, where the last error must read 0.
    EXPECT_EQ(raster_last_error(), c.code);
    // A refused case has no layout to compare; its remaining columns are unused.
    if (c.code != 0) continue;
    EXPECT_EQ(img.row_stride, c.stride);
    EXPECT_EQ(img.pixels.size(), size_t{c.stride} * c.h);
    EXPECT_EQ(img.palette_count, c.count_after);
    EXPECT_EQ(img.palette_entry_size, c.entry_size);
    EXPECT_EQ(img.palette.size(), size_t{c.count_after} * c.entry_size);
  }
}

// One row alone would need 4294967295 * 4 = 17179869180 bytes, more than 32 bits hold, and the
// whole picture exceeds 64 bits. The call must return an error with a message and leave no pixels
// behind.
TEST(RasterRecord, HugeSizesAreRefusedNotAborted) {
  RasterImage img;
  img.width = 0xFFFFFFFFu;
  img.height = 0xFFFFFFFFu;
  img.bits_per_pixel = 32;
  EXPECT_EQ(raster_allocate(&img), kRasterNoMemory);
  EXPECT_TRUE(img.pixels.empty());
  EXPECT_FALSE(raster_last_error_message().empty());
}

// The empty state has transparent_index -1, not 0, because 0 is a valid palette index.
TEST(RasterRecord, FreeAndInitGiveTheEmptyState) {
  RasterImage img = make(3, 3, 8);
  img.transparent_index = 4;
  raster_free(&img);
  EXPECT_EQ(img.width, 0u);
  EXPECT_EQ(img.bits_per_pixel, 0);
  EXPECT_EQ(img.row_stride, 0u);
  EXPECT_EQ(img.dib_layout, 0);
  EXPECT_EQ(img.palette_entry_size, 0);
  EXPECT_EQ(img.transparent_index, -1);
  EXPECT_TRUE(img.pixels.empty());
  EXPECT_TRUE(img.palette.empty());
}

// Each pixel holds three 5-bit fields, blue lowest and red highest, and the top bit is ignored, so
// 0x8000 is black. A field widens as v * 255 / 31, rounded down: 0x1234 has blue 20, green 17 and
// red 4, giving 164, 139 and 32.
TEST(RasterRecord, SixteenToTwentyFour) {
  struct Case {
    uint16_t v;
    uint8_t b, g, r;
  } cases[] = {
      // Pillow and ImageMagick read these 16-bit TGA pixels so: white is white.
      {0x7FFF, 255, 255, 255}, {0x001F, 255, 0, 0}, {0x03E0, 0, 255, 0},
      {0x7C00, 0, 0, 255},     {0x8000, 0, 0, 0},   {0x0421, 8, 8, 8},
      {0x1234, 164, 139, 32},  {0x4210, 131, 131, 131},
  };
  // Eight pixels wide, one per case. The values go into row 1 and row 0 stays black, so a
  // conversion that mixes up rows shows, since each row grows from 16 to 24 bytes.
  RasterImage img = make(8, 2, 16);
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Pixels are stored low byte first.
    img.row(1)[2 * i] = static_cast<uint8_t>(cases[i].v);
    img.row(1)[2 * i + 1] = static_cast<uint8_t>(cases[i].v >> 8);
  }
  ASSERT_EQ(raster_16_to_24(&img), 0);
  EXPECT_EQ(img.bits_per_pixel, 24);
  EXPECT_EQ(img.row_stride, 24u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].v);
    EXPECT_EQ(img.row(1)[3 * i], cases[i].b);
    EXPECT_EQ(img.row(1)[3 * i + 1], cases[i].g);
    EXPECT_EQ(img.row(1)[3 * i + 2], cases[i].r);
    EXPECT_EQ(img.row(0)[3 * i], 0);
  }
  // Any other depth is refused, even one that already is the target depth.
  RasterImage not16 = make(2, 2, 24);
  EXPECT_EQ(raster_16_to_24(&not16), kRasterBadDepth);
}

// A palette picture becomes 24 bits, or 32 bits with alpha when transparent_index is set. Each
// case is three pixels wide, so the packed depths also end partway through a byte.
TEST(RasterRecord, PaletteToRgbByDepthAndTransparency) {
  // Row 0: indices 0 1 0 (1 bit), 1 2 3 (4 bit), 0 255 2 (8 bit, 3 entries).
  struct Case {
    uint8_t bits;
    int16_t transparent;
    uint8_t expected_bits;
  } cases[] = {{1, -1, 24}, {1, 1, 32}, {4, -1, 24}, {4, 2, 32}, {8, -1, 24}, {8, 0, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.bits) << " bits, transparent " << c.transparent);
    // The 8-bit case gets just 3 entries so that index 255 lies outside the palette.
    RasterImage src = make(3, 1, c.bits, 1, c.bits == 8 ? 3 : 0);
    src.transparent_index = c.transparent;
    set_entry(src, 0, 0, 0, 0);
    set_entry(src, 1, 255, 255, 255);
    std::vector<unsigned> idx;
    if (c.bits == 1) {
      src.row(0)[0] = 0x40;  // 0 1 0
      idx = {0, 1, 0};
    } else if (c.bits == 4) {
      set_entry(src, 2, 1, 2, 3);
      set_entry(src, 3, 4, 5, 6);
      // The left pixel sits in the high half of the byte: 0x12 0x30 reads as 1, 2, 3 and a spare
      // half.
      src.row(0)[0] = 0x12;
      src.row(0)[1] = 0x30;
      idx = {1, 2, 3};
    } else {
      set_entry(src, 2, 1, 2, 3);
      src.row(0)[0] = 0;
      src.row(0)[1] = 255;  // past the palette: black, nothing read outside it
      src.row(0)[2] = 2;
      idx = {0, 255, 2};
    }
    RasterImage dst;
    ASSERT_EQ(raster_palette_to_rgb(&src, &dst), 0);
    ASSERT_EQ(dst.bits_per_pixel, c.expected_bits);
    const unsigned step = c.expected_bits / 8;
    for (unsigned x = 0; x < 3; ++x) {
      const uint8_t* p = dst.row(0) + x * step;
      uint8_t want[3] = {0, 0, 0};
      // The expected colour comes from the source palette; an index past its end keeps the black
      // set above.
      if (idx[x] < src.palette_count) std::memcpy(want, src.palette.data() + idx[x] * src.palette_entry_size, 3);
      EXPECT_EQ(std::vector<uint8_t>(p, p + 3), std::vector<uint8_t>(want, want + 3)) << "pixel " << x;
      if (step == 4) {
        // Alpha is 0 for the transparent index and 255 otherwise, so the out-of-range index 255
        // comes out as opaque black.
        EXPECT_EQ(p[3], static_cast<int>(idx[x]) == c.transparent ? 0 : 255) << "pixel " << x;
      }
    }
  }
}

// The same call also takes 16-bit pixels without a palette and widens them to 24 bits.
TEST(RasterRecord, PaletteToRgbOfTrueColour) {
  RasterImage src = make(2, 1, 16, 0);
  src.row(0)[0] = 0x1F;  // blue
  RasterImage dst;
  ASSERT_EQ(raster_palette_to_rgb(&src, &dst), 0);
  EXPECT_EQ(dst.bits_per_pixel, 24);
  EXPECT_EQ(dst.row(0)[0], 255);  // widened as 31 * 255 / 31

  // dst still holds the picture converted above, so this also shows that a failed conversion
  // empties the destination rather than leaving old pixels in it.
  RasterImage empty;
  EXPECT_EQ(raster_palette_to_rgb(&empty, &dst), kRasterBadSize);
  EXPECT_TRUE(dst.pixels.empty());
  EXPECT_EQ(raster_palette_to_rgb(nullptr, &dst), kRasterNoImage);
}

// Run with and without the DIB layout, since row padding differs: 3 pixels of 8 bits take 4 bytes
// or 3.
TEST(RasterRecord, CopyIsDeepAndKeepsThePaletteLayout) {
  for (int32_t dib : {0, 1}) {
    RasterImage src = make(3, 2, 8, dib, 5);
    src.palette_entry_size = 4;  // 4-byte entries without the layout flag
    ASSERT_EQ(raster_allocate(&src), 0);
    for (size_t i = 0; i < src.palette.size(); ++i) src.palette[i] = static_cast<uint8_t>(i + 1);
    for (size_t i = 0; i < src.pixels.size(); ++i) src.pixels[i] = static_cast<uint8_t>(i * 3);
    src.transparent_index = 2;
    // The destination starts with another size and depth, so the copy has to replace everything it
    // held.
    RasterImage dst = make(9, 9, 24);
    ASSERT_EQ(raster_copy(&src, &dst), 0);
    EXPECT_EQ(dst.pixels, src.pixels);
    EXPECT_EQ(dst.palette, src.palette);
    EXPECT_EQ(dst.row_stride, src.row_stride);
    EXPECT_EQ(dst.transparent_index, 2);
    // Pixel 0 was 0 in both pictures; changing it in the source must not show in the copy.
    src.pixels[0] = 99;
    EXPECT_NE(dst.pixels[0], 99);
  }
  // Copying an empty picture succeeds and empties the destination, whereas raster_palette_to_rgb
  // reports an error for one.
  RasterImage empty, dst = make(2, 2, 24);
  EXPECT_EQ(raster_copy(&empty, &dst), 0);
  EXPECT_TRUE(dst.pixels.empty());
}

// The packed depth follows palette_count: up to 2 entries give 1 bit, up to 16 give 4 bits, and
// more stay at 8. Nine pixels then need 2, 5 or 9 bytes, padded to 4, 8 or 12.
TEST(RasterRecord, UnpackAndPackIndicesRoundTrip) {
  struct Case {
    uint16_t palette_count;
    uint8_t packed_bits;
    uint32_t stride;
  } cases[] = {{2, 1, 4}, {3, 4, 8}, {16, 4, 8}, {17, 8, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.palette_count);
    RasterImage img = make(9, 2, 8, 1, c.palette_count);
    std::vector<uint8_t> indices;
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t x = 0; x < 9; ++x) {
        // Indices stay below the palette count. With 17 entries they stay below 16 and would fit
        // in 4 bits, yet the picture must remain at 8, so the values themselves do not decide the
        // depth.
        const uint8_t v = static_cast<uint8_t>((x * 7 + y * 3) % (c.palette_count > 16 ? 16 : c.palette_count));
        img.row(y)[x] = v;
        indices.push_back(v);
      }
    ASSERT_EQ(raster_pack_indices(&img), 0);
    EXPECT_EQ(img.bits_per_pixel, c.packed_bits);
    EXPECT_EQ(img.row_stride, c.stride);
    if (c.packed_bits == 8) continue;
    std::vector<uint8_t> back;
    ASSERT_EQ(c.packed_bits == 1 ? raster_unpack_1bit(&img, back) : raster_unpack_4bit(&img, back), 0);
    // The unpacked indices come back one byte each with no row padding: 18 for 9 x 2.
    EXPECT_EQ(back, indices);
  }
  // Leftmost pixel in the high bits.
  RasterImage one = make(3, 1, 8, 0, 2);
  one.row(0)[0] = 1;
  one.row(0)[2] = 3;  // only the lowest bit counts
  // The pixels 1, 0, 3 pack to the bits 1, 0, 1, then zeros: 1010 0000 is 0xA0.
  ASSERT_EQ(raster_pack_indices(&one), 0);
  EXPECT_EQ(one.row(0)[0], 0xA0);
  RasterImage wrong = make(3, 1, 4);
  std::vector<uint8_t> out;
  EXPECT_EQ(raster_unpack_1bit(&wrong, out), kRasterBadDepth);
}

// A name without an extension and one whose extension has no reader here give different codes. For
// tga, rgb, pcx and iff a reader is found, so the error comes from opening the file.
TEST(RasterDispatch, KeysWithoutAReaderAndMissingFiles) {
  testsupport::TempDir dir;
  struct Case {
    std::string name;
    bool create;
    int code;
  } cases[] = {
      {"noextension", true, kRasterUnsupported}, {"a.PNG", true, kRasterBadExtension},
      {"a.jpg", true, kRasterBadExtension},      {"a.bmp", true, kRasterBadExtension},
      {"a.xyz", true, kRasterBadExtension},      {"missing.tga", false, kRasterCannotOpen},
      {"missing.rgb", false, kRasterCannotOpen}, {"missing.pcx", false, kRasterCannotOpen},
      {"missing.iff", false, kRasterCannotOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    // The files with refused names do exist, so their codes cannot come from a failed open.
    if (c.create) testsupport::write_file(path, std::string("some bytes"));
    RasterImage img;
    img.dib_layout = 1;
    EXPECT_EQ(read_image_by_extension(path.c_str(), &img), c.code);
    EXPECT_EQ(raster_last_error(), c.code);
    EXPECT_TRUE(img.pixels.empty());
  }
  // The file does not exist either, so the missing image must be reported before any attempt to
  // open it.
  EXPECT_EQ(read_tga(dir.file("x.tga").c_str(), nullptr), kRasterNoImage);
}

}  // namespace
