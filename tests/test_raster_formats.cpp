// SGI, TGA, PCX and ILBM readers and the SGI and TGA writers on small
// hand-built files: layout rules, refusals and damaged data.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "imaging/raster/raster.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Reader = int (*)(const uint8_t*, size_t, RasterImage*);

// Colours as 0xRRGGBB, top row first, after conversion to true colour.
std::vector<uint32_t> picture(const RasterImage& img) {
  RasterImage rgb;
  // Converting first lets indexed, grey and true-colour images be compared through one list of
  // colours.
  EXPECT_EQ(raster_palette_to_rgb(&img, &rgb), 0);
  std::vector<uint32_t> out;
  // A converted pixel takes 3 or 4 bytes. The fourth, alpha, is stepped over and does not appear
  // in the result.
  const unsigned step = rgb.bits_per_pixel / 8;
  // Row 0 is the bottom of the picture, so the rows are walked downwards to give the top one
  // first. The test comes before the decrement, so an unsigned y visits height - 1 to 0 and an
  // empty image gives no rows.
  for (uint32_t y = rgb.height; y-- > 0;)
    for (uint32_t x = 0; x < rgb.width; ++x) {
      const uint8_t* p = rgb.row(y) + x * step;
      out.push_back(uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0]);
    }
  return out;
}

// One input file and what the reader must make of it. A case with a nonzero code needs no more
// than its first three fields, because run_cases does not look at the rest after a refusal.
struct ReadCase {
  std::string name;
  Bytes file;
  int code;
  uint32_t width = 0, height = 0;
  std::vector<uint32_t> colours = {};
  uint8_t bits = 0;  // 0: not checked
};

// Runs one in-memory reader over a table of files. The return code is checked with ASSERT, so the
// first wrong code ends the whole table, while wrong sizes or colours let the later cases run.
void run_cases(Reader reader, const std::vector<ReadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RasterImage img;
    img.dib_layout = 1;
    ASSERT_EQ(reader(c.file.data(), c.file.size(), &img), c.code) << raster_last_error_message();
    // The stored error must follow the return value in both directions: after a good read it has
    // to be 0 again, even when the case before it was refused.
    EXPECT_EQ(raster_last_error(), c.code);
    if (c.code != 0) {
      // A refused file must leave the image empty, with no half-decoded pixels and no width taken
      // from its header.
      EXPECT_TRUE(img.pixels.empty());
      EXPECT_EQ(img.width, 0u);
      continue;
    }
    EXPECT_EQ(img.width, c.width);
    EXPECT_EQ(img.height, c.height);
    if (c.bits) {
      EXPECT_EQ(img.bits_per_pixel, c.bits);
    }
    // Comparing the vectors checks the number of pixels as well as their colours.
    EXPECT_EQ(picture(img), c.colours);
  }
}

