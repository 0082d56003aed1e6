// What a file states besides its pixels travels through the converter: a
// 1000-ppi grey WSQ written as every format with a resolution field, read
// back by independent readers (ImageMagick, libtiff's tiffinfo, Pillow for
// the JP2 resolution box), and each of those files back into WSQ.
#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

using testsupport::convert_cmd;
using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

struct OutputCase {
  const char* ext;
  // identify '%[channels] %z %x %y %U' of the copy of the 1000-ppi grey WSQ
  // (PNG and BMP count per metre: ImageMagick shows pixels per centimetre;
  // it reads no JP2 resolution box and calls a palette BMP sRGB, Pillow
  // below sees both).
  const char* from_wsq;
  // Pillow's mode and dpi of a copy of a picture that states no resolution.
  const char* from_nothing;
  bool keeps_comment;  // PNG tEXt Comment, JPEG COM
};

const OutputCase kOutputs[] = {
    {"png", "gray 8 393.7 393.7 PixelsPerCentimeter", "L None", true},
    {"tif", "gray 8 1000 1000 PixelsPerInch", "L (1, 1)", false},  // Pillow's default; tiffinfo shows none
    {"jpg", "gray 8 1000 1000 PixelsPerInch", "L None", true},
    {"bmp", "srgb 8 393.7 393.7 PixelsPerCentimeter", "L (0, 0)", false},
    {"jp2", "gray 8 0 0 Undefined", "L None", false},
};

std::string identify(const std::string& file) {
  auto r = run_command("identify -format '%[channels] %z %[fx:resolution.x] %[fx:resolution.y] %U' " +
                       shell_quote(file));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// Pillow's mode and rounded dpi ("L (1000, 1000)"; "None" without one).
std::string pillow(const std::string& file) {
  auto r = run_command("/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                       "d = im.info.get(\"dpi\"); print(im.mode, d and tuple(round(v) for v in d))' " +
                       shell_quote(file));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

// tiffinfo's resolution line, or nothing.
std::string tiff_resolution(const std::string& file) {
  auto r = run_command("tiffinfo " + shell_quote(file));
  EXPECT_NE(r.out.find("Photometric Interpretation: min-is-black"), std::string::npos) << r.out;
  const size_t at = r.out.find("Resolution: ");
  return at == std::string::npos ? std::string() : r.out.substr(at, r.out.find('\n', at) - at);
}

class ResolutionTravels : public testing::TestWithParam<OutputCase> {};

TEST_P(ResolutionTravels, FromWsqAndBack) {
  QUORVEL_REQUIRE_TOOL("identify -version", "ImageMagick's identify");
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string wsq = dir.file("print.wsq"), out = dir.file(std::string("copy.") + c.ext);
  auto r = run_command(convert_cmd("convert " + shell_quote(testsupport::data_path("fp_small.pgm")) + " " +
                                   shell_quote(wsq) + " --ppi 1000 --comment 'desk 4'"));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("convert " + shell_quote(wsq) + " " + shell_quote(out)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(identify(out), c.from_wsq);
  EXPECT_EQ(pillow(out), "L (1000, 1000)\n");
  if (std::string(c.ext) == "tif") {
    EXPECT_EQ(tiff_resolution(out), "Resolution: 1000, 1000 pixels/inch");
  }
  // info --all says what the readers above saw (JPEG 2000 files have no depth line).
  r = run_command(convert_cmd("info --all " + shell_quote(out)));
  if (std::string(c.ext) != "jp2") {
    EXPECT_NE(r.out.find("depth: 8\nchannels: 1\n"), std::string::npos) << r.out;
  }
  EXPECT_NE(r.out.find("ppi: 1000\n"), std::string::npos) << r.out;
  // Back into WSQ: the file's resolution (and comment) become the WSQ's.
  const std::string back = dir.file("back.wsq");
  r = run_command(convert_cmd("convert " + shell_quote(out) + " " + shell_quote(back)));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("info " + shell_quote(back)));
  EXPECT_NE(r.out.find(", ppi 1000,"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("comment \"desk 4\"") != std::string::npos, c.keeps_comment) << r.out;
  // --ppi wins over what the file states.
  r = run_command(convert_cmd("convert " + shell_quote(out) + " " + shell_quote(back) + " --ppi 250"));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("info " + shell_quote(back)));
  EXPECT_NE(r.out.find(", ppi 250,"), std::string::npos) << r.out;
}

// A source that states no resolution gives files that state none either
// (no 72, 96 or 100 ppi of a toolkit's making), and a WSQ of the default 500.
TEST_P(ResolutionTravels, NothingStatedNothingMadeUp) {
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string out = dir.file(std::string("copy.") + c.ext), back = dir.file("back.wsq");
  auto r = run_command(convert_cmd("convert " + shell_quote(testsupport::data_path("fp_small.pgm")) + " " +
                                   shell_quote(out)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pillow(out), std::string(c.from_nothing) + "\n");
  if (std::string(c.ext) == "tif") {
    EXPECT_EQ(tiff_resolution(out), "");
  }
  r = run_command(convert_cmd("convert " + shell_quote(out) + " " + shell_quote(back)));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("info " + shell_quote(back)));
  EXPECT_NE(r.out.find(", ppi 500,"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, ResolutionTravels, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.ext); });

}  // namespace
