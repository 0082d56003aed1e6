// quorvel-convert reads SGI, TGA, PCX and ILBM files and writes SGI and TGA.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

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

// A picture as Pillow (/usr/bin/python3's PIL) and ImageMagick read it:
// interleaved 8-bit RGB, top row first.
std::vector<uint8_t> oracle_rgb(const std::string& tool, const std::string& path) {
  const auto r = run_command(
      tool == "pillow"
          ? "/usr/bin/python3 -c 'import sys; from PIL import Image; "
            "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' " + shell_quote(path)
          : "convert " + shell_quote(path) + " -depth 8 rgb:-");
  EXPECT_EQ(r.status, 0) << r.err;
  return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

std::vector<uint8_t> converted_rgb(const std::string& in, const std::string& ppm) {
  const auto r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(ppm)));
  EXPECT_EQ(r.status, 0) << r.err;
  const auto planar = ppm_pixels(ppm);
  const size_t plane = planar.size() / 3;
  std::vector<uint8_t> rgb(planar.size());
  for (size_t i = 0; i < plane; ++i)
    for (size_t c = 0; c < 3; ++c) rgb[3 * i + c] = planar[c * plane + i];
  return rgb;
}

std::vector<uint8_t> tga_file(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t descriptor,
                              const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> f(18 + pixels.size(), 0);
  std::copy(pixels.begin(), pixels.end(), f.begin() + 18);
  f[2] = type;
  f[12] = uint8_t(w);
  f[13] = uint8_t(w >> 8);
  f[14] = uint8_t(h);
  f[15] = uint8_t(h >> 8);
  f[16] = depth;
  f[17] = descriptor;
  return f;
}

// 16-bit colour TGA: every 5-bit level of each channel, widened as Pillow
// and ImageMagick widen it (31 is 255: white is white); grey with alpha
// (types 3 and 11) read as its grey, as Pillow reads it.
TEST(RasterCli, TgaAgreesWithPillowAndImageMagick) {
  testsupport::TempDir dir;
  std::vector<uint8_t> colour;
  for (unsigned v = 0; v < 32; ++v)
    for (unsigned word : {v, v << 5, v << 10, v | (31 - v) << 5 | (v * 7 % 32) << 10}) {
      colour.push_back(uint8_t(word));
      colour.push_back(uint8_t(word >> 8));
    }
  const std::string rgb16 = dir.file("colour16.tga");
  testsupport::write_file(rgb16, tga_file(2, 16, 8, 16, 0x20, colour));
  const auto ours = converted_rgb(rgb16, dir.file("colour16.ppm"));
  EXPECT_EQ(ours, oracle_rgb("pillow", rgb16));
  EXPECT_EQ(ours, oracle_rgb("magick", rgb16));
  EXPECT_EQ(std::vector<uint8_t>(ours.end() - 12, ours.end() - 9), (std::vector<uint8_t>{0, 0, 255}));

  // ImageMagick 6 reads a 16-bit grey TGA as one 16-bit grey sample, not
  // grey and alpha: Pillow alone is the oracle here.
  for (uint8_t type : {3, 11}) {
    const std::vector<uint8_t> pixels =
        type == 3 ? std::vector<uint8_t>{10, 255, 200, 0, 77, 128, 255, 1}
                  : std::vector<uint8_t>{0x81, 10, 255, 0x01, 77, 128, 255, 1};
    std::string name = "grey_alpha";  // appended piece by piece for gcc 12 at -O3
    name += std::to_string(type);
    name += ".tga";
    const std::string grey = dir.file(name);
    testsupport::write_file(grey, tga_file(type, 4, 1, 16, 0x28, pixels));
    EXPECT_EQ(converted_rgb(grey, dir.file("grey_alpha.ppm")), oracle_rgb("pillow", grey)) << int(type);
  }
}