void put16le(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put16be(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
// Writes the high half first: 0x00010203 becomes 00 01 and then 02 03.
void put32be(Bytes& b, uint32_t v) {
  put16be(b, v >> 16);
  put16be(b, v & 0xFFFF);
}
// The left side is taken by value, so appending changes a copy and the operands can be reused in
// other cases.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, W = 0xFFFFFF, K = 0;

// ---------------------------------------------------------------- TGA

Bytes tga(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t desc, const Bytes& data, uint8_t map_type = 0,
          uint16_t map_len = 0, uint8_t map_bits = 0, uint8_t id_len = 0) {
  // Builds the 18-byte header and puts data behind it. The data must already hold the ID field,
  // the colour map and the pixels in that order; id_len and map_len just fill in header fields,
  // which lets a case promise more bytes than it supplies.
  Bytes b = {id_len, map_type, type};
  put16le(b, 0);
  put16le(b, map_len);
  b.push_back(map_bits);
  put16le(b, 0);
  put16le(b, 0);
  put16le(b, w);
  put16le(b, h);
  b.push_back(depth);
  b.push_back(desc);
  return b + data;
}

// BGR bytes of a colour.
Bytes bgr(uint32_t c) { return {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c >> 16)}; }
// Adds alpha as the fourth byte: bgra(R, 7) is 00 00 FF 07.
Bytes bgra(uint32_t c, uint8_t a) { return bgr(c) + Bytes{a}; }

// The descriptor sets the direction: 0x20 means top row first, 0x10 right to left, and the low
// four bits count the alpha bits. With 0x00 the first file row is the bottom one, so rows R G and
// B W come out as B W R G.
TEST(Tga, Reading) {
  const Bytes two_rows = bgr(R) + bgr(G) + bgr(B) + bgr(W);  // file rows: R G / B W
  // In run-length data the low seven bits of a packet byte plus one give the pixel count, and the
  // top bit marks a repeat. 0x82 repeats one pixel 3 times, 0x02 is followed by 3 separate pixels,
  // and 0x85 stands for 6 pixels, cut to the 2 that the picture holds. For the mapped file, 0x81,
  // 1 gives index 1 twice and 0x00, 0 gives index 0 once: B, B, R.
  run_cases(read_tga_bytes, {
      {"image type 0", tga(0, 1, 1, 24, 0, bgr(R)), kRasterUnsupported},
      {"pixel depth 12", tga(2, 1, 1, 12, 0, bgr(R)), kRasterUnsupported},
      {"colour map of 257", tga(1, 1, 1, 8, 0, Bytes(1 + 257 * 3), 1, 257, 24), kRasterUnsupported},
      {"image type 4", tga(4, 1, 1, 24, 0, bgr(R)), kRasterUnsupported},
      {"16-bit indices", tga(1, 1, 1, 16, 0, Bytes(2 + 3), 1, 1, 24), kRasterUnsupported},
      {"header cut short", Bytes(10), kRasterShortRead},
      {"ID field cut short", tga(2, 1, 1, 24, 0, Bytes{1, 2}, 0, 0, 0, 9), kRasterShortRead},
      {"pixels cut short", tga(2, 2, 2, 24, 0, bgr(R)), kRasterShortRead},
      {"run-length data cut short", tga(10, 2, 2, 24, 0, Bytes{0x81} + bgr(R)), kRasterShortRead},
      {"huge size in a tiny file", tga(10, 65535, 65535, 32, 8, Bytes{0xFF, 1, 2, 3, 4}), kRasterShortRead},
      {"bottom-up", tga(2, 2, 2, 24, 0x00, two_rows), 0, 2, 2, {B, W, R, G}},
      {"top-down", tga(2, 2, 2, 24, 0x20, two_rows), 0, 2, 2, {R, G, B, W}},
      {"right to left", tga(2, 2, 2, 24, 0x30, two_rows), 0, 2, 2, {G, R, W, B}},
      {"ID field skipped", tga(2, 1, 1, 24, 0, Bytes{9, 9} + bgr(G), 0, 0, 0, 2), 0, 1, 1, {G}},
      {"repeat packet 0x82", tga(10, 3, 1, 24, 0, Bytes{0x82} + bgr(R)), 0, 3, 1, {R, R, R}},
      {"literal packet 0x02", tga(10, 3, 1, 24, 0, Bytes{0x02} + bgr(R) + bgr(G) + bgr(B)), 0, 3, 1, {R, G, B}},
      {"packets run across rows", tga(10, 2, 2, 24, 0x20, Bytes{0x82} + bgr(R) + Bytes{0x00} + bgr(B)), 0, 2, 2,
       {R, R, R, B}},
      {"packet past the end is cut", tga(10, 2, 1, 24, 0, Bytes{0x85} + bgr(G)), 0, 2, 1, {G, G}, 24},
      {"32 bits without alpha bits", tga(2, 2, 1, 32, 0x20, bgra(R, 7) + bgra(B, 9)), 0, 2, 1, {R, B}, 24},
      {"32 bits with alpha", tga(2, 2, 1, 32, 0x28, bgra(R, 7) + bgra(B, 9)), 0, 2, 1, {R, B}, 32},
      {"32-bit run kept as 24", tga(10, 2, 1, 32, 0x20, Bytes{0x81} + bgra(G, 1)), 0, 2, 1, {G, G}, 24},
      {"15 bits", tga(2, 2, 1, 15, 0, Bytes{0x00, 0x7C, 0x1F, 0x00}), 0, 2, 1, {0xFF0000, 0x0000FF}, 16},
      {"map of 24-bit entries", tga(1, 2, 1, 8, 0, Bytes{0, 0, 0xFF, 0, 0xFF, 0} + Bytes{1, 0}, 1, 2, 24), 0, 2, 1,
       {G, R}, 8},
      {"map of 32-bit entries", tga(1, 1, 1, 8, 0, Bytes{0, 0, 0xFF, 9, 0}, 1, 1, 32), 0, 1, 1, {R}},
      {"map of 16-bit entries", tga(1, 2, 1, 8, 0, Bytes{0x00, 0x7C, 0xE0, 0x03, 0, 1}, 1, 2, 16), 0, 2, 1,
       {0xFF0000, 0x00FF00}},
      {"map cut short", tga(1, 1, 1, 8, 0, Bytes{0, 0, 0xFF}, 1, 2, 24), kRasterShortRead},
      {"run-length mapped", tga(9, 3, 1, 8, 0, Bytes{0, 0, 0xFF, 0xFF, 0, 0} + Bytes{0x81, 1, 0x00, 0}, 1, 2, 24), 0,
       3, 1, {B, B, R}},
      {"grey ramp", tga(3, 2, 1, 8, 0, Bytes{0x10, 0xFE}), 0, 2, 1, {0x101010, 0xFEFEFE}},
      // Grey with alpha (16 bits): the grey byte, the alpha byte dropped.
      {"grey and alpha", tga(3, 3, 1, 16, 0x28, Bytes{10, 255, 200, 0, 77, 128}), 0, 3, 1,
       {0x0A0A0A, 0xC8C8C8, 0x4D4D4D}, 8},
      {"grey and alpha, run-length", tga(11, 3, 1, 16, 0x28, Bytes{0x81, 10, 255, 0x00, 77, 0}), 0, 3, 1,
       {0x0A0A0A, 0x0A0A0A, 0x4D4D4D}, 8},
      // A true-colour file may carry a colour map; its pixels start after it.
      {"true colour with a map", tga(2, 1, 1, 24, 0, Bytes{1, 2, 3, 4, 5, 6} + bgr(G), 1, 2, 24), 0, 1, 1, {G}},
      {"true colour with a cut map", tga(2, 1, 1, 24, 0, Bytes{1, 2, 3}, 1, 2, 24), kRasterShortRead},
  });
}

// ---------------------------------------------------------------- SGI

Bytes sgi_header(uint8_t storage, uint8_t bpc, uint16_t dim, uint16_t w, uint16_t h, uint16_t z, uint32_t cmap = 0) {
  Bytes b;
  // The magic number 474 is 0x01DA, stored high byte first like the other fields; the "bad magic"
  // case differs from it by one bit.
  put16be(b, 474);
  b.push_back(storage);
  b.push_back(bpc);
  put16be(b, dim);
  put16be(b, w);
  put16be(b, h);
  put16be(b, z);
  // The fields so far take 12 bytes. Zeros fill the gap up to the colour map kind at byte 104, and
  // then up to byte 512, where the pixels or the run-length tables begin.
  b.resize(104, 0);
  put32be(b, cmap);
  b.resize(512, 0);
  return b;
}

// A run-length file of one channel: each row's bytes at their own offset.
Bytes sgi_rle(uint16_t w, const std::vector<Bytes>& rows, uint16_t channels = 1) {
  // The rows are listed channel by channel, with the rows of the first channel before those of the
  // second, so their number must be a multiple of channels.
  const uint16_t h = static_cast<uint16_t>(rows.size() / channels);
  Bytes b = sgi_header(1, 1, 3, w, h, channels);
  // Row data starts behind two tables of 4 bytes per row, the offsets and then the lengths. Three
  // rows give 512 + 24 = 536 as the first offset.
  uint32_t at = static_cast<uint32_t>(512 + rows.size() * 8);
  Bytes offsets, lengths, data;
  for (const auto& r : rows) {
    // The offset has to be taken before the row is appended, while data.size() is still the row's
    // start.
    put32be(offsets, at + static_cast<uint32_t>(data.size()));
    put32be(lengths, static_cast<uint32_t>(r.size()));
    data = data + r;
  }
  return b + offsets + lengths + data;
}

// The top bit works the other way round from TGA: set means literal bytes, clear means a repeat,
// and the low seven bits are the count with nothing added. So 02 09 83 01 02 03 00 is 9 twice,
// then 1, 2, 3, and the 0 that must end the row.
TEST(Sgi, Reading) {
  run_cases(read_sgi_rgb_bytes, {
      {"colour map kind 1", sgi_header(0, 1, 3, 1, 1, 3, 1) + Bytes(3), kRasterUnsupported},
      {"2 bytes per channel", sgi_header(0, 2, 3, 1, 1, 3) + Bytes(6), kRasterUnsupported},
      {"bad magic", Bytes{0x01, 0xDB} + Bytes(510) + Bytes(3), kRasterUnsupported},
      {"2 channels", sgi_header(0, 1, 3, 1, 1, 2) + Bytes(2), kRasterUnsupported},
      {"5 channels", sgi_header(0, 1, 3, 1, 1, 5) + Bytes(5), kRasterBadDepth},
      {"width 0", sgi_header(0, 1, 3, 0, 1, 3), kRasterBadSize},
      {"header cut short", Bytes{0x01, 0xDA, 0}, kRasterShortRead},
      {"planes cut short", sgi_header(0, 1, 3, 2, 2, 3) + Bytes(11), kRasterShortRead},
      {"negative colour map kind", sgi_header(0, 1, 3, 1, 1, 1, 0xFFFFFFFF) + Bytes{7}, 0, 1, 1, {0x070707}},
      // Planes red, green, blue; file rows bottom first.
      {"verbatim planes", sgi_header(0, 1, 3, 2, 2, 3) + Bytes{255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0},
       0, 2, 2, {K, K, R, G}},
      {"dimension 1 means one row", sgi_header(0, 1, 1, 3, 9, 1) + Bytes{1, 2, 3}, 0, 3, 1,
       {0x010101, 0x020202, 0x030303}},
      {"four channels", sgi_header(0, 1, 3, 1, 1, 4) + Bytes{1, 2, 3, 4}, 0, 1, 1, {0x010203}, 32},
      {"run and literal, 0 at the end", sgi_rle(5, {{0x02, 9, 0x83, 1, 2, 3, 0}}), 0, 5, 1,
       {0x090909, 0x090909, 0x010101, 0x020202, 0x030303}},
      {"row without its final 0", sgi_rle(2, {{0x02, 9, 5}}), kRasterUnsupported},
      {"row ending in a literal", sgi_rle(2, {{0x82, 1, 2}}), kRasterUnsupported},
      {"run past the row is cut", sgi_rle(2, {{0x7F, 4, 0}}), 0, 2, 1, {0x040404, 0x040404}},
      {"rows by channel", sgi_rle(1, {{0x01, 0xFF, 0}, {0x01, 0x80, 0}, {0x01, 0x01, 0}}, 3), 0, 1, 1, {0xFF8001}},
      {"row outside the file",
       [] {
         Bytes f = sgi_rle(1, {{0x01, 5, 0}});
         // This is the high byte of the first row's offset, which turns 520 into 0x7F000208.
         f[512] = 0x7F;  // offset far past the end
         return f;
       }(),
       kRasterShortRead},
      {"tables cut short", sgi_header(1, 1, 3, 1, 4, 1) + Bytes(10), kRasterShortRead},
  });
}

// Builds a 24-bit image from colours listed top row first; top_down must hold w * h of them. The
// size and depth are set before raster_allocate, and row y goes to stored row h - 1 - y, the
// mirror of what picture() undoes.
RasterImage rgb24(uint32_t w, uint32_t h, const std::vector<uint32_t>& top_down) {
  RasterImage img;
  img.width = w;
  img.height = h;
  img.bits_per_pixel = 24;
  img.dib_layout = 1;
  EXPECT_EQ(raster_allocate(&img), 0);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const Bytes p = bgr(top_down[y * w + x]);
      std::memcpy(img.row(h - 1 - y) + 3 * x, p.data(), 3);
    }
  return img;
}

