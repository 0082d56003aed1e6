// Our PNG writer read back by ImageMagick (libpng): channels, depth,
// resolution, comment and every pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/png/png_writer.h"
#include "support/test_support.h"

using testsupport::run_command;
using testsupport::shell_quote;

namespace {

// One picture to encode, with the line identify must print for it. A ppi of 0 leaves the
// resolution unset, which reads back as "0 Undefined".
struct PngCase {
  const char* name;
  int width, height, channels;
  int ppi;
  const char* comment;
  const char* expected;  // identify: channels, depth, x resolution (pixels per cm), unit, comment
};

// 1000 ppi is written as 39370 pixels per metre, which ImageMagick shows per
// centimetre; 500 ppi as 19685.
const PngCase kCases[] = {
    {"grey_1000ppi_comment", 160, 150, 1, 1000, "desk 4", "gray 8 393.7 PixelsPerCentimeter desk 4"},
    {"rgb_no_resolution", 97, 61, 3, 0, "", "srgb 8 0 Undefined "},
    {"one_grey_pixel", 1, 1, 1, 500, "", "gray 8 196.85 PixelsPerCentimeter "},
    {"rgb_odd_size_500ppi", 33, 17, 3, 500, "scan 7", "srgb 8 196.85 PixelsPerCentimeter scan 7"},
};

// Fixed generator, so each run encodes the same bytes. The first half is then overwritten by a
// ramp rising one level per 7 bytes and wrapping after 255. A 1 x 1 grey picture has size 1, half
// of it is 0, and its one byte stays a generator value.
std::vector<uint8_t> pixels_of(const PngCase& c) {
  std::vector<uint8_t> p(static_cast<size_t>(c.width) * c.height * c.channels);
  uint32_t state = 7;
  for (auto& v : p) v = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
  // A smooth stretch too, so the filter's predictions matter.
  for (size_t i = 0; i < p.size() / 2; ++i) p[i] = static_cast<uint8_t>(i / 7);
  return p;
}

class PngWriter : public testing::TestWithParam<PngCase> {};

TEST_P(PngWriter, ImageMagickReadsWhatWasWritten) {
  QUORVEL_REQUIRE_TOOL("convert -version", "ImageMagick's convert");
  const PngCase& c = GetParam();
  const std::vector<uint8_t> pixels = pixels_of(c);
  quorvel::PngOptions options;
  options.ppi = c.ppi;
  options.comment = c.comment;
  const std::vector<uint8_t> png = quorvel::encode_png(pixels.data(), c.width, c.height, c.channels, options);
  ASSERT_FALSE(png.empty());
  testsupport::TempDir dir;
  const std::string file = dir.file("x.png"), raw = dir.file("x.raw");
  testsupport::write_file(file, png);
  // The format must list its fields in the order of PngCase::expected. With no comment %c prints
  // nothing, so those expected strings end in a space.
  auto r = run_command("identify -format '%[channels] %z %[fx:resolution.x] %U %c' " + shell_quote(file));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, c.expected);
  // The gray: or rgb: prefix makes convert write bare samples without a header, one or three bytes
  // per pixel, so the file can be compared directly with the input buffer.
  r = run_command("convert " + shell_quote(file) + " -depth 8 " + shell_quote((c.channels == 1 ? "gray:" : "rgb:") + raw));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testsupport::read_file(raw), pixels);
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PngWriter, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// Zero width, an unsupported channel count and a null buffer each give an empty result. The buffer
// has 3 bytes, enough for a 1 x 1 picture of 2 channels, so that refusal comes from the channel
// count.
TEST(PngWriterLimits, RefusedInputsGiveNothing) {
  const uint8_t px[3] = {1, 2, 3};
  EXPECT_TRUE(quorvel::encode_png(px, 0, 1, 1).empty());
  EXPECT_TRUE(quorvel::encode_png(px, 1, 1, 2).empty());
  EXPECT_TRUE(quorvel::encode_png(nullptr, 1, 1, 1).empty());
}

}  // namespace
