// Agreement with an independent Group 4 implementation (libtiff), in both
// directions: libtiff decodes our code, we decode libtiff's.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdarg>
#include <string>

#include "imaging/pnm/pnm.h"
#include "imaging/type8/type8.h"
#include "support/test_support.h"
#include "test_type8_images.h"

using testsupport::TempDir;

namespace {

// Test pictures are packed into 1-bit rows and passed between the project's Group 4 coder and
// libtiff through a one-strip TIFF in a temporary folder. In one direction libtiff decodes the
// project's code; in the other the project decodes libtiff's code and its own encoder must give
// the same bytes. Comparison is on packed bits, so padding at row ends has to be zero on both
// sides. libtiff reports problems through plain function pointers that carry no user data, so the
// messages gather in this global, which the fixture empties before a test starts.
std::string g_tiff_messages;

// Longer messages are cut to 511 characters plus the terminator by vsnprintf.
void collect(const char* module, const char* fmt, va_list ap) {
  char text[512];
  std::vsnprintf(text, sizeof text, fmt, ap);
  // A null module must not reach std::string, whose constructor needs a real C string.
  g_tiff_messages += std::string(module ? module : "") + ": " + text + "\n";
}

class Group4VersusLibtiff : public ::testing::Test {
 protected:
  void SetUp() override {
    g_tiff_messages.clear();
    // The handlers belong to the whole process, so the previous ones are kept and put back in
    // TearDown; otherwise later tests in this program would still write into g_tiff_messages.
    old_error_ = TIFFSetErrorHandler(collect);
    old_warning_ = TIFFSetWarningHandler(collect);
  }
  void TearDown() override {
    TIFFSetErrorHandler(old_error_);
    TIFFSetWarningHandler(old_warning_);
  }
  TIFFErrorHandler old_error_ = nullptr, old_warning_ = nullptr;
  TempDir dir_;
};

// Rounds up to whole bytes: width 8 gives 15 / 8 = 1, width 13 gives 20 / 8 = 2.
size_t row_bytes(int w) { return (static_cast<size_t>(w) + 7) / 8; }

// The coder's bit image: 1 = black, rows on byte boundaries.
std::vector<uint8_t> black_bits(const std::vector<uint8_t>& px, int w, int h) {
  // Starting from zero makes untouched pixels white and leaves the padding bits 0, the state
  // clear_padding brings libtiff's output to.
  std::vector<uint8_t> bits(row_bytes(w) * h, 0);
  // The leftmost pixel is the top bit: x = 10 sets 0x80 >> 2 = 0x20 in the row's second byte. Grey
  // 128 still counts as black, as in type8test::threshold.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (px[static_cast<size_t>(y) * w + x] <= 128) bits[y * row_bytes(w) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return bits;
}

void set_bilevel_fields(TIFF* tif, int w, int h, uint16_t compression) {
  // TIFFSetField is variadic, so the compiler converts nothing to the tag's type; the casts pass
  // the 32-bit tags as the unsigned values libtiff reads.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // Zero bits mean white here, which matches black_bits.
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // One strip holds the whole picture. With more strips, strip 0 would carry just part of the
  // code, and both helpers below work on strip 0 alone.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(h));
}

// Our code stream in a one-strip TIFF, decoded by libtiff.
std::vector<uint8_t> libtiff_decode(const std::string& path, const std::vector<uint8_t>& code, int w, int h) {
  TIFF* out = TIFFOpen(path.c_str(), "w");
  if (!out) return {};
  set_bilevel_fields(out, w, h, COMPRESSION_CCITTFAX4);
  // The raw call stores the bytes as they are, without running libtiff's own encoder over them.
  TIFFWriteRawStrip(out, 0, const_cast<uint8_t*>(code.data()), static_cast<tmsize_t>(code.size()));
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  if (!in) return {};
  // The 0xEE fill keeps bytes that libtiff did not write from passing as white rows, which zeros
  // would do.
  std::vector<uint8_t> bits(row_bytes(w) * h, 0xEE);
  const tmsize_t got = TIFFReadEncodedStrip(in, 0, bits.data(), static_cast<tmsize_t>(bits.size()));
  TIFFClose(in);
  // An error or a short read becomes an empty vector, which the caller asserts on.
  if (got != static_cast<tmsize_t>(bits.size())) return {};
  return bits;
}

// libtiff's own Group 4 code for the bit image.
std::vector<uint8_t> libtiff_encode(const std::string& path, const std::vector<uint8_t>& bits, int w, int h) {
  TIFF* out = TIFFOpen(path.c_str(), "w");
  if (!out) return {};
  set_bilevel_fields(out, w, h, COMPRESSION_CCITTFAX4);
  // TIFFWriteScanline takes a non-const buffer, so rows of the const bit image are copied here
  // first.
  std::vector<uint8_t> row(row_bytes(w));
  for (int y = 0; y < h; ++y) {
    std::copy(bits.begin() + static_cast<ptrdiff_t>(y * row.size()), bits.begin() + static_cast<ptrdiff_t>((y + 1) * row.size()),
              row.begin());
    if (TIFFWriteScanline(out, row.data(), static_cast<uint32_t>(y), 0) < 0) {
      TIFFClose(out);
      return {};
    }
  }
  // Closing writes out the pending strip and the directory, so the file can be reopened and its
  // raw strip read.
  TIFFClose(out);
  TIFF* in = TIFFOpen(path.c_str(), "r");
  if (!in) return {};
  // libtiff points this at an array owned by the open handle, so it is used before TIFFClose.
  uint64_t* counts = nullptr;
  TIFFGetField(in, TIFFTAG_STRIPBYTECOUNTS, &counts);
  std::vector<uint8_t> code(counts ? static_cast<size_t>(counts[0]) : 0);
  const tmsize_t got = TIFFReadRawStrip(in, 0, code.data(), static_cast<tmsize_t>(code.size()));
  TIFFClose(in);
  if (got != static_cast<tmsize_t>(code.size())) return {};
  return code;
}

// Padding bits past the width are not pixels: compare without them.
void clear_padding(std::vector<uint8_t>& bits, int w, int h) {
  // Whole-byte widths must leave early: a shift by 8 would make the mask 0 and wipe the last eight
  // pixels.
  if (w % 8 == 0) return;
  // For width 13 the shift is 8 - 5 = 3, so the mask is 0xF8 and keeps the five real pixels.
  const uint8_t keep = static_cast<uint8_t>(0xFF << (8 - w % 8));
  for (int y = 0; y < h; ++y) bits[(y + 1) * row_bytes(w) - 1] &= keep;
}

struct Picture {
  std::string name;
  int w, h;
  std::vector<uint8_t> pixels;
};

// Every terminating and make-up code word of both colours: rows of a white
// run then a black run of the same length, each after an all-white row so
// that they are coded in horizontal mode.
Picture run_ladder() {
  // Lengths 0 to 63 need just a terminating code. Then 64k + (7k mod 64) pairs a make-up code with
  // varying remainders, from 71 for k = 1 to 2584 for k = 40; exact multiples of 64 have remainder
  // 0, and 3000 and 5125 go past 2560.
  std::vector<int> lengths;
  for (int i = 0; i < 64; ++i) lengths.push_back(i);
  for (int k = 1; k <= 40; ++k) lengths.push_back(64 * k + (7 * k) % 64);
  for (int k = 1; k <= 40; k += 3) lengths.push_back(64 * k);
  lengths.push_back(3000);
  lengths.push_back(5125);
  // The longest pair takes 5125 + 5125 = 10250 pixels, so it fits in 10300 with white left over.
  const int w = 10300, h = 2 * static_cast<int>(lengths.size());
  std::vector<uint8_t> px(static_cast<size_t>(w) * h, 255);
  for (size_t i = 0; i < lengths.size(); ++i) {
    uint8_t* row = px.data() + (2 * i + 1) * w;
    // Length 0 still gets one black pixel; without it the row would be all white and have no
    // zero-length white run to code.
    const int black = lengths[i] > 0 ? lengths[i] : 1;
    std::fill(row + lengths[i], row + lengths[i] + black, 0);
  }
  return {"run ladder", w, h, px};
}

// Widths that are and are not multiples of 8; lines past 2560 pixels; the
// rows of mixed_image give all-white and all-black lines, single pixels, long
// runs and noise. The thresholded fingerprint is real ridge detail.
std::vector<Picture> pictures() {
  std::vector<Picture> out;
  struct {
    int w, h;
  } sizes[] = {{8, 8}, {1, 5}, {13, 40}, {64, 64}, {1728, 24}, {2600, 12}, {5003, 10}, {8000, 6}};
  // Fixed seeds, one per size, give the same pictures in both tests and on each run.
  uint32_t seed = 100;
  for (auto s : sizes) out.push_back({std::to_string(s.w) + "x" + std::to_string(s.h), s.w, s.h, type8test::mixed_image(s.w, s.h, seed++)});
  out.push_back(run_ladder());
  std::vector<uint8_t> file = testsupport::read_file(testsupport::data_path("fp_small.pgm")), planar;
  int32_t w = 0, h = 0;
  if (pnm_read_pgm(file.data(), static_cast<int32_t>(file.size()), planar, &w, &h) == 1)
    out.push_back({"fingerprint", w, h, std::vector<uint8_t>(planar.begin(), planar.begin() + w * h)});
  return out;
}

TEST_F(Group4VersusLibtiff, LibtiffDecodesOurCode) {
  for (const Picture& p : pictures()) {
    std::vector<uint8_t> code;
    ASSERT_EQ(type8_encode_fax(p.pixels.data(), p.w, p.h, code), 1) << p.name;
    std::vector<uint8_t> theirs = libtiff_decode(dir_.file(p.name + ".tif"), code, p.w, p.h);
    ASSERT_FALSE(theirs.empty()) << p.name << "\n" << g_tiff_messages;
    clear_padding(theirs, p.w, p.h);
    EXPECT_EQ(theirs, black_bits(p.pixels, p.w, p.h)) << p.name;
    // A mere warning fails the picture too, even when the decoded bits agree.
    EXPECT_EQ(g_tiff_messages, "") << p.name;
    g_tiff_messages.clear();
  }
}

TEST_F(Group4VersusLibtiff, WeDecodeLibtiffCode) {
  for (const Picture& p : pictures()) {
    const std::vector<uint8_t> bits = black_bits(p.pixels, p.w, p.h);
    const std::vector<uint8_t> code = libtiff_encode(dir_.file(p.name + ".tif"), bits, p.w, p.h);
    ASSERT_FALSE(code.empty()) << p.name << "\n" << g_tiff_messages;
    std::vector<uint8_t> ours(bits.size());
    Group4DecodeReport rep;
    ASSERT_EQ(group4_decode(code.data(), code.size(), p.w, p.h, ours.data(), ours.size(), &rep),
              static_cast<int64_t>(bits.size()))
        << p.name;
    EXPECT_EQ(ours, bits) << p.name;
    EXPECT_EQ(rep.lines, p.h) << p.name;
    // libtiff's stream must be used up exactly: no repaired lines, no surplus lines, and the
    // end-of-block code seen.
    EXPECT_FALSE(rep.damaged || rep.extra_lines) << p.name;
    EXPECT_TRUE(rep.end_of_block) << p.name;
    // Same pictures, same coding decisions: the code streams match too.
    std::vector<uint8_t> mine;
    ASSERT_GT(group4_encode(bits.data(), bits.size(), p.w, p.h, mine), 0);
    EXPECT_EQ(mine, code) << p.name;
  }
}

}  // namespace
