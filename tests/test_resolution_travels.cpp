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
  // (PNG and BMP count per metre: ImageMagick shows pixels per centimetre).
  const char* from_wsq;
  bool keeps_comment;  // PNG tEXt Comment, JPEG COM
};

const OutputCase kOutputs[] = {
    {"png", "gray 8 393.7 393.7 PixelsPerCentimeter", true},
    {"tif", "gray 8 1000 1000 PixelsPerInch", false},
    {"jpg", "gray 8 1000 1000 PixelsPerInch", true},
    {"bmp", "gray 8 393.7 393.7 PixelsPerCentimeter", false},
    {"jp2", "gray 8 0 0 Undefined", false},  // ImageMagick ignores the resolution box: Pillow reads it below
};

std::string identify(const std::string& file) {
  auto r = run_command("identify -format '%[channels] %z %x %y %U' " + shell_quote(file));
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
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
  if (std::string(c.ext) == "tif") {
    QUORVEL_REQUIRE_TOOL("tiffinfo -h", "libtiff's tiffinfo");
    r = run_command("tiffinfo " + shell_quote(out));
    EXPECT_NE(r.out.find("Resolution: 1000, 1000 pixels/inch"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Samples/Pixel: 1"), std::string::npos) << r.out;
  }
  if (std::string(c.ext) == "jp2") {
    r = run_command("/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                    "print(im.mode, round(im.info[\"dpi\"][0]), round(im.info[\"dpi\"][1]))' " + shell_quote(out));
    EXPECT_EQ(r.out, "L 1000 1000\n") << r.err;
  }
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
  QUORVEL_REQUIRE_TOOL("identify -version", "ImageMagick's identify");
  const OutputCase& c = GetParam();
  TempDir dir;
  const std::string out = dir.file(std::string("copy.") + c.ext), back = dir.file("back.wsq");
  auto r = run_command(convert_cmd("convert " + shell_quote(testsupport::data_path("fp_small.pgm")) + " " +
                                   shell_quote(out)));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string seen = identify(out);
  EXPECT_EQ(seen.substr(seen.rfind(' ') + 1), "Undefined") << seen;
  r = run_command(convert_cmd("convert " + shell_quote(out) + " " + shell_quote(back)));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("info " + shell_quote(back)));
  EXPECT_NE(r.out.find(", ppi 500,"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Formats, ResolutionTravels, testing::ValuesIn(kOutputs),
                         [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.ext); });

}  // namespace