// SGI files named .sgi or .bw and JPEG 2000 code streams named .j2k or .j2c
// (any case), written by ImageMagick and OpenJPEG from a lossless source: read
// by info and convert with the source's size and pixels, and written under
// those names as their format (the names kept, nothing appended).
TEST(RasterCli, OtherNamesOfSgiAndCodeStreams) {
  testsupport::TempDir dir;
  const std::string colour = testsupport::data_path("raster/fixtures/sgi24_nb.rgb.ppm");  // 7 x 5
  const std::string grey = testsupport::data_path("fp_small.pgm");                        // 160 x 150
  struct Case {
    const char* name;
    const std::string* source;
    const char* size;
    const char* writer;  // %s: source, %o: output
    const char* magick_name;
  };
  const Case cases[] = {
      {"colour.sgi", &colour, "width 7, height 5", "convert %s sgi:%o", "SGI"},
      {"grey.BW", &grey, "width 160, height 150", "convert %s sgi:%o", "SGI"},
      {"colour.J2K", &colour, "width 7, height 5", "opj_compress -n 2 -i %s -o %o.j2k && mv %o.j2k %o", "J2K"},
      {"grey.j2c", &grey, "width 160, height 150", "opj_compress -i %s -o %o", "J2K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.file(c.name);
    std::string command = c.writer;
    for (size_t at; (at = command.find("%s")) != std::string::npos;) command.replace(at, 2, shell_quote(*c.source));
    for (size_t at; (at = command.find("%o")) != std::string::npos;) command.replace(at, 2, shell_quote(file));
    const auto made = run_command(command);
    ASSERT_EQ(made.status, 0) << command << ": " << made.err;

    const auto info = run_command(convert_cmd("info " + shell_quote(file)));
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(c.size), std::string::npos) << info.out;
    const auto expected = oracle_rgb("magick", *c.source);
    EXPECT_EQ(converted_rgb(file, dir.file("read.ppm")), expected);

    // Written under such a name, the file is that format (ImageMagick's
    // name for it), under that name, and both read it alike.
    std::string again = "again_";
    again += c.name;
    const std::string back = dir.file(again);
    const auto written =
        run_command(convert_cmd("convert " + shell_quote(dir.file("read.ppm")) + " " + shell_quote(back)));
    ASSERT_EQ(written.status, 0) << written.err;
    const auto kind = run_command("identify -format %m " + shell_quote(back));
    EXPECT_EQ(kind.out, c.magick_name) << kind.err;
    EXPECT_EQ(converted_rgb(back, dir.file("back.ppm")), oracle_rgb("magick", back));
  }
}

// A Netpbm file of width or height 0 is refused with the reason on every
// path: the grey PGM -> PGM and PGM -> WSQ conversion, the planar reader
// behind other outputs, and info; no output file is left.
TEST(RasterCli, ZeroSizeNetpbmFailsOnEveryPath) {
  testsupport::TempDir dir;
  const std::string pgm = dir.file("zero.pgm"), ppm = dir.file("zero.ppm"), pbm = dir.file("zero.pbm");
  testsupport::write_file(pgm, std::string("P5\n0 4\n255\n"));
  testsupport::write_file(ppm, std::string("P6\n4 0\n255\n"));
  testsupport::write_file(pbm, std::string("P1\n0 0\n"));
  for (const auto& [in, out] : std::initializer_list<std::pair<std::string, std::string>>{
           {pgm, "out.pgm"}, {pgm, "out.wsq"}, {pgm, "out.png"}, {ppm, "out.ppm"}, {pbm, "out.png"}}) {
    const auto r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(dir.file(out))));
    EXPECT_EQ(r.status, 1) << in << " -> " << out;
    EXPECT_NE(r.err.find("width and height must be at least 1"), std::string::npos) << in << " -> " << out << ": " << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file(out))) << out;
  }
  const auto info = run_command(convert_cmd("info " + shell_quote(pgm)));
  EXPECT_EQ(info.status, 1) << info.out;
  EXPECT_NE(info.err.find("width and height must be at least 1"), std::string::npos) << info.err;
}

}  // namespace

