// Pictures written by independent tools load with the pixels those tools
// decode from them, and what our writers produce opens in those tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "imaging/imaging.h"
#include "imaging/pnm/pnm.h"
#include "imaging/raster/raster.h"
#include "support/test_support.h"

using testsupport::read_file;
using testsupport::run_command;
using testsupport::shell_quote;

namespace {

std::string fixture(const std::string& name) { return testsupport::data_path("raster/fixtures/" + name); }

// Decodes a reference PPM into planar samples, one whole channel after another, and hands its size
// back through w and h. pnm_read_ppm reports success with 1; the check does not stop the test, so
// a failed decode shows up again when the caller compares.
std::vector<uint8_t> expected_planar(const std::string& ppm_path, int32_t& w, int32_t& h) {
  auto bytes = read_file(ppm_path);
  std::vector<uint8_t> planar;
  EXPECT_EQ(pnm_read_ppm(bytes.data(), static_cast<int32_t>(bytes.size()), planar, &w, &h), 1) << ppm_path;
  return planar;
}

TEST(RasterFixtures, IndependentToolsAgreeWithOurReaders) {
  struct Case {
    const char* file;
    uint8_t record_bits;  // what the reader hands over before conversion
  } cases[] = {
      {"tga24_im.tga", 24},      {"tga24rle_im.tga", 24},   {"tga24top_im.tga", 24},  {"tga8grey_im.tga", 8},
      {"tga8map_im.tga", 8},     {"tga8maprle_im.tga", 8},  {"tga32_im.tga", 32},     {"tga32rle_im.tga", 32},
      {"tga24_nb.tga", 24},      {"tga24rle_nb.tga", 24},   {"tga8map_nb.tga", 8},    {"tga8maprle_nb.tga", 8},
      {"tga8grey_nb.tga", 8},    {"tga32_nb.tga", 24},      {"pcx8_im.pcx", 8},       {"pcx24_im.pcx", 24},
      {"pcx24grey_im.pcx", 24},  {"pcx1_nb.pcx", 1},        {"pcx4x1_nb.pcx", 4},     {"pcx8_nb.pcx", 8},
      {"pcx24_nb.pcx", 24},      {"sgi24_im.rgb", 24},      {"sgi24rle_im.rgb", 24},  {"sgi8_im.rgb", 8},
      {"sgi8rle_im.rgb", 8},     {"sgi32_im.rgb", 32},      {"sgi32rle_im.rgb", 32},  {"sgi24_nb.rgb", 24},
      {"sgi24rle_nb.rgb", 24},   {"sgi8rle_nb.rgb", 8},     {"ilbm8_nb.iff", 8},      {"ilbm8tr_nb.iff", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = fixture(c.file);
    RasterImage record;
    record.dib_layout = 1;
    // Success is 0 here but 1 for load_image_file below. The picture is read both ways because
    // load_image_file gives back a size and pixels but no depth, so the record is where the
    // reader's own bit depth can be checked.
    ASSERT_EQ(read_image_by_extension(path.c_str(), &record), 0) << raster_last_error_message();
    EXPECT_EQ(record.bits_per_pixel, c.record_bits);

    int32_t ew = 0, eh = 0;
    const auto expected = expected_planar(path + ".ppm", ew, eh);
    int32_t w = 0, h = 0;
    unsigned char* pixels = nullptr;
    ASSERT_EQ(load_image_file(path.c_str(), &w, &h, &pixels), 1) << imaging_last_error();
    // The sizes must match before the pixels are compared: the vector below takes expected.size()
    // bytes from a bare pointer, so a smaller picture would be read past its end.
    ASSERT_EQ(w, ew);
    ASSERT_EQ(h, eh);
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + expected.size()), expected);
  }
}

// The transparent colour turns the picture 32-bit; its pixels keep their colour.
TEST(RasterFixtures, TransparentIndexGivesThirtyTwoBitsWithTheRightColours) {
  RasterImage record, rgb;
  record.dib_layout = rgb.dib_layout = 1;
  ASSERT_EQ(read_iff_ilbm(fixture("ilbm8tr_nb.iff").c_str(), &record), 0);
  ASSERT_GE(record.transparent_index, 0);
  ASSERT_EQ(raster_palette_to_rgb(&record, &rgb), 0);
  ASSERT_EQ(rgb.bits_per_pixel, 32);
  int transparent = 0;
  for (uint32_t y = 0; y < rgb.height; ++y)
    for (uint32_t x = 0; x < rgb.width; ++x) {
      // Bytes lie in the order blue, green, red, alpha, so 255, 0, 0 is pure blue, the colour this
      // fixture makes transparent. Those pixels must have alpha 0 and the others 255.
      const uint8_t* p = rgb.row(y) + 4 * x;
      const bool blue = p[0] == 255 && p[1] == 0 && p[2] == 0;
      EXPECT_EQ(p[3], blue ? 0 : 255);
      transparent += blue;
    }
  // Without this the loop would also pass on a picture that has no transparent pixel.
  EXPECT_GT(transparent, 0);
}

// What save kinds 6 (SGI) and 7 (TGA) write, turned into a PPM file by an
// independent tool: `to_ppm(written, ppm)` is the tool's command line.
void expect_tool_reads_our_files(const std::function<std::string(int32_t, const std::string&, const std::string&)>& to_ppm) {
  int32_t w = 0, h = 0;
  const auto src = expected_planar(testsupport::data_path("raster/src.ppm"), w, h);
  testsupport::TempDir dir;
  for (auto [kind, name] : {std::pair{kSaveRgb, "out.rgb"}, {kSaveTga, "out.tga"}}) {
    SCOPED_TRACE(name);
    const std::string out = dir.file(name), back = dir.file(std::string(name) + ".ppm");
    // A failed ASSERT returns from this helper at once, so when the SGI round fails the TGA round
    // is not run.
    ASSERT_EQ(save_image_file(out.c_str(), kind, w, h, src.data()), 1) << imaging_last_error();
    auto r = run_command(to_ppm(kind, out, back));
    ASSERT_EQ(r.status, 0) << r.err;
    int32_t bw = 0, bh = 0;
    EXPECT_EQ(expected_planar(back, bw, bh), src);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
  }
}

TEST(RasterFixtures, WrittenFilesOpenInImageMagick) {
  QUORVEL_REQUIRE_TOOL("convert -version", "ImageMagick's convert");
  expect_tool_reads_our_files([](int32_t kind, const std::string& out, const std::string& back) {
    // The sgi: and tga: prefixes name the format outright, so ImageMagick does not have to work it
    // out from the file. The prefix goes inside the quotes because it is part of the same argument
    // as the path.
    return "convert " + shell_quote((kind == kSaveRgb ? "sgi:" : "tga:") + out) + " " + shell_quote("ppm:" + back);
  });
}

TEST(RasterFixtures, WrittenFilesOpenInNetpbm) {
  QUORVEL_REQUIRE_TOOL("sgitopnm -version && tgatoppm -version", "netpbm (sgitopnm, tgatoppm)");
  // Both Netpbm tools write the picture to standard output, so the PPM file is made by
  // redirection.
  expect_tool_reads_our_files([](int32_t kind, const std::string& out, const std::string& back) {
    // In a subshell: run_command redirects the outer command's output.
    return std::string(kind == kSaveRgb ? "(sgitopnm " : "(tgatoppm ") + shell_quote(out) + " >" + shell_quote(back) + ")";
  });
}

}  // namespace
