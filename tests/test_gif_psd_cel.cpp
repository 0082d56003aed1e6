// GIF, PSD and Animator CEL/FLI/FLC readers: fixtures made by ImageMagick,
// netpbm and by hand (tests/data/{gif,psd,cel}, see their make_fixtures
// scripts) against their source pictures, plus hand-built edge cases.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <functional>

#include "imaging/raster/cel.h"
#include "imaging/raster/gif.h"
#include "imaging/imaging.h"
#include "imaging/raster/psd.h"
#include "imaging/raster/raster.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

// Tests the GIF, PSD and CEL/FLI readers by reducing each decoded image to a Picture and comparing
// it with its source pixel by pixel. Source files, the library's planar buffer and bottom-up
// raster records each have a helper that turns them into this common top-down form. For cases the
// fixtures do not cover, small builders assemble file bytes in memory from a description, and the
// byte-based readers decode them directly. Refused input is checked by its error code and by the
// record being left without pixels. The last test runs the converter as a command and loads its
// output back through the same helpers.
struct Picture {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;  // interleaved, top row first
  std::array<uint8_t, 3> at(int x, int y) const {
    const size_t i = 3 * (size_t(y) * w + x);
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The plain "P6\nW H\n255\n" or "P5\nW H\n255\n" the fixture scripts write.
Picture read_source(const std::string& name) {
  auto bytes = testsupport::read_file(testsupport::data_path(name));
  Picture p;
  char magic[3] = {};
  int maxval = 0, consumed = 0;
  // The file bytes have no terminating zero, which sscanf needs, so the start of the file is
  // copied into a string. The header fits well within 30 bytes.
  std::string text(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 30));
  EXPECT_EQ(std::sscanf(text.c_str(), "%2s %d %d %d%n", magic, &p.w, &p.h, &maxval, &consumed), 4) << name;
  // The %n count stops right after the maximum value, and one more byte skips the single line
  // break before the samples. For "P6\n10 8\n255\n" consumed is 11, so the pixels start at byte
  // 12.
  const uint8_t* d = bytes.data() + consumed + 1;
  const bool grey = std::strcmp(magic, "P5") == 0;
  // A grey sample is written three times, so grey and colour sources compare in the same way.
  for (int i = 0; i < p.w * p.h; ++i)
    for (int c = 0; c < 3; ++c) p.rgb.push_back(grey ? d[i] : d[3 * i + c]);
  return p;
}

// Loads through the library interface: the planar buffer as a Picture.
Picture load(const std::string& path, int32_t* result = nullptr) {
  int32_t w = 0, h = 0;
  unsigned char* px = nullptr;
  const int32_t r = load_image_file(path.c_str(), &w, &h, &px);
  if (result) *result = r;
  Picture p;
  // Any result but 1 yields an empty 0 x 0 Picture, which then fails the size check in
  // expect_same.
  if (r != 1) return p;
  p.w = w;
  p.h = h;
  // The buffer holds one whole plane per colour. For a 10 x 8 image a plane is 80 bytes, so the
  // second sample of pixel 3 is at 83.
  const size_t plane = size_t(w) * h;
  for (size_t i = 0; i < plane; ++i)
    for (int c = 0; c < 3; ++c) p.rgb.push_back(px[c * plane + i]);
  return p;
}

// Sizes are checked before pixels because at() does no range check. A failing ASSERT leaves only
// this helper, so the calling test goes on with its next case after the first wrong pixel.
void expect_same(const Picture& got, const Picture& want, const std::string& what) {
  ASSERT_EQ(got.w, want.w) << what;
  ASSERT_EQ(got.h, want.h) << what;
  for (int y = 0; y < want.h; ++y)
    for (int x = 0; x < want.w; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y)) << what << " at " << x << "," << y;
}

// A record converted to true colour, as a top-down Picture (alpha dropped).
Picture true_colour(const RasterImage& record, std::vector<uint8_t>* alpha = nullptr) {
  RasterImage rgb;
  // Must be set before the conversion. The loop below reads the result as bottom-up rows with blue
  // first.
  rgb.dib_layout = 1;
  EXPECT_EQ(raster_palette_to_rgb(&record, &rgb), 0);
  Picture p;
  p.w = int(rgb.width);
  p.h = int(rgb.height);
  const unsigned bytes = rgb.bits_per_pixel / 8;
  for (uint32_t y = 0; y < rgb.height; ++y) {
    // Row 0 of the record is the bottom of the picture: with height 3, y = 0 reads row 2.
    const uint8_t* row = rgb.row(rgb.height - 1 - y);
    for (uint32_t x = 0; x < rgb.width; ++x) {
      const uint8_t* px = row + size_t{x} * bytes;
      p.rgb.insert(p.rgb.end(), {px[2], px[1], px[0]});
      // A 24-bit result has no fourth byte and counts as opaque, so the vector always gets one
      // value per pixel.
      if (alpha) alpha->push_back(bytes == 4 ? px[3] : 255);
    }
  }
  return p;
}

// ---------------------------------------------------------------- GIF ------

