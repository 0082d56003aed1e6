// quorvel-convert reads SGI, TGA, PCX and ILBM files and writes SGI and TGA.
#include <gtest/gtest.h>

#include "imaging/pnm/pnm.h"
#include "support/test_support.h"

using testsupport::convert_cmd;
using testsupport::run_command;
using testsupport::shell_quote;

namespace {

std::vector<uint8_t> ppm_pixels(const std::string& path) {
  auto bytes = testsupport::read_file(path);
  std::vector<uint8_t> planar;
  int32_t w = 0, h = 0;
  EXPECT_EQ(pnm_read_ppm(bytes.data(), static_cast<int32_t>(bytes.size()), planar, &w, &h), 1) << path;
  return planar;
}

TEST(RasterCli, ReadsEveryFormatAndWritesSgiAndTga) {
  testsupport::TempDir dir;
  for (const char* name : {"tga32rle_im.tga", "pcx4x1_nb.pcx", "sgi24rle_nb.rgb", "ilbm8_nb.iff"}) {
    SCOPED_TRACE(name);
    const std::string in = testsupport::data_path(std::string("raster/fixtures/") + name);
    const auto expected = ppm_pixels(in + ".ppm");
    // in -> SGI -> TGA -> PPM: every step keeps the pixels.
    const std::string rgb = dir.file("step.rgb"), tga = dir.file("step.tga"), ppm = dir.file("step.ppm");
    for (auto [from, to] : {std::pair{in, rgb}, {rgb, tga}, {tga, ppm}}) {
      auto r = run_command(convert_cmd("convert " + shell_quote(from) + " " + shell_quote(to)));
      ASSERT_EQ(r.status, 0) << from << " -> " << to << ": " << r.err;
    }
    EXPECT_EQ(ppm_pixels(ppm), expected);
  }
  auto info = run_command(convert_cmd("info " + shell_quote(testsupport::data_path("raster/fixtures/pcx8_im.pcx"))));
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("width 7, height 5, format PCX"), std::string::npos) << info.out;
}

TEST(RasterCli, DamagedFilesFailWithTheirName) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("cut.tga"), std::string("\0\0\2\0\0\0\0\0\0\0\0\0\x10\0\x10\0\x18\0abc", 21));
  for (const char* name : {"cut.tga", "absent.pcx"}) {
    auto r = run_command(convert_cmd("convert " + shell_quote(dir.file(name)) + " " + shell_quote(dir.file("o.tga"))));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(name), std::string::npos) << r.err;
  }
}

}  // namespace