TEST(Sgi, WriterKeepsEveryRowAndReadsBack) {
  std::vector<uint32_t> colours;
  // The blue byte is 3 * i, different for each of the 15 pixels, so a swapped row or column cannot
  // go unnoticed.
  for (uint32_t i = 0; i < 15; ++i) colours.push_back(i * 0x010203 + 0x100000 * (i / 5));
  const RasterImage img = rgb24(5, 3, colours);
  Bytes file;
  ASSERT_EQ(encode_sgi_rgb(&img, "out.rgb", file), 0);
  // 5 x 3 pixels in three planes make 45 bytes, 15 per plane. The blue plane therefore starts at
  // 512 + 30, and its third row, the picture's top, 10 bytes further on.
  ASSERT_EQ(file.size(), 512u + 45u);
  // In order: magic, storage 0 (verbatim), 1 byte per channel, 3 dimensions, width 5, height 3, 3
  // channels.
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), (Bytes{0x01, 0xDA, 0, 1, 0, 3, 0, 5, 0, 3, 0, 3}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()) + 24), "out.rgb");
  // Byte 19 is the low end of the 32-bit field for the largest sample value.
  EXPECT_EQ(file[19], 255);
  // The last plane row is the top row of the picture: blue bytes of row 0.
  for (uint32_t x = 0; x < 5; ++x) EXPECT_EQ(file[512 + 30 + 10 + x], static_cast<uint8_t>(colours[x]));
  RasterImage back;
  ASSERT_EQ(read_sgi_rgb_bytes(file.data(), file.size(), &back), 0);
  EXPECT_EQ(picture(back), colours);

  // The name field holds 79 bytes and its zero whatever the path.
  const std::string long_path = "/" + std::string(100, 'd') + "/" + std::string(90, 'f') + ".rgb";
  // The same buffer is passed in again, so the unchanged size also shows that the encoder replaces
  // old contents and does not append to them.
  ASSERT_EQ(encode_sgi_rgb(&img, long_path, file), 0);
  EXPECT_EQ(file.size(), 512u + 45u);
  // Byte 103 is the last of the name field, right before the colour map kind. The name kept is the
  // last part of the path, 94 characters here, cut to fit.
  EXPECT_EQ(file[24 + 79], 0);
  EXPECT_EQ(file[24], 'f');

  RasterImage grey;
  grey.width = grey.height = 1;
  grey.bits_per_pixel = 8;
  ASSERT_EQ(raster_allocate(&grey), 0);
  EXPECT_EQ(encode_sgi_rgb(&grey, "x", file), kRasterBadDepth);
  EXPECT_EQ(encode_sgi_rgb(nullptr, "x", file), kRasterNoImage);
  // Width is a 16-bit field in the file, so 70000 cannot be stored and must be refused.
  RasterImage wide = rgb24(70000, 1, std::vector<uint32_t>(70000, 0));
  EXPECT_EQ(encode_sgi_rgb(&wide, "x", file), kRasterBadSize);
}