TEST(Gif, FixturesMatchTheirSources) {
  struct Case {
    const char* gif;
    const char* source;
  } cases[] = {
      {"c2.gif", "c2.ppm"},             // netpbm, 1 bit
      {"c16.gif", "c16.ppm"},           // 4 bits
      {"c256.gif", "c256.ppm"},         // 8 bits
      {"interlaced.gif", "c16.ppm"},    // ImageMagick interlaced
      {"interlaced256.gif", "c256.ppm"},  // netpbm interlaced
      {"frames.gif", "c16.ppm"},        // only the first of two frames
  };
  // Several files share one source, so interlaced and plain storage must decode to the same
  // pixels.
  for (const auto& c : cases)
    expect_same(load(testsupport::data_path(std::string("gif/") + c.gif)),
                read_source(std::string("gif/") + c.source), c.gif);
}

TEST(Gif, PartialFirstFrameShowsTheBackgroundElsewhere) {
  const std::string path = testsupport::data_path("gif/partial.gif");
  const auto file = testsupport::read_file(path);
  // Byte 11 of a GIF is the background index, and the global table starts at byte 13 with three
  // bytes per entry. Index 2 would therefore be read from bytes 19 to 21.
  const uint8_t bg = file[11];
  const std::array<uint8_t, 3> background = {file[13 + 3 * bg], file[14 + 3 * bg], file[15 + 3 * bg]};
  const Picture small = read_source("gif/small.ppm");
  const Picture got = load(path);
  ASSERT_EQ(got.w, 10);
  ASSERT_EQ(got.h, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      // The frame is 4 x 3 pixels at column 2, row 1 of a 10 x 8 screen. Screen pixel (2, 1) shows
      // frame pixel (0, 0), and (5, 3) shows (3, 2).
      const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
      EXPECT_EQ(got.at(x, y), inside ? small.at(x - 2, y - 1) : background) << x << "," << y;
    }
}

TEST(Gif, TransparentIndexFromImageMagick) {
  RasterImage record;
  ASSERT_EQ(read_gif(testsupport::data_path("gif/transparent.gif").c_str(), &record), 0);
  EXPECT_EQ(record.transparent_index, 15);
  std::vector<uint8_t> alpha;
  Picture got = true_colour(record, &alpha);
  const Picture src = read_source("gif/c16.ppm");
  for (int i = 0; i < src.w * src.h; ++i) {
    // The source picture has no alpha, so the transparent pixels are recognised by the colour that
    // was made transparent.
    const bool clear = src.at(i % src.w, i / src.w) == std::array<uint8_t, 3>{48, 207, 159};
    EXPECT_EQ(alpha[i], clear ? 0 : 255) << i;
    // Under a clear pixel only the alpha is checked; its colour is left open.
    if (!clear) {
      EXPECT_EQ(got.at(i % src.w, i / src.w), src.at(i % src.w, i / src.w)) << i;
    }
  }
}

// GIFs built with GIFLIB's encoder, for what the tools cannot be asked for.
struct GifSpec {
  // The size of the whole screen, which may be larger or smaller than the image placed on it.
  int screen_w = 0, screen_h = 0, background = 0;
  std::vector<GifColorType> global;  // empty: no global table
  // The image's rectangle on the screen. It may reach past the edge, which the clipping test uses.
  int left = 0, top = 0, w = 0, h = 0;
  bool interlace = false;
  // Empty means that the image has no table of its own.
  std::vector<GifColorType> local;
  std::vector<uint8_t> rows;  // w*h indices, in the order they are stored
  // -1 means that no graphics control block is written at all.
  int transparent = -1;
};

// GIFLIB calls this for each piece of output, with UserData being the pointer given to EGifOpen.
// It has to return n, since a smaller count is taken as a failed write.
int write_memory(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

std::vector<uint8_t> build_gif(GifSpec s) {
  std::vector<uint8_t> out;
  int error = 0;
  // The encoder keeps the address of out and still writes to it while closing, so the vector must
  // stay alive until EGifCloseFile returns.
  GifFileType* gif = EGifOpen(&out, write_memory, &error);
  EXPECT_NE(gif, nullptr);
  // Selects the GIF89a signature, which the control block needs. It has to come before the screen
  // descriptor, because the signature is written with that.
  EGifSetGifVersion(gif, true);
  auto make_map = [](const std::vector<GifColorType>& c) {
    // GIFLIB accepts only powers of two as the table size and returns null for others, so the
    // specs use 2, 4, 16, 32 or 256 entries.
    return c.empty() ? nullptr : GifMakeMapObject(int(c.size()), c.data());
  };
  ColorMapObject* global = make_map(s.global);
  ColorMapObject* local = make_map(s.local);
  EXPECT_EQ(EGifPutScreenDesc(gif, s.screen_w, s.screen_h, 8, s.background, global), GIF_OK);
  if (s.transparent >= 0) {
    // The first byte sets the transparency flag, the next two are a zero delay and the last is the
    // index. The block applies to the image after it, so it must precede the image descriptor.
    const GifByteType gce[4] = {1, 0, 0, static_cast<GifByteType>(s.transparent)};
    EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, gce), GIF_OK);
  }
  EXPECT_EQ(EGifPutImageDesc(gif, s.left, s.top, s.w, s.h, s.interlace, local), GIF_OK);
  // The encoder writes rows in the order it gets them, even for an interlaced image, so the spec
  // must list them in pass order already.
  for (int y = 0; y < s.h; ++y) EXPECT_EQ(EGifPutLine(gif, s.rows.data() + y * s.w, s.w), GIF_OK);
  EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
  // The encoder works on copies of the tables, so both are released here. GIFLIB accepts null,
  // which covers an absent table.
  GifFreeMapObject(global);
  GifFreeMapObject(local);
  return out;
}

