// The command-line converter, run as a user runs it.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"

using testsupport::convert_cmd;
using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

std::string fingerprint() {
  return testsupport::have_shared_fixture("fp_545x622.pgm") ? testsupport::shared_fixture("fp_545x622.pgm")
                                                            : testsupport::data_path("fp_small.pgm");
}

// PGM -> PPM -> PGM is exact; PBM thresholds at 128 and comes back as 0/255.
TEST(ConvertCli, PnmRoundTrips) {
  TempDir dir;
  const std::string in = fingerprint();
  const std::string ppm = dir.file("a.ppm"), pgm = dir.file("b.pgm"), pbm = dir.file("c.pbm"), back = dir.file("d.pgm");
  for (auto [from, to] : {std::pair{in, ppm}, {ppm, pgm}, {pgm, pbm}, {pbm, back}}) {
    auto r = run_command(convert_cmd("convert " + shell_quote(from) + " " + shell_quote(to)));
    ASSERT_EQ(r.status, 0) << r.err;
  }
  auto original = testsupport::read_file(in), again = testsupport::read_file(pgm);
  // Same pixels; headers differ only by our comment line.
  auto tail = [](const std::vector<uint8_t>& v, size_t n) { return std::vector<uint8_t>(v.end() - n, v.end()); };
  auto info = run_command(convert_cmd("info " + shell_quote(in)));
  ASSERT_EQ(info.status, 0);
  int w = 0, h = 0;
  ASSERT_EQ(std::sscanf(info.out.substr(info.out.find("width")).c_str(), "width %d, height %d", &w, &h), 2) << info.out;
  EXPECT_EQ(tail(original, static_cast<size_t>(w * h)), tail(again, static_cast<size_t>(w * h)));
  auto bits = testsupport::read_file(back);
  for (uint8_t v : tail(bits, static_cast<size_t>(w * h))) ASSERT_TRUE(v == 0 || v == 255);
}

TEST(ConvertCli, InfoReportsSizeAndFormat) {
  TempDir dir;
  testsupport::write_file(dir.file("x.pgm"), std::string("P5\n3 2\n255\n123456"));
  auto r = run_command(convert_cmd("info " + shell_quote(dir.file("x.pgm"))));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("width 3, height 2, format PGM"), std::string::npos) << r.out;
}

TEST(ConvertCli, FailuresNameTheFileAndExitNonZero) {
  TempDir dir;
  testsupport::write_file(dir.file("ok.pgm"), std::string("P5\n3 2\n255\n123456"));
  testsupport::write_file(dir.file("bad.pgm"), std::string("JUNK"));
  struct Case {
    std::string args;
    std::string names;
  } cases[] = {
      {"convert " + shell_quote(dir.file("missing.pgm")) + " " + shell_quote(dir.file("o.ppm")), "missing.pgm"},
      {"convert " + shell_quote(dir.file("bad.pgm")) + " " + shell_quote(dir.file("o.ppm")), "bad.pgm"},
      {"convert " + shell_quote(dir.file("ok.pgm")) + " " + shell_quote(dir.file("o.xyz")), "o.xyz"},
      {"convert " + shell_quote(dir.file("ok.pgm")) + " " + shell_quote(dir.file("nodir/o.ppm")), "o.ppm"},
      // BMP chosen under a non-toolkit name would write nothing: reported, not silent.
      {"convert " + shell_quote(dir.file("ok.pgm")) + " " + shell_quote(dir.file("o.wsq")) + " --kind 2", "o.wsq"},
      {"info " + shell_quote(dir.file("scan.PNG")), "scan.PNG"},
  };
  for (const auto& c : cases) {
    auto r = run_command(convert_cmd(c.args));
    EXPECT_NE(r.status, 0) << c.args;
    EXPECT_NE(r.err.find(c.names), std::string::npos) << r.err;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("o.wsq")));
}

TEST(ConvertCli, ToolkitFormatsByLowerCaseExtension) {
  TempDir dir;
  testsupport::write_file(dir.file("in.pgm"), std::string("P5\n3 2\n255\n\x01\x02\x03\x04\x05\x06"));
  auto r = run_command(convert_cmd("convert " + shell_quote(dir.file("in.pgm")) + " " + shell_quote(dir.file("out.png"))));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("convert " + shell_quote(dir.file("out.png")) + " " + shell_quote(dir.file("back.pgm"))));
  ASSERT_EQ(r.status, 0) << r.err;
  auto back = testsupport::read_file(dir.file("back.pgm"));
  EXPECT_EQ(std::vector<uint8_t>(back.end() - 6, back.end()), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(ConvertCli, HelpAndVersion) {
  EXPECT_EQ(run_command(convert_cmd("--help")).status, 0);
  auto v = run_command(convert_cmd("--version"));
  EXPECT_EQ(v.status, 0);
  EXPECT_NE(v.out.find("quorvel-convert"), std::string::npos);
  EXPECT_NE(run_command(convert_cmd("frobnicate")).status, 0);
}

}  // namespace