// Descriptor 0x20 declares the top row first, and the tall picture below proves that the rows
// really follow it: in memory its bottom row, blue, comes first, but the file must begin with red.
TEST(Tga, WriterWritesTopRowFirst) {
  const RasterImage img = rgb24(2, 1, {R, B});
  Bytes file;
  ASSERT_EQ(encode_tga(&img, file), 0);
  ASSERT_EQ(file.size(), 18u + 6u);
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[16], 24);
  EXPECT_EQ(file[17], 0x20);
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), bgr(R) + bgr(B));

  const RasterImage tall = rgb24(1, 3, {R, G, B});
  ASSERT_EQ(encode_tga(&tall, file), 0);
  EXPECT_EQ(Bytes(file.begin() + 18, file.end()), bgr(R) + bgr(G) + bgr(B));
  RasterImage back;
  ASSERT_EQ(read_tga_bytes(file.data(), file.size(), &back), 0);
  EXPECT_EQ(picture(back), (std::vector<uint32_t>{R, G, B}));

  // 65536 is the first width that does not fit in 16 bits; cut to the field it would become 0.
  RasterImage wide = rgb24(65536, 1, std::vector<uint32_t>(65536, 0));
  EXPECT_EQ(encode_tga(&wide, file), kRasterBadSize);
}