// The entries are not really grey: entry i is (i, 255 - i, i / 2), for example (7, 248, 3) for 7.
// Unequal channels make a wrong index or a swapped channel visible.
std::vector<GifColorType> grey_map(int n) {
  std::vector<GifColorType> m(n);
  for (int i = 0; i < n; ++i) m[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i / 2)};
  return m;
}

int read_gif_vec(const std::vector<uint8_t>& bytes, RasterImage& record) {
  return read_gif_bytes(bytes.data(), bytes.size(), &record);
}

TEST(Gif, InterlacedRowsLandInPassOrder) {
  GifSpec s;
  s.screen_w = s.w = 1;
  s.screen_h = s.h = 10;
  s.global = grey_map(256);
  s.interlace = true;
  // Each stored row holds its own storage number, so the pixel value tells where that row ended
  // up.
  for (int k = 0; k < 10; ++k) s.rows.push_back(uint8_t(k));
  RasterImage record;
  ASSERT_EQ(read_gif_vec(build_gif(s), record), 0);
  ASSERT_EQ(record.bits_per_pixel, 8);
  // The passes take every eighth row from 0, every eighth from 4, every fourth from 2, then the
  // odd rows. With ten rows that is 0 8, then 4, then 2 6, then 1 3 5 7 9.
  const int picture_row_of_stored[10] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
  for (int k = 0; k < 10; ++k) {
    const int y = picture_row_of_stored[k];
    EXPECT_EQ(record.row(record.height - 1 - y)[0], k) << "stored row " << k;
  }
}

TEST(Gif, PaletteSizeChoosesThePackingNotTheColours) {
  struct Case {
    int entries;
    int bits;
  } cases[] = {{2, 1}, {16, 4}, {32, 8}};
  Picture first;
  for (const auto& c : cases) {
    GifSpec s;
    s.screen_w = s.w = 9;
    s.screen_h = s.h = 3;
    s.global = grey_map(c.entries);
    // Only indices 0 and 1 occur, so the pixels are valid for the smallest table and mean the same
    // colours in all three. Nine columns make a 1-bit row spill into a second byte.
    for (int i = 0; i < 27; ++i) s.rows.push_back(uint8_t((i * 5 + i / 9) % 2));
    RasterImage record;
    ASSERT_EQ(read_gif_vec(build_gif(s), record), 0) << c.entries;
    EXPECT_EQ(record.bits_per_pixel, c.bits) << c.entries;
    EXPECT_EQ(record.palette_count, c.entries);
    Picture p = true_colour(record);
    // The two-entry picture becomes the reference for the larger tables.
    if (first.rgb.empty())
      first = p;
    else
      expect_same(p, first, std::to_string(c.entries) + " entries");
  }
}

TEST(Gif, TransparentIndex200) {
  GifSpec s;
  s.screen_w = s.w = 2;
  s.screen_h = s.h = 1;
  s.global = grey_map(256);
  s.rows = {200, 7};
  // 200 is above 127, so an index held in a signed byte would come out negative and no longer
  // match.
  s.transparent = 200;
  RasterImage record;
  ASSERT_EQ(read_gif_vec(build_gif(s), record), 0);
  EXPECT_EQ(record.transparent_index, 200);
  std::vector<uint8_t> alpha;
  Picture p = true_colour(record, &alpha);
  EXPECT_EQ(alpha, (std::vector<uint8_t>{0, 255}));
  EXPECT_EQ(p.at(1, 0), (std::array<uint8_t, 3>{7, 248, 3}));
}

TEST(Gif, LocalTableWithoutGlobalAndClippedRectangle) {
  GifSpec s;
  s.screen_w = 4;
  s.screen_h = 3;
  s.background = 3;
  s.local = grey_map(4);
  // A 3 x 3 image at column 2, row 1 of a 4 x 3 screen reaches one column and one row past the
  // edge.
  s.left = 2;
  s.top = 1;
  s.w = 3;
  s.h = 3;
  s.rows = {0, 1, 2, 1, 2, 0, 2, 0, 1};
  auto bytes = build_gif(s);
  RasterImage record;
  ASSERT_EQ(read_gif_vec(bytes, record), 0);
  Picture p = true_colour(record);
  auto colour = [](int i) { return std::array<uint8_t, 3>{uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)}; };
  // Of the stored rows {0, 1, 2} and {1, 2, 0} only the first two pixels fit, and the third row is
  // dropped. The rest shows background index 3, looked up in the local table because there is no
  // global one.
  const int want[3][4] = {{3, 3, 3, 3}, {3, 3, 0, 1}, {3, 3, 1, 2}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(p.at(x, y), colour(want[y][x])) << x << "," << y;
}

// The first image's own table is what its indices mean, global or not.
TEST(Gif, LocalTableOfTheFirstImageWins) {
  GifSpec s;
  s.screen_w = s.w = 2;
  s.screen_h = s.h = 1;
  s.global = {{1, 1, 1}, {2, 2, 2}};
  s.local = {{10, 20, 30}, {40, 50, 60}};
  s.rows = {1, 0};
  RasterImage record;
  ASSERT_EQ(read_gif_vec(build_gif(s), record), 0);
  Picture p = true_colour(record);
  // Index 1 gives (40, 50, 60) in the local table but (2, 2, 2) in the global one, so a mix-up is
  // plain to see.
  EXPECT_EQ(p.at(0, 0), (std::array<uint8_t, 3>{40, 50, 60}));
  EXPECT_EQ(p.at(1, 0), (std::array<uint8_t, 3>{10, 20, 30}));
}

