// Type-8 codec and Group 4 coder: known code streams, round trips, damaged
// and extreme input, and the .bin branch of load_image_file.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "imaging/imaging.h"
#include "imaging/type8/type8.h"
#include "support/test_support.h"
#include "test_type8_images.h"

using testsupport::TempDir;
using type8test::mixed_image;
using type8test::threshold;

namespace {

// "0010 0110..." -> bytes, zero-padded to a byte boundary; blanks ignored.
std::vector<uint8_t> from_bits(const std::string& text) {
  std::vector<uint8_t> out;
  int n = 0;
  for (char c : text) {
    // Blanks do not advance n, so a stream can be grouped by code word without shifting its bits.
    if (c != '0' && c != '1') continue;
    // A new byte starts out as zero and bits are set from the top down, so the padding at the end
    // needs no step of its own.
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() |= static_cast<uint8_t>(0x80 >> (n % 8));
    ++n;
  }
  return out;
}

// End of block: two 12-bit end-of-line codes, 24 bits in all. DamagedCodeStaysInBounds relies on
// that length when it cuts three bytes off a stream.
const std::string kEofb = "000000000001 000000000001";

// The cast comes before the product so that it is computed in size_t and not in int. A value of 0
// is black and 255 is white.
std::vector<uint8_t> solid(int w, int h, uint8_t v) { return std::vector<uint8_t>(static_cast<size_t>(w) * h, v); }

// A failed encode is recorded but does not stop the caller, which then works with whatever is in
// the vector.
std::vector<uint8_t> encode_fax(const std::vector<uint8_t>& px, int w, int h) {
  std::vector<uint8_t> out;
  EXPECT_EQ(type8_encode_fax(px.data(), w, h, out), 1);
  return out;
}

// One line of the table gives a picture and its code, so encoder and decoder can each be held to
// the same written-out bits.
struct StreamCase {
  const char* what;
  int width, height;
  std::vector<uint8_t> pixels;
  std::string bits;
};

TEST(Group4Encode, KnownStreams) {
  // 3000 white pixels and ten black ones, so the long white run ends at a real colour change
  // inside the line.
  std::vector<uint8_t> run3000 = solid(3010, 1, 255);
  std::fill(run3000.begin() + 3000, run3000.end(), 0);
  const StreamCase cases[] = {
      // Eight V0 codes, then EOFB.
      {"8x8 white", 8, 8, solid(8, 8, 255), "11111111" + kEofb},
      // Horizontal, white 0, black 8.
      {"8x1 black", 8, 1, solid(8, 1, 0), "001 00110101 000101" + kEofb},
      // 2560 make-up, black 384 make-up, black 56 terminating.
      {"3000 black", 3000, 1, solid(3000, 1, 0),
       "001 00110101 000000011111 000000110100 000000101000" + kEofb},
      // White 3000 = 2560 + white 384 + white 56, then black 10 to the line end.
      {"3000 white", 3010, 1, run3000, "001 000000011111 00110111 01011001 0000100" + kEofb},
      // Vertical modes: the second line's edge moves by -3..+3 against the first.
      {"vertical", 8, 2, {255, 255, 255, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0},
       "001 1011 011 "           // line 1: horizontal, white 4, black 4
       "0000010 1" + kEofb},  // line 2: VL3 (b1 = 4, a1 = 1), V0 at the line end
  };
  for (const auto& c : cases) {
    // The encoder is compared with written-out codes and the decoder is fed those codes, not the
    // encoder's output. A mistake made alike in both would pass a round trip but not this.
    EXPECT_EQ(encode_fax(c.pixels, c.width, c.height), from_bits(c.bits)) << c.what;
    std::vector<uint8_t> back;
    // from_bits is called inside the argument list, and its temporary lives until the call has
    // returned, so the pointer stays valid.
    ASSERT_EQ(type8_decode_fax(from_bits(c.bits).data(), static_cast<int32_t>(from_bits(c.bits).size()), c.width,
                               c.height, back),
              1)
        << c.what;
    EXPECT_EQ(back, threshold(c.pixels)) << c.what;
  }
  // Eight one-bits and the 24 bits of EOFB fill four bytes exactly, without padding.
  EXPECT_EQ(encode_fax(solid(8, 8, 255), 8, 8), (std::vector<uint8_t>{0xFF, 0x00, 0x10, 0x01}));
  // 3 + 8 + 6 bits of code and 24 of EOFB make 41, so the sixth byte holds one code bit and seven
  // zeros of padding.
  EXPECT_EQ(encode_fax(solid(8, 1, 0), 8, 1), (std::vector<uint8_t>{0x26, 0xA2, 0x80, 0x08, 0x00, 0x80}));
}

// Every run length in both colours goes through its code words and back.
TEST(Group4Encode, EveryRunLengthRoundTrips) {
  // From start 1733 on the black run reaches the line end, as 3 * 1733 + 1 = 5200, and later ones
  // are clipped there. That longest black run is 3467 pixels, coded as 2560 + 896 + 11, so
  // repeated make-up codes are covered in black too.
  const int w = 5200;
  for (int start = 0; start <= 2700; start += 1) {
    std::vector<uint8_t> px(static_cast<size_t>(w), 255);
    // white run of `start`, black run of 2 * start + 1, then white
    for (int x = start; x < std::min(w, 3 * start + 1); ++x) px[static_cast<size_t>(x)] = 0;
    std::vector<uint8_t> code = encode_fax(px, w, 1), back;
    ASSERT_EQ(type8_decode_fax(code.data(), static_cast<int32_t>(code.size()), w, 1, back), 1);
    // Stops at the first bad length, otherwise one wrong code word could print hundreds of
    // failures.
    ASSERT_EQ(back, px) << "run " << start;
  }
}

struct Size {
  int w, h;
};
// Widths that are and are not multiples of 8, single rows and columns, and
// lines longer than the largest make-up code.
constexpr Size kSizes[] = {{1, 1}, {7, 3}, {8, 8}, {9, 5}, {16, 2}, {33, 17}, {100, 1}, {1, 100}, {2561, 3}, {6007, 9}};

TEST(Type8RoundTrip, BothFormsOverSizes) {
  uint32_t seed = 1;
  for (auto [w, h] : kSizes) {
    for (int variant = 0; variant < 4; ++variant) {
      // Each image gets its own seed, counted on over sizes and variants, so the pictures differ
      // and are still the same on every run.
      const std::vector<uint8_t> px = mixed_image(w, h, seed++);
      std::vector<uint8_t> bits, code, back;
      ASSERT_EQ(type8_encode_uncompressed(px.data(), w, h, bits), 1);
      EXPECT_EQ(static_cast<int64_t>(bits.size()), type8_uncompressed_size(w, h));
      // Rows are rounded up to whole bytes: 9 x 5 takes two bytes per row, ten in all.
      EXPECT_EQ(bits.size(), static_cast<size_t>(h) * ((w + 7) / 8));
      ASSERT_EQ(type8_decode_uncompressed(bits.data(), static_cast<int32_t>(bits.size()), w, h, back), 1);
      EXPECT_EQ(back, threshold(px)) << w << "x" << h << " uncompressed";
      ASSERT_EQ(type8_encode_fax(px.data(), w, h, code), 1);
      Group4DecodeReport rep;
      // back still holds the uncompressed result here, so the decoder has to replace the old
      // content and not append to it.
      ASSERT_EQ(type8_decode_fax(code.data(), static_cast<int32_t>(code.size()), w, h, back, &rep), 1);
      EXPECT_EQ(back, threshold(px)) << w << "x" << h << " fax";
      // A good stream must end by its own EOFB after exactly h lines. Matching pixels alone would
      // not show that the decoder stopped at the right place.
      EXPECT_TRUE(rep.end_of_block);
      EXPECT_FALSE(rep.damaged || rep.extra_lines);
      EXPECT_EQ(rep.lines, h);
    }
  }
}

// Fine patterns code to more than twice their bit image; the whole code is kept.
TEST(Type8RoundTrip, NoisyImageLargerThanTwiceItsBits) {
  const int w = 64, h = 64;
  std::vector<uint8_t> px(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[static_cast<size_t>(y) * w + x] = ((x + y) & 1) ? 0 : 255;
  std::vector<uint8_t> code = encode_fax(px, w, h), back;
  // As plain bits the checkerboard takes 512 bytes, so its code must come to more than 1024.
  EXPECT_GT(code.size(), 2u * w * h / 8);
  ASSERT_EQ(type8_decode_fax(code.data(), static_cast<int32_t>(code.size()), w, h, back), 1);
  EXPECT_EQ(back, px);
}

TEST(Type8Uncompressed, ShortLongAndPaddedData) {
  // 16 x 2 is 4 bytes: 3 bytes leave the last 8 pixels black, 10 use the first 4.
  const std::vector<uint8_t> data = {0xFF, 0x0F, 0xF0, 0xAA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  std::vector<uint8_t> full, shorter, longer;
  ASSERT_EQ(type8_decode_uncompressed(data.data(), 4, 16, 2, full), 1);
  ASSERT_EQ(type8_decode_uncompressed(data.data(), 3, 16, 2, shorter), 1);
  ASSERT_EQ(type8_decode_uncompressed(data.data(), 10, 16, 2, longer), 1);
  EXPECT_EQ(longer, full);
  // Three bytes cover pixels 0 to 23, which must not depend on the missing fourth.
  EXPECT_TRUE(std::equal(full.begin(), full.begin() + 24, shorter.begin()));
  EXPECT_EQ(std::vector<uint8_t>(shorter.begin() + 24, shorter.end()), std::vector<uint8_t>(8, 0));
  // The fourth byte is 0xAA, so pixel 24 is white and 25 black. This shows that the black tail of
  // the short decode comes from the missing byte, and that a set bit means white in this form.
  EXPECT_EQ(full[24], 255);
  EXPECT_EQ(full[25], 0);
  std::vector<uint8_t> none;
  // No data at all is accepted when the length is 0. A null pointer with a length above 0 is an
  // error, as MissingBuffersFailTheCall shows for the fax decoder.
  ASSERT_EQ(type8_decode_uncompressed(nullptr, 0, 16, 2, none), 1);
  EXPECT_EQ(none, std::vector<uint8_t>(32, 0));

  // Width 10: each row starts on a byte boundary; the 6 bits after the width are padding.
  const std::vector<uint8_t> padded = {0xFF, 0xC0, 0x80, 0x3F};
  std::vector<uint8_t> px;
  ASSERT_EQ(type8_decode_uncompressed(padded.data(), 4, 10, 2, px), 1);
  const std::vector<uint8_t> expect = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 0,   0,   0,   0,   0,   0,   0,   0,   0};
  // The last byte, 0x3F, has its two top bits clear for pixels 8 and 9 of row 2; the six set bits
  // below them must not turn up as pixels.
  EXPECT_EQ(px, expect);
  std::vector<uint8_t> again;
  ASSERT_EQ(type8_encode_uncompressed(px.data(), 10, 2, again), 1);
  EXPECT_EQ(again, (std::vector<uint8_t>{0xFF, 0xC0, 0x80, 0x00}));  // padding written as zeros
}

// A decode into a buffer of exactly the image size followed by a guard area:
// the guard must come back untouched.
struct Guarded {
  std::vector<uint8_t> buf;
  size_t size;
  Group4DecodeReport rep;
  int64_t result;
  Guarded(const std::vector<uint8_t>& code, int w, int h) : size(static_cast<size_t>(h) * ((w + 7) / 8)) {
    // The image part is filled with 0xA5 as well as the guard, so a row the decoder forgot to
    // write cannot pass for a white one.
    buf.assign(size + 64, 0xA5);
    // The decoder is told the exact image size and knows nothing of the 64 guard bytes behind it.
    result = group4_decode(code.data(), code.size(), w, h, buf.data(), size, &rep);
  }
  bool guard_intact() const {
    return std::all_of(buf.begin() + static_cast<ptrdiff_t>(size), buf.end(), [](uint8_t v) { return v == 0xA5; });
  }
  bool row_white(int w, int y) const {
    const size_t rb = (w + 7) / 8;
    return std::all_of(buf.begin() + static_cast<ptrdiff_t>(y * rb), buf.begin() + static_cast<ptrdiff_t>((y + 1) * rb),
                       [](uint8_t v) { return v == 0; });
  }
};

TEST(Group4Decode, EarlyEofbLeavesTheRestWhite) {
  const std::vector<uint8_t> three_black_lines = encode_fax(solid(8, 3, 0), 8, 3);
  Guarded g(three_black_lines, 8, 8);
  // The result counts the bytes of the full picture, eight rows of one byte, while rep.lines tells
  // how many rows the code really held.
  ASSERT_EQ(g.result, 8);
  EXPECT_TRUE(g.rep.end_of_block);
  EXPECT_EQ(g.rep.lines, 3);
  // In this packed buffer a set bit is black, the opposite of the uncompressed Type-8 form.
  for (int y = 0; y < 3; ++y) EXPECT_EQ(g.buf[static_cast<size_t>(y)], 0xFF);
  for (int y = 3; y < 8; ++y) EXPECT_EQ(g.buf[static_cast<size_t>(y)], 0x00);
  EXPECT_TRUE(g.guard_intact());
}

TEST(Group4Decode, DamagedCodeStaysInBounds) {
  // 21 pixels take three bytes per row and leave three bits of padding, so writes past the width
  // show up inside the buffer too.
  const int w = 21, h = 6;
  const std::vector<uint8_t> good = encode_fax(mixed_image(w, h, 7), w, h);
  // EOFB is 24 bits and at most seven bits of padding follow it. Removing three bytes therefore
  // leaves at most seven of its leading zeros, too few to be read as EOFB.
  std::vector<uint8_t> no_eofb(good.begin(), good.end() - 3);
  // A fixed seed makes the noise, and with it any failure, repeatable.
  std::mt19937 rng(3);
  std::vector<uint8_t> noise(200);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  // The three flags are the report expected for each stream, in the order end of block, damaged,
  // extra lines.
  struct Case {
    const char* what;
    std::vector<uint8_t> code;
    int height;
    bool eofb, damaged, extra;
  } cases[] = {
      {"without EOFB", no_eofb, h, false, false, false},
      {"more lines than the height", good, 2, false, false, true},
      // Horizontal: white 10, black 20 on a line of 21 pixels.
      {"runs past the line end", from_bits("001 00111 00001101000" + kEofb), h, true, true, false},
      // Line 1 all black; on line 2 VL3 against b1 = 0 would put a1 left of the line.
      {"vertical left of the line", from_bits("001 00110101 00001101100 0000010 1" + kEofb), h, true, true, false},
      // EOL in place of a run code.
      {"invalid run code", from_bits("001 000000000001"), h, false, true, false},
      {"nothing but V0", std::vector<uint8_t>(50, 0xFF), h, false, false, true},
      {"nothing at all", {}, h, false, false, false},
      {"random bytes", noise, h, false, true, false},
  };
  for (const auto& c : cases) {
    Guarded g(c.code, w, c.height);
    // Damage never changes the result: it is the size of the picture, rows times three bytes, with
    // the trouble told only in the report.
    ASSERT_EQ(g.result, static_cast<int64_t>(c.height * 3)) << c.what;
    EXPECT_TRUE(g.guard_intact()) << c.what;
    // What noise decodes to is not laid down, so for it only the result, the guard and the padding
    // are checked.
    if (std::string(c.what) != "random bytes") {
      EXPECT_EQ(g.rep.end_of_block, c.eofb) << c.what;
      EXPECT_EQ(g.rep.damaged, c.damaged) << c.what;
      EXPECT_EQ(g.rep.extra_lines, c.extra) << c.what;
    }
    // In the third byte of each row the low three bits lie past pixel 20 and must be zero, even
    // where a run was clipped.
    for (size_t i = 0; i < g.size; ++i) ASSERT_EQ(g.buf[i] & ((i % 3 == 2) ? 0x07 : 0), 0) << c.what << ": padding bits set";
  }
  // What a truncated code did decode is kept.
  Guarded cut(no_eofb, w, h);
  Guarded whole(good, w, h);
  // Compares the whole buffers, guard included: losing only the EOFB must not cost a single pixel.
  EXPECT_EQ(cut.buf, whole.buf);
  // The clipped runs: white 10, then black up to the line end.
  Guarded past(from_bits("001 00111 00001101000" + kEofb), w, 1);
  // The black run of 20 is cut to the 11 pixels left after the white 10. Bits 10 to 20 are set,
  // which gives 00 3F F8.
  EXPECT_EQ(std::vector<uint8_t>(past.buf.begin(), past.buf.begin() + 3), (std::vector<uint8_t>{0x00, 0x3F, 0xF8}));
}

TEST(Group4Decode, MissingBuffersFailTheCall) {
  uint8_t out[8] = {};
  const uint8_t code[4] = {0xFF, 0x00, 0x10, 0x01};
  EXPECT_EQ(group4_decode(nullptr, 4, 8, 8, out, sizeof out), kType8NoInput);
  EXPECT_EQ(group4_decode(code, 4, 8, 8, nullptr, 8), kType8NoOutput);
  // Eight rows of one byte need 8 bytes, so 7 is the largest buffer that must be refused.
  EXPECT_EQ(group4_decode(code, 4, 8, 8, out, 7), kType8NoOutput);
  EXPECT_EQ(group4_decode(code, 4, 0, 8, out, 8), kType8BadSize);
  // The same arguments with nothing wrong, which shows that each refusal above came from the one
  // value changed.
  EXPECT_EQ(group4_decode(code, 4, 8, 8, out, 8), 8);
  // enc starts with content so that the check further down can tell a cleared vector from one
  // never touched.
  std::vector<uint8_t> px, enc = {1, 2, 3};
  EXPECT_EQ(type8_decode_fax(nullptr, 4, 8, 8, px), kType8NoInput);
  EXPECT_EQ(type8_decode_uncompressed(code, -1, 8, 8, px), kType8NoInput);
  EXPECT_EQ(type8_decode_fax(code, 4, 8, -8, px), kType8BadSize);
  // Each side fits an int32, but the product is 2^40 pixels, so the size has to be refused by its
  // area and not by its sides.
  EXPECT_EQ(type8_decode_fax(code, 4, 1 << 20, 1 << 20, px), kType8BadSize);
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(type8_encode_fax(nullptr, 8, 8, enc), kType8NoInput);
  EXPECT_TRUE(enc.empty());
  EXPECT_EQ(type8_encode_uncompressed(code, 0, 1, enc), kType8BadSize);
  EXPECT_EQ(group4_encode(code, 3, 8, 4, enc), kType8NoInput);  // fewer bytes than 4 rows
}

// ---------------------------------------------------------------- library

std::string write_bin(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  testsupport::write_file(dir.file(name), bytes);
  return dir.file(name);
}

TEST(LoadType8File, BothFormsGiveThreeEqualPlanes) {
  TempDir dir;
  const int w = 13, h = 5;
  const std::vector<uint8_t> px = mixed_image(w, h, 11);
  std::vector<uint8_t> bits, code;
  ASSERT_EQ(type8_encode_uncompressed(px.data(), w, h, bits), 1);
  ASSERT_EQ(type8_encode_fax(px.data(), w, h, code), 1);
  const std::vector<uint8_t> expect = threshold(px);
  for (auto [form, bytes] : {std::pair{0, bits}, {1, code}}) {
    const std::string path = write_bin(dir, "sig" + std::to_string(form) + ".bin", bytes);
    // The code carries no size and no side file is written here, so the parameters must be set
    // before the load.
    set_type8_parameters(w, h, form);
    int32_t gw = 0, gh = 0;
    unsigned char* planar = nullptr;
    ASSERT_EQ(load_image_file(path.c_str(), &gw, &gh, &planar), 1) << imaging_last_error();
    ASSERT_EQ(gw, w);
    ASSERT_EQ(gh, h);
    // The planes lie one after another, 13 * 5 = 65 bytes each, at offsets 0, 65 and 130; all
    // three must hold the same grey picture.
    for (int p = 0; p < 3; ++p)
      EXPECT_EQ(std::vector<uint8_t>(planar + p * w * h, planar + (p + 1) * w * h), expect) << "form " << form;
  }
}

TEST(LoadType8File, BadParametersFailAndKeepTheSlot) {
  TempDir dir;
  const std::string path = write_bin(dir, "x.BIN", {0xFF, 0x00, 0x10, 0x01});
  set_type8_parameters(8, 8, 1);
  int32_t w = 0, h = 0;
  unsigned char* first = nullptr;
  ASSERT_EQ(load_image_file(path.c_str(), &w, &h, &first), 1);
  // A copy of all three planes of the good load, taken before the failing loads that might
  // overwrite the memory behind first.
  const std::vector<uint8_t> kept(first, first + 3 * 64);
  // In each of the first three cases only the parameters are wrong; in the last they are valid and
  // the file is absent, so each code has a single cause.
  struct Case {
    int w, h, form;
    int32_t code;
    const char* file;
  } cases[] = {
      {8, 8, 2, kType8BadCompression, "x.BIN"}, {0, 8, 0, kType8BadSize, "x.BIN"},
      {8, -1, 1, kType8BadSize, "x.BIN"},       {8, 8, 0, -2, "missing.bin"},
  };
  for (const auto& c : cases) {
    set_type8_parameters(c.w, c.h, c.form);
    // Reset for each case, so that a pointer set by a failing load would be noticed.
    unsigned char* px = nullptr;
    EXPECT_EQ(load_image_file(dir.file(c.file).c_str(), &w, &h, &px), c.code);
    EXPECT_EQ(px, nullptr);
    EXPECT_FALSE(imaging_last_error().empty());
  }
  // Reads through the old pointer after four failed loads: a failure must neither free nor
  // overwrite the picture loaded before it.
  EXPECT_EQ(std::vector<uint8_t>(first, first + 3 * 64), kept);
}

}  // namespace