// ---------------------------------------------------------------- PCX

Bytes pcx_header(uint8_t version, uint8_t encoding, uint8_t bits, uint16_t w, uint16_t h, uint8_t planes,
                 uint16_t bpl, uint16_t palinfo = 1, const Bytes& pal16 = {}) {
  Bytes b = {10, version, encoding, bits};
  put16le(b, 0);
  put16le(b, 0);
  // The window corners are inclusive, so a width of 4 is stored as xmin 0 and xmax 3. Neither w
  // nor h may be 0 here.
  put16le(b, w - 1);
  put16le(b, h - 1);
  put16le(b, 72);
  put16le(b, 72);
  // The 16-colour palette always takes 48 bytes, so a shorter list is filled up with black.
  Bytes pal = pal16;
  pal.resize(48, 0);
  b = b + pal;
  b.push_back(0);
  b.push_back(planes);
  // Bytes per line counts one plane, including any padding past the width.
  put16le(b, bpl);
  put16le(b, palinfo);
  b.resize(128, 0);
  return b;
}

// The 256-colour palette that ends an 8-bit file: the marker 12 and 768 bytes in red, green, blue
// order, the reverse of bgr(). Entries not given are black.
Bytes palette256(std::initializer_list<uint32_t> first) {
  Bytes b = {12};
  for (uint32_t c : first) b = b + Bytes{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  b.resize(769, 0);
  return b;
}

TEST(Pcx, Reading) {
  // Palette for 8-bit cases: 7 is green, 63 is blue.
  Bytes pal = palette256({K, R});
  // The 1 skips the marker, so index 7 has its green byte at 1 + 21 + 1 = 23 and index 63 its blue
  // byte at 1 + 189 + 2 = 192.
  pal[1 + 7 * 3 + 1] = 0xFF;
  pal[1 + 63 * 3 + 2] = 0xFF;
  Bytes bad_marker = pal;
  bad_marker[0] = 11;
  const Bytes ega = Bytes{0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};  // black, red, green, blue
  // A byte with its two top bits set is a run whose length is in the low six bits: C3 07 is index
  // 7 three times, while 3F is a plain 63. That is why a sample of 255 is written as C1 FF, a run
  // of one. In a file without run-length coding C3 is just index 195. When the pixel data is
  // short, the palette behind it must not be used to fill the rows.
  run_cases(read_pcx_bytes, {
      {"manufacturer not 10", Bytes{11} + Bytes(127) + Bytes(8), kRasterUnsupported},
      {"header cut short", Bytes{10, 5, 1, 8}, kRasterShortRead},
      {"palette marker not 12", pcx_header(5, 1, 8, 2, 1, 1, 2) + Bytes{7, 7} + bad_marker, kRasterUnsupported},
      {"no room for the palette", pcx_header(5, 1, 8, 1, 1, 1, 1) + Bytes{7}, kRasterShortRead},
      {"run 0xC3 0x07 then 0x3F", pcx_header(5, 1, 8, 4, 1, 1, 4) + Bytes{0xC3, 7, 0x3F} + pal, 0, 4, 1, {G, G, G, B}},
      {"first row on top", pcx_header(5, 1, 8, 1, 2, 1, 1) + Bytes{1, 7} + pal, 0, 1, 2, {R, G}},
      {"run past the end is cut", pcx_header(5, 1, 8, 2, 1, 1, 2) + Bytes{0xFF, 1} + pal, 0, 2, 1, {R, R}},
      {"runs across lines", pcx_header(5, 1, 8, 1, 2, 1, 1) + Bytes{0xC2, 7} + pal, 0, 1, 2, {G, G}},
      {"data cut short", pcx_header(5, 1, 8, 2, 2, 1, 2) + Bytes{0xC3, 1} + pal, kRasterShortRead},
      {"window upside down", [] {
         // Bytes 4 and 8 are the low bytes of xmin and xmax.
         Bytes h = pcx_header(5, 1, 8, 2, 1, 1, 2);
         h[8] = 0;
         h[4] = 5;  // xmin 5 > xmax 0
         return h + Bytes{1, 1} + palette256({});
       }(), kRasterBadSize},
      // Lines padded past the width: the padding is not part of the picture.
      {"no run-length, padded lines", pcx_header(5, 0, 8, 3, 2, 1, 4) + Bytes{1, 7, 0xC3, 9, 63, 1, 7, 9} + pal, 0,
       3, 2, {R, G, K, B, R, G}},
      {"1 bit, black and white", pcx_header(5, 1, 1, 10, 1, 1, 2, 0) + Bytes{0xA5, 0xC1, 0xC0}, 0, 10, 1,
       {W, K, W, K, K, W, K, W, W, W}, 1},
      {"1 bit, header palette", pcx_header(5, 1, 1, 2, 1, 1, 2, 1, ega) + Bytes{0x40, 0}, 0, 2, 1, {K, R}, 1},
      // Plane p gives bit p of the index: pixel 0 has planes 1 and 0 -> 3.
      {"4 planes of 1 bit", pcx_header(5, 1, 1, 2, 1, 4, 2, 1, ega) + Bytes{0x80, 0, 0xC1, 0xC0, 0, 0, 0, 0, 0}, 0,
       2, 1, {B, G}, 4},
      {"3 planes of 8 bits", pcx_header(5, 1, 8, 2, 2, 3, 2) + Bytes{0xC1, 255, 0, 0, 0xC1, 255, 0, 0, 1, 2, 3, 4, 5, 6}, 0, 2,
       2, {R, G, 0x010305, 0x020406}, 24},
      {"3 planes, no run-length", pcx_header(5, 0, 8, 1, 1, 3, 1) + Bytes{0x12, 0x34, 0x56}, 0, 1, 1, {0x123456}},
      {"4 planes of 8 bits", pcx_header(5, 1, 8, 1, 1, 4, 1) + Bytes{1, 2, 3, 4}, 0, 1, 1, {0x010203}, 32},
      {"2 planes of 8 bits", pcx_header(5, 1, 8, 1, 1, 2, 1) + Bytes{1, 2}, kRasterUnsupported},
      {"version 3, 8 bits: black palette", pcx_header(3, 1, 8, 1, 1, 1, 1) + Bytes{5}, 0, 1, 1, {K}},
  });
}

// ---------------------------------------------------------------- ILBM

Bytes chunk(const char* id, const Bytes& data) {
  Bytes b(id, id + 4);
  put32be(b, static_cast<uint32_t>(data.size()));
  b = b + data;
  // Chunks are padded to an even size, but the stored length leaves the pad byte out: 3 bytes of
  // data give length 3 and a chunk of 12 bytes.
  if (data.size() % 2) b.push_back(0);
  return b;
}

Bytes form(const std::vector<Bytes>& chunks, const char* type = "ILBM") {
  Bytes body(type, type + 4);
  for (const auto& c : chunks) body = body + c;
  Bytes b = {'F', 'O', 'R', 'M'};
  // The FORM size counts the four type letters and the chunks, not the eight bytes in front of
  // them.
  put32be(b, static_cast<uint32_t>(body.size()));
  return b + body;
}

Bytes bmhd(uint16_t w, uint16_t h, uint8_t planes = 8, uint8_t masking = 0, uint8_t compression = 1,
           uint16_t transparent = 0) {
  Bytes b;
  put16be(b, w);
  put16be(b, h);
  // One 32-bit zero covers both the x and y position.
  put32be(b, 0);
  b = b + Bytes{planes, masking, compression, 0};
  put16be(b, transparent);
  b = b + Bytes{10, 11};
  put16be(b, w);
  put16be(b, h);
  return chunk("BMHD", b);
}

Bytes cmap(std::initializer_list<uint32_t> colours) {
  Bytes b;
  for (uint32_t c : colours) b = b + Bytes{static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)};
  return chunk("CMAP", b);
}