// Nothing after the first image is read: a cut later frame does not matter,
// and an image whose size no allocation should follow is refused first.
TEST(Gif, OnlyTheFirstImageIsRead) {
  auto frames = testsupport::read_file(testsupport::data_path("gif/frames.gif"));
  frames.resize(frames.size() - 6);
  RasterImage record;
  ASSERT_EQ(read_gif_vec(frames, record), 0);
  expect_same(true_colour(record), read_source("gif/c16.ppm"), "cut frames.gif");

  GifSpec s;
  s.screen_w = s.w = 2;
  s.screen_h = s.h = 2;
  s.global = grey_map(2);
  s.rows = {0, 1, 1, 0};
  auto huge = build_gif(s);
  // Image descriptor: 0x2C, left, top, width, height (little-endian).
  const size_t at = std::find(huge.begin() + 13, huge.end(), 0x2C) - huge.begin();
  ASSERT_LT(at + 9, huge.size());
  // Sets width and height to 65535 each. The raster data still covers only four pixels, so getting
  // the memory code and not a format error shows that the size is refused before decoding.
  for (size_t i : {at + 5, at + 6, at + 7, at + 8}) huge[i] = 0xFF;
  EXPECT_EQ(read_gif_vec(huge, record), kRasterNoMemory);
}

TEST(Gif, BrokenFilesFail) {
  GifSpec s;
  s.screen_w = s.w = 4;
  s.screen_h = s.h = 4;
  s.global = grey_map(4);
  s.rows.assign(16, 1);
  // Without a control block, the global table ends at byte 25 (13 + 4 * 3) and the ten-byte image
  // descriptor follows. The 30 bytes kept for the cut case therefore end inside that descriptor.
  auto good = build_gif(s);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"not a GIF", testsupport::bytes_of("GIF00a not really")},
      {"cut in the raster", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
  };
  for (auto& c : cases) {
    RasterImage record;
    record.width = 5;  // a failed read leaves the record empty
    EXPECT_EQ(read_gif_vec(c.bytes, record), kRasterBadFormat) << c.what;
    // The stored error has to agree with the returned code.
    EXPECT_EQ(raster_last_error(), kRasterBadFormat) << c.what;
    EXPECT_TRUE(record.pixels.empty()) << c.what;
  }
  RasterImage record;
  EXPECT_EQ(read_gif(testsupport::data_path("gif/missing.gif").c_str(), &record), kRasterCannotOpen);

  // An LZW minimum code size above 8 is named as what is wrong.
  auto wide = good;
  // The search starts after the 13 fixed bytes. The four table entries contain no 0x2C, so the
  // first match is the image descriptor.
  const size_t at = std::find(wide.begin() + 13, wide.end(), 0x2C) - wide.begin();
  ASSERT_LT(at + 10, wide.size());
  ASSERT_EQ(wide[at + 9] & 0x80, 0);  // no local table: the code size follows the descriptor
  wide[at + 10] = 12;
  EXPECT_EQ(read_gif_vec(wide, record), kRasterBadFormat);
  EXPECT_EQ(raster_last_error_message(), "GIF LZW minimum code size 12 is out of range (at most 8)");
}

// ---------------------------------------------------------------- PSD ------

TEST(Psd, FixturesMatchTheirSources) {
  struct Case {
    const char* psd;
    const char* source;
  } cases[] = {
      {"rgb_raw.psd", "rgb.ppm"},     {"rgb_rle.psd", "rgb.ppm"},         {"grey_raw.psd", "grey.pgm"},
      {"grey_rle.psd", "grey.pgm"},   {"indexed_raw.psd", "rgb.ppm"},     {"indexed_rle.psd", "rgb.ppm"},
      {"rgba_rle.psd", "rgb.ppm"},
  };
  // The file with alpha is compared with the plain RGB source, so its alpha must not alter the
  // loaded colours.
  for (const auto& c : cases)
    expect_same(load(testsupport::data_path(std::string("psd/") + c.psd)),
                read_source(std::string("psd/") + c.source), c.psd);
}

TEST(Psd, AlphaChannelGivesA32BitPicture) {
  RasterImage record;
  ASSERT_EQ(read_psd(testsupport::data_path("psd/rgba_rle.psd").c_str(), &record), 0);
  // Four bytes per pixel are needed for the alpha index below to be right.
  ASSERT_EQ(record.bits_per_pixel, 32);
  for (uint32_t y = 0; y < record.height; ++y)
    for (uint32_t x = 0; x < record.width; ++x) EXPECT_NEAR(record.row(y)[4 * x + 3], 128, 1);
}

// A PSD built from parts: header fields, colour data, sections, image data.
struct PsdSpec {
  std::string signature = "8BPS";
  // The defaults describe a 2 x 1 RGB picture with 8 bits per sample. Mode 1 is grey and mode 2
  // uses a colour table.
  uint16_t version = 1, channels = 3, depth = 8, mode = 3;
  uint32_t width = 2, height = 1;
  // The three sections between header and image data. An empty one still takes up its length
  // field.
  std::vector<uint8_t> colour_data, resources, layers;
  uint16_t compression = 0;
  std::vector<uint8_t> image_data;
};

// PSD numbers are big-endian: 0x0102 is stored as 01 02. Bits above the low 16 are dropped, which
// put32 relies on for its halves.
void put16(std::vector<uint8_t>& v, uint32_t x) { v.insert(v.end(), {uint8_t(x >> 8), uint8_t(x)}); }
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x >> 16);
  put16(v, x & 0xFFFF);
}

std::vector<uint8_t> build_psd(const PsdSpec& s) {
  std::vector<uint8_t> v(s.signature.begin(), s.signature.end());
  put16(v, s.version);
  // Six reserved zero bytes complete the part before the channel count.
  v.insert(v.end(), 6, 0);
  put16(v, s.channels);
  // Height is stored before width, the reverse of the usual order.
  put32(v, s.height);
  put32(v, s.width);
  put16(v, s.depth);
  put16(v, s.mode);
  // The order is fixed by the format, and each section is preceded by its length in four bytes.
  for (const auto* section : {&s.colour_data, &s.resources, &s.layers}) {
    put32(v, uint32_t(section->size()));
    v.insert(v.end(), section->begin(), section->end());
  }
  put16(v, s.compression);
  v.insert(v.end(), s.image_data.begin(), s.image_data.end());
  return v;
}

int read_psd_spec(const PsdSpec& s, RasterImage& record) {
  auto bytes = build_psd(s);
  return read_psd_bytes(bytes.data(), bytes.size(), &record);
}

TEST(Psd, RawRgbPlanesGoToTheirBytes) {
  PsdSpec s;
  // The data is stored by plane: red 10 20, green 30 40, blue 50 60. The first pixel is thus 10,
  // 30, 50 and lies in the record as 50, 30, 10.
  s.image_data = {10, 20, 30, 40, 50, 60};
  // The lengths 3 and 2 make sure that the sections are skipped by their exact size, without
  // rounding.
  s.resources = {1, 2, 3};
  s.layers = {4, 5};
  RasterImage record;
  ASSERT_EQ(read_psd_spec(s, record), 0);
  ASSERT_EQ(record.bits_per_pixel, 24);
  const uint8_t* px = record.row(0);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 6), (std::vector<uint8_t>{50, 30, 10, 60, 40, 20}));  // B G R
}

TEST(Psd, IndexedColourTableIsPlanar) {
  PsdSpec s;
  s.mode = 2;
  s.channels = 1;
  // 256 reds, then 256 greens, then 256 blues, so the green of entry 1 is at 257.
  s.colour_data.assign(768, 0);
  s.colour_data[0] = 255;        // red of entry 0
  s.colour_data[256 + 1] = 255;  // green of entry 1
  s.image_data = {0, 1};
  RasterImage record;
  ASSERT_EQ(read_psd_spec(s, record), 0);
  Picture p = true_colour(record);
  EXPECT_EQ(p.at(0, 0), (std::array<uint8_t, 3>{255, 0, 0}));
  EXPECT_EQ(p.at(1, 0), (std::array<uint8_t, 3>{0, 255, 0}));
}