// BODY of 8 bitplanes, every plane line stored as one literal run.
Bytes body(uint16_t w, const std::vector<std::vector<uint8_t>>& rows, bool mask_plane = false) {
  // A plane line is rounded up to whole 16-bit words: widths 1 to 16 take 2 bytes, 17 takes 4.
  const size_t line = (w + 15u) / 16u * 2u;
  Bytes b;
  for (const auto& row : rows)
    for (unsigned p = 0; p < 8u + (mask_plane ? 1u : 0u); ++p) {
      // Plane p collects bit p of each index, leftmost pixel in the top bit: index 2 at x = 0 puts
      // 0x80 in plane 1 and nothing in the others. The mask plane, p = 8, stays zero.
      Bytes bits(line, 0);
      for (size_t x = 0; x < row.size(); ++x)
        if (p < 8 && (row[x] >> p & 1)) bits[x / 8] = static_cast<uint8_t>(bits[x / 8] | 0x80 >> (x % 8));
      // A control byte n below 128 announces n + 1 literal bytes.
      b.push_back(static_cast<uint8_t>(line - 1));
      b = b + bits;
    }
  return chunk("BODY", b);
}

TEST(Ilbm, Reading) {
  const Bytes pic = body(3, {{1, 2, 0}, {2, 2, 1}});
  const Bytes rgb = cmap({K, R, G});
  // Plane lines as repeats of 4 bytes cut to the line's 2; plane 1 set: index 2.
  Bytes repeat_body;
  // 0xFD is -3 as a signed byte, a repeat of 1 + 3 = 4 bytes, twice what a 16-pixel line needs.
  for (int p = 0; p < 8; ++p) repeat_body = repeat_body + Bytes{0xFD, static_cast<uint8_t>(p == 1 ? 0xFF : 0)};
  // Eight plane lines of a control byte and 2 data bytes, with 2 spare bytes at the end.
  Bytes literal_past(2 + 8 * 3);
  for (int p = 0; p < 8; ++p) literal_past[p * 3] = 1;  // 2 literal bytes...
  literal_past[0] = 2;                                  // ...but 3 in plane 0
  Bytes cmap96;
  // Entry 5 is the one red entry, and the case that uses this map has a single pixel of index 5.
  for (int i = 0; i < 32; ++i) cmap96 = cmap96 + Bytes{static_cast<uint8_t>(i == 5 ? 0xFF : 0), 0, 0};
  // A palette may come before or after BODY with the same result. In "BODY longer than its rows",
  // pic.begin() + 8 drops the old chunk header so that chunk() can write one with the larger
  // length.
  run_cases(read_iff_ilbm_bytes, {
      {"picture", form({bmhd(3, 2), rgb, pic}), 0, 3, 2, {R, G, K, G, G, R}, 8},
      {"BODY before CMAP", form({bmhd(3, 2), pic, rgb}), 0, 3, 2, {R, G, K, G, G, R}},
      {"CRNG and CAMG skipped, odd sizes padded",
       form({chunk("CAMG", Bytes{0, 0, 0x80, 4}), bmhd(3, 2), chunk("CRNG", Bytes(3, 1)), cmap({K, R, G}), pic}), 0, 3, 2,
       {R, G, K, G, G, R}},
      {"odd CMAP padded", form({bmhd(3, 2), cmap({K, R, G}), chunk("CAMG", Bytes{1, 2, 3, 4}), pic}), 0, 3, 2,
       {R, G, K, G, G, R}},
      {"mask plane skipped", form({bmhd(3, 2, 8, 1), rgb, body(3, {{1, 2, 0}, {2, 2, 1}}, true)}), 0, 3, 2,
       {R, G, K, G, G, R}},
      {"repeat runs cut at the line", form({bmhd(16, 1), cmap({K, R, B}), chunk("BODY", repeat_body)}), 0, 16, 1,
       std::vector<uint32_t>(16, B)},
      {"96-byte CMAP gives 32 entries", form({bmhd(1, 1), chunk("CMAP", cmap96), body(1, {{5}})}), 0, 1, 1, {R}},
      {"no CMAP: grey levels", form({bmhd(2, 1), body(2, {{9, 200}})}), 0, 2, 1, {0x090909, 0xC8C8C8}},
      {"form type not ILBM", form({bmhd(3, 2), rgb, pic}, "PBM "), kRasterCorruptCount},
      {"not FORM", [] {
         Bytes f = form({bmhd(3, 2)});
         f[0] = 'L';
         return f;
       }(), kRasterCorruptCount},
      {"5 planes", form({bmhd(3, 2, 5), rgb, pic}), kRasterUnsupported},
      {"compression 0", form({bmhd(3, 2, 8, 0, 0), rgb, pic}), kRasterUnsupported},
      {"compression 2", form({bmhd(3, 2, 8, 0, 2), rgb, pic}), kRasterUnsupported},
      {"annotation chunk", form({bmhd(3, 2), chunk("ANNO", Bytes{'h', 'i'}), rgb, pic}), kRasterCorruptCount},
      {"BMHD too short", form({chunk("BMHD", Bytes(10)), rgb, pic}), kRasterCorruptCount},
      {"no BMHD", form({rgb, pic}), kRasterBadFormat},
      {"no BODY", form({bmhd(3, 2), rgb}), kRasterBadFormat},
      {"literal past the line", form({bmhd(3, 1), rgb, chunk("BODY", literal_past)}), kRasterCorruptCount},
      {"BODY too short", form({bmhd(3, 2), rgb, chunk("BODY", Bytes{1, 0, 0})}), kRasterCorruptCount},
      {"BODY longer than its rows", form({bmhd(3, 2), rgb, chunk("BODY", Bytes(pic.begin() + 8, pic.end()) + Bytes{0, 0})}),
       kRasterCorruptCount},
      {"chunk cut short", [] {
         Bytes f = form({bmhd(3, 2), cmap({K, R, G})});
         // CMAP ends the file with 9 data bytes and a pad byte, so taking off 4 leaves 6 of the 9
         // promised.
         f.erase(f.end() - 4, f.end());
         return f;
       }(), kRasterShortRead},
  });
}

TEST(Ilbm, TransparentColourMakesThirtyTwoBits) {
  // Masking 2 with transparent index 0 makes the first palette entry, blue, the transparent one.
  // The pixels have indices 0 and 1, one of each kind.
  const Bytes file = form({bmhd(2, 1, 8, 2, 1, 0), cmap({B, R}), body(2, {{0, 1}})});
  RasterImage img, rgb;
  img.dib_layout = 1;
  ASSERT_EQ(read_iff_ilbm_bytes(file.data(), file.size(), &img), 0);
  EXPECT_EQ(img.transparent_index, 0);
  ASSERT_EQ(raster_palette_to_rgb(&img, &rgb), 0);
  ASSERT_EQ(rgb.bits_per_pixel, 32);
  // With one row, row(0) is the whole picture. Blue keeps its colour but gets alpha 0, and red
  // gets 255.
  EXPECT_EQ(Bytes(rgb.row(0), rgb.row(0) + 8), bgra(B, 0) + bgra(R, 255));
}

}  // namespace