TEST(Psd, RunLengthRows) {
  // Grey 4 x 2 with two channels: the second is decoded but not stored.
  PsdSpec s;
  s.mode = 1;
  s.channels = 2;
  s.width = 4;
  s.height = 2;
  s.compression = 1;
  // A control byte n up to 0x7F copies n + 1 bytes, and one above 0x80 repeats the next byte 257 -
  // n times: 0xFD is 253 and gives 4. 0x80 itself does nothing.
  const std::vector<std::vector<uint8_t>> rows = {
      {0xFD, 7, 0x80},          // 7 x4, then a no-op as some writers end rows
      {0x01, 1, 2, 0x80, 0xFF, 3},  // 1 2, no-op, then 3 x2
      {0xFD, 99},               // channel 1
      {0x03, 9, 9, 9, 9},
  };
  // The byte counts of all rows of both channels (3, 6, 2, 5) come before the data of the first
  // row, so two loops are needed.
  for (const auto& r : rows) put16(s.image_data, uint32_t(r.size()));
  for (const auto& r : rows) s.image_data.insert(s.image_data.end(), r.begin(), r.end());
  RasterImage record;
  ASSERT_EQ(read_psd_spec(s, record), 0);
  Picture p = true_colour(record);
  const uint8_t want[2][4] = {{7, 7, 7, 7}, {1, 2, 3, 3}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(p.at(x, y)[0], want[y][x]) << x << "," << y;
}

TEST(Psd, RefusalsAndTheirCodes) {
  // Builds a single grey row of four pixels. Counts and data are passed separately so that they
  // can disagree.
  auto rle_grey = [](std::vector<uint8_t> counts, std::vector<uint8_t> data) {
    PsdSpec s;
    s.mode = 1;
    s.channels = 1;
    s.width = 4;
    s.compression = 1;
    for (auto c : counts) put16(s.image_data, c);
    s.image_data.insert(s.image_data.end(), data.begin(), data.end());
    return s;
  };
  // Starts from a complete 2 x 1 RGB picture, so the refusal comes from what f changes.
  auto with = [](std::function<void(PsdSpec&)> f) {
    PsdSpec s;
    s.image_data = {10, 20, 30, 40, 50, 60};
    f(s);
    return s;
  };
  // In the RLE cases the count is set against the data. {0xFD, 7} fills the row with two bytes, so
  // 3 is too many and 1 too few. The literal 0x03 needs five bytes, more than a count of 3 allows.
  // With count 5 but three bytes present, the file itself has ended, hence the short read code.
  struct Case {
    const char* what;
    PsdSpec spec;
    int code;
  } cases[] = {
      {"signature", with([](PsdSpec& s) { s.signature = "8BPX"; }), kRasterCorruptCount},
      {"version 2", with([](PsdSpec& s) { s.version = 2; }), kRasterCorruptCount},
      {"bitmap mode", with([](PsdSpec& s) { s.mode = 0; }), kRasterUnsupported},
      {"CMYK", with([](PsdSpec& s) { s.mode = 4; }), kRasterUnsupported},
      {"Lab", with([](PsdSpec& s) { s.mode = 9; }), kRasterUnsupported},
      {"5 channels", with([](PsdSpec& s) { s.channels = 5; }), kRasterUnsupported},
      {"RGB with 2 channels", with([](PsdSpec& s) { s.channels = 2; }), kRasterUnsupported},
      {"1 bit", with([](PsdSpec& s) { s.depth = 1; }), kRasterUnsupported},
      {"16 bits", with([](PsdSpec& s) { s.depth = 16; }), kRasterUnsupported},
      {"32 bits", with([](PsdSpec& s) { s.depth = 32; }), kRasterUnsupported},
      {"RGB with colour data", with([](PsdSpec& s) { s.colour_data = {1}; }), kRasterUnsupported},
      {"colour table of 767 bytes",
       with([](PsdSpec& s) { s.mode = 2, s.channels = 1, s.colour_data.assign(767, 0); }), kRasterCorruptCount},
      {"colour table of 1024 bytes",
       with([](PsdSpec& s) { s.mode = 2, s.channels = 1, s.colour_data.assign(1024, 0); }), kRasterCorruptCount},
      {"compression 2", with([](PsdSpec& s) { s.compression = 2; }), kRasterUnsupported},
      {"width 0", with([](PsdSpec& s) { s.width = 0; }), kRasterBadSize},
      {"raw data short", with([](PsdSpec& s) { s.image_data.pop_back(); }), kRasterShortRead},
      {"RLE count above the row's data", rle_grey({3}, {0xFD, 7, 0}), kRasterCorruptCount},
      {"RLE count below the row's data", rle_grey({1}, {0xFD, 7}), kRasterCorruptCount},
      {"RLE literal past the count", rle_grey({3}, {0x03, 1, 2, 3, 4}), kRasterCorruptCount},
      {"RLE data cut short", rle_grey({5}, {0x03, 1, 2}), kRasterShortRead},
      {"RLE count table cut short", rle_grey({}, {0}), kRasterShortRead},
  };
  for (auto& c : cases) {
    RasterImage record;
    EXPECT_EQ(read_psd_spec(c.spec, record), c.code) << c.what;
    EXPECT_TRUE(record.pixels.empty()) << c.what;
  }
  // Cut inside the header and inside a skipped section.
  auto bytes = build_psd(with([](PsdSpec& s) { s.layers.assign(40, 0); }));
  // The header takes 26 bytes, so 10 cuts into it. The three section lengths reach to byte 38, so
  // 40 leaves just two of the 40 layer bytes.
  for (size_t cut : {size_t{10}, size_t{40}}) {
    RasterImage record;
    EXPECT_EQ(read_psd_bytes(bytes.data(), cut, &record), kRasterShortRead) << cut;
  }
  for (const char* file : {"psd/rgb16.psd", "psd/cmyk.psd"}) {
    RasterImage record;
    EXPECT_EQ(read_psd(testsupport::data_path(file).c_str(), &record), kRasterUnsupported) << file;
  }
}

// A run reaching past the row is cut at the row's end; the count still has
// to match the bytes the runs took.
TEST(Psd, RunsPastTheRowAreCut) {
  PsdSpec s;
  s.mode = 1;
  s.channels = 1;
  s.width = 3;
  s.compression = 1;
  // The literal run takes three of the four counted bytes, so the last control byte has no value
  // left within the count.
  put16(s.image_data, 4);
  s.image_data.insert(s.image_data.end(), {0x01, 5, 6, 0xF0});  // 5 6, then 0xF0: count byte, value missing
  RasterImage record;
  EXPECT_EQ(read_psd_spec(s, record), kRasterCorruptCount);
  // Only the image data is replaced; the 3 x 1 grey header from above stays in use.
  s.image_data = {};
  put16(s.image_data, 2);
  s.image_data.insert(s.image_data.end(), {0xF0, 8});  // 17 x 8 into a row of 3
  ASSERT_EQ(read_psd_spec(s, record), 0);
  EXPECT_EQ(std::vector<uint8_t>(record.row(0), record.row(0) + 3), (std::vector<uint8_t>{8, 8, 8}));
}

// ------------------------------------------------------------ CEL / FLI ----

TEST(Cel, FixturesMatchTheirPictures) {
  for (const char* name : {"still", "fli", "flc"})
    expect_same(load(testsupport::data_path(std::string("cel/") + name + ".cel")),
                read_source(std::string("cel/") + name + ".ppm"), name);
}

// FLI and CEL numbers are little-endian, unlike those of PSD: 0xAF11 is stored as 11 AF.
std::vector<uint8_t> le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
void append(std::vector<uint8_t>& v, const std::vector<uint8_t>& more) { v.insert(v.end(), more.begin(), more.end()); }

// The size includes the six header bytes, so a body of four bytes gives 10.
std::vector<uint8_t> sub_chunk(uint16_t type, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> v = le32(uint32_t(6 + body.size()));
  append(v, le16(type));
  append(v, body);
  return v;
}

std::vector<uint8_t> animation(uint16_t w, uint16_t h, const std::vector<std::vector<uint8_t>>& subs,
                               uint16_t magic = 0xAF11, uint16_t depth = 8) {
  // The file size field is left at 0, so these tests also need the reader to accept a file whose
  // stated size is not real.
  std::vector<uint8_t> v = le32(0);
  append(v, le16(magic));
  append(v, le16(1));
  append(v, le16(w));
  append(v, le16(h));
  append(v, le16(depth));
  // The file header is 128 bytes long, and the fields not set above are zero. The frame therefore
  // starts at byte 128.
  v.resize(128, 0);
  std::vector<uint8_t> body;
  for (const auto& s : subs) append(body, s);
  // The frame size counts its own 16-byte header: four for the size, two for the kind, two for the
  // number of sub-chunks and eight reserved.
  append(v, le32(uint32_t(16 + body.size())));
  append(v, le16(0xF1FA));
  append(v, le16(uint16_t(subs.size())));
  v.resize(v.size() + 8, 0);
  append(v, body);
  return v;
}

int read_cel_vec(const std::vector<uint8_t>& bytes, RasterImage& record) {
  return read_cel_bytes(bytes.data(), bytes.size(), &record);
}

// The record keeps palette entries with blue first, spaced by palette_entry_size.
std::array<uint8_t, 3> entry(const RasterImage& r, int i) {
  const uint8_t* e = r.palette.data() + size_t(i) * r.palette_entry_size;
  return {e[2], e[1], e[0]};  // as red, green, blue
}

TEST(Cel, SixBitPaletteIsScaledByFour) {
  auto still = testsupport::read_file(testsupport::data_path("cel/still.cel"));
  // The palette of a CEL file follows its 32-byte header with red first. Values go up to 63, and
  // 63 * 4 is 252.
  still[32] = 63;  // entry 0: (63, 0, 0)
  still[33] = still[34] = 0;
  RasterImage record;
  ASSERT_EQ(read_cel_vec(still, record), 0);
  EXPECT_EQ(entry(record, 0), (std::array<uint8_t, 3>{252, 0, 0}));
}

TEST(Cel, ColourMapTypesAndPackets) {
  const std::vector<uint8_t> one_entry = {1, 0, 0, 1, 0, 63, 0};  // 1 packet: skip 0, copy 1
  // Type 11 holds six-bit values that are scaled by four, while type 4 holds full bytes taken as
  // they are.
  for (auto [type, value] : {std::pair{11, 252}, {4, 63}}) {
    RasterImage record;
    ASSERT_EQ(read_cel_vec(animation(2, 2, {sub_chunk(uint16_t(type), one_entry)}), record), 0);
    EXPECT_EQ(entry(record, 0)[1], value) << type;
    // Only a colour map: a black picture with that palette.
    for (uint32_t y = 0; y < 2; ++y) EXPECT_EQ(record.row(y)[0] | record.row(y)[1], 0);
  }
  // Copy count 0 sets all 256 entries.
  std::vector<uint8_t> all = {1, 0, 0, 0};
  // Each entry has its own red value, so entry 255 proves that a zero count reached the end of the
  // palette.
  for (int i = 0; i < 256; ++i) append(all, {uint8_t(i), 1, 2});
  RasterImage record;
  ASSERT_EQ(read_cel_vec(animation(1, 1, {sub_chunk(4, all)}), record), 0);
  EXPECT_EQ(entry(record, 255), (std::array<uint8_t, 3>{255, 1, 2}));
  // Packets past entry 255 are dropped, not written outside the palette.
  std::vector<uint8_t> past = {2, 0, 250, 0};
  // The first packet skips to entry 250 and brings 256 colours, of which six fit. The second would
  // go on at 506, so its colour must be dropped too.
  for (int i = 0; i < 256; ++i) append(past, {7, 7, 7});
  append(past, {0, 1, 9, 9, 9});
  ASSERT_EQ(read_cel_vec(animation(1, 1, {sub_chunk(4, past)}), record), 0);
  EXPECT_EQ(entry(record, 250), (std::array<uint8_t, 3>{7, 7, 7}));
  // Shows that the position does not wrap round. The record was filled by the read before, so it
  // also shows that the old palette is cleared.
  EXPECT_EQ(entry(record, 0), (std::array<uint8_t, 3>{0, 0, 0}));
}

TEST(Cel, ByteRunRows) {
  // Each row starts with a packet count, 0 in all these cases, so the row's end is found by its
  // width. The signs are the reverse of PSD: 0xFD is -3 and copies three bytes, while 0x04 repeats
  // the next byte four times.
  struct Case {
    const char* what;
    uint16_t width;
    std::vector<uint8_t> body;
    std::vector<uint8_t> row;
  } cases[] = {
      {"copy then repeat", 4, {0, 0xFD, 1, 2, 3, 0x01, 9}, {1, 2, 3, 9}},
      {"pad byte", 4, {0, 0x04, 5, 0}, {5, 5, 5, 5}},
      {"repeat past the row is cut", 2, {0, 0x05, 6}, {6, 6}},
      {"copy past the row is cut", 2, {0, 0xFD, 1, 2, 3}, {1, 2}},
  };
  for (const auto& c : cases) {
    RasterImage record;
    ASSERT_EQ(read_cel_vec(animation(c.width, 1, {sub_chunk(15, c.body)}), record), 0) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(record.row(0), record.row(0) + c.width), c.row) << c.what;
  }
}

TEST(Cel, RefusalsAndTheirCodes) {
  auto still = testsupport::read_file(testsupport::data_path("cel/still.cel"));
  // Works on a copy with one byte changed, so the cases do not affect each other.
  auto patched = [&](size_t at, uint8_t v) {
    auto s = still;
    s[at] = v;
    return s;
  };
  auto cut = [](std::vector<uint8_t> v, size_t n) {
    v.resize(n);
    return v;
  };
  const std::vector<uint8_t> raw4 = {1, 2, 3, 4};
  // Byte 2 starts the CEL width, byte 10 is the depth and byte 11 the compression. With the
  // palette running from 32 to 800, 500 bytes end inside it. For FLI, 128 bytes are the complete
  // file header with no frame after it. One spare byte after byte-run data is accepted as padding
  // in ByteRunRows, but two are refused here.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int code;
  } cases[] = {
      {"neither kind", {1, 2, 3, 4, 5, 6, 7, 8}, kRasterUnsupported},
      {"one byte", {0x19}, kRasterShortRead},
      {"no kind bytes", {1, 2, 3, 4}, kRasterShortRead},
      {"CEL depth 4", patched(10, 4), kRasterUnsupported},
      {"CEL compressed", patched(11, 1), kRasterUnsupported},
      {"CEL width 0", patched(2, 0), kRasterBadSize},
      {"CEL header short", cut(still, 20), kRasterShortRead},
      {"CEL palette short", cut(still, 500), kRasterShortRead},
      {"CEL pixels short", cut(still, still.size() - 1), kRasterShortRead},
      {"FLI depth 16", animation(2, 2, {sub_chunk(13, {})}, 0xAF11, 16), kRasterUnsupported},
      {"FLI header short", cut(animation(2, 2, {}), 100), kRasterShortRead},
      {"FLI without frames", cut(animation(2, 2, {}), 128), kRasterShortRead},
      {"unknown sub-chunk", animation(2, 2, {sub_chunk(99, {})}), kRasterUnsupported},
      {"colour map longer than its packets", animation(2, 2, {sub_chunk(4, {0, 0, 0})}), kRasterCorruptCount},
      {"colour map packets past the sub-chunk", animation(2, 2, {sub_chunk(4, {1, 0, 0, 2, 1})}), kRasterCorruptCount},
      {"uncompressed size", animation(2, 2, {sub_chunk(16, {1, 2, 3})}), kRasterCorruptCount},
      {"byte-run with 2 spare bytes", animation(2, 1, {sub_chunk(15, {0, 0x02, 1, 0, 0})}), kRasterCorruptCount},
      {"byte-run data short", animation(4, 1, {sub_chunk(15, {0, 0xFD, 1})}), kRasterCorruptCount},
  };
  for (auto& c : cases) {
    RasterImage record;
    EXPECT_EQ(read_cel_vec(c.bytes, record), c.code) << c.what;
    EXPECT_TRUE(record.pixels.empty()) << c.what;
  }
  // A sub-chunk whose size runs past its frame, and a chunk size below its header.
  auto frame = animation(2, 2, {sub_chunk(16, raw4)});
  // Byte 144 is the low byte of the sub-chunk size, which was 10. At 200 it reaches far beyond the
  // frame.
  frame[128 + 16] = 200;
  RasterImage record;
  EXPECT_EQ(read_cel_vec(frame, record), kRasterCorruptCount);
  frame = animation(2, 2, {sub_chunk(16, raw4)});
  // The frame size was 26, and 3 is less than the 16 bytes of its own header.
  frame[128] = 3;
  EXPECT_EQ(read_cel_vec(frame, record), kRasterCorruptCount);
  // An uncompressed frame of the right size is read top row first.
  ASSERT_EQ(read_cel_vec(animation(2, 2, {sub_chunk(16, raw4)}), record), 0);
  // The data 1 2 is the top row, which is row 1 in the bottom-up record; 4 ends the bottom row.
  EXPECT_EQ(record.row(1)[0], 1);
  EXPECT_EQ(record.row(0)[1], 4);
}

// --------------------------------------------------------- converter ------

TEST(ConvertCli, NewFormatsConvertToJpeg2000AndBack) {
  TempDir dir;
  struct Case {
    const char* input;
    const char* source;
  } cases[] = {{"gif/c16.gif", "gif/c16.ppm"}, {"psd/rgb_rle.psd", "psd/rgb.ppm"}, {"cel/fli.cel", "cel/fli.ppm"}};
  for (const auto& c : cases) {
    for (const char* ext : {"jp2", "jpc"}) {
      const std::string out = dir.file(std::string("out.") + ext);
      // The output names repeat for each input, so a file left from the round before could
      // otherwise pass as this one's result.
      std::filesystem::remove(out);
      auto r = testsupport::run_command(testsupport::convert_cmd("convert " +
                                        testsupport::shell_quote(testsupport::data_path(c.input)) + " " +
                                        testsupport::shell_quote(out)));
      // Stops before loading when the command fails, and shows what it printed.
      ASSERT_EQ(r.status, 0) << c.input << " -> " << ext << ": " << r.err << r.out;
      // Small pictures are written losslessly.
      expect_same(load(out), read_source(c.source), std::string(c.input) + " -> " + ext);
    }
  }
}

}  // namespace
