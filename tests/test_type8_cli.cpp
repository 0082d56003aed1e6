// quorvel-convert with Type-8 files, run as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/test_support.h"

using testsupport::convert_cmd;
using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

// The pixel bytes at the end of a P5 file.
std::vector<uint8_t> pgm_pixels(const std::string& path, size_t count) {
  const std::vector<uint8_t> bytes = testsupport::read_file(path);
  return {bytes.end() - static_cast<ptrdiff_t>(count), bytes.end()};
}

// PGM -> .bin (both forms) -> PGM: the side file carries form and size, the
// pixels come back thresholded at 128.
TEST(Type8Cli, RoundTripThroughBothForms) {
  TempDir dir;
  const std::string in = testsupport::data_path("fp_small.pgm");  // 160 x 150
  const size_t n = 160 * 150;
  std::vector<uint8_t> expect = pgm_pixels(in, n);
  for (uint8_t& v : expect) v = v > 128 ? 255 : 0;
  for (int kind : {13, 14}) {
    const std::string bin = dir.file("sig" + std::to_string(kind) + ".bin");
    const std::string back = dir.file("back" + std::to_string(kind) + ".pgm");
    auto r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(bin) + " --kind " + std::to_string(kind)));
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string side = dir.file("sig" + std::to_string(kind) + ".txt");
    EXPECT_EQ(testsupport::read_file(side), testsupport::bytes_of(std::string(kind == 13 ? "0" : "1") + "\r\n160\r\n150\r\n"));
    r = run_command(convert_cmd("convert " + shell_quote(bin) + " " + shell_quote(back)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(pgm_pixels(back, n), expect) << "kind " << kind;
    r = run_command(convert_cmd("info " + shell_quote(bin)));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find(std::string("width 160, height 150, format BIN, form ") + (kind == 13 ? "0" : "1")),
              std::string::npos)
        << r.out;
  }
}

// Upper-case names, as scanners and other systems write them: ".BIN" is a
// Type-8 file and its side file is found whatever the case of ".txt".
TEST(Type8Cli, UpperCaseNamesFindTheirSideFile) {
  TempDir dir;
  const std::string in = testsupport::data_path("fp_small.pgm");  // 160 x 150
  const std::string bin = dir.file("SIG3.BIN");
  auto r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(bin) + " --kind 14"));
  ASSERT_EQ(r.status, 0) << r.err;
  std::filesystem::rename(dir.file("SIG3.txt"), dir.file("SIG3.TXT"));
  r = run_command(convert_cmd("info " + shell_quote(bin)));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("width 160, height 150, format BIN, form 1"), std::string::npos) << r.out;
  // The batch takes it too when asked for bin.
  r = run_command(convert_cmd("batch " + shell_quote(dir.path().string()) + " " + shell_quote(dir.file("out")) +
                              " --to pgm --from bin -j 1"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/SIG3.pgm")));
  // Without any side file the message names the one looked for.
  std::filesystem::remove(dir.file("SIG3.TXT"));
  r = run_command(convert_cmd("info " + shell_quote(bin)));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("SIG3.txt"), std::string::npos) << r.err;
}

TEST(Type8Cli, Type8OptionStandsInForAMissingSideFile) {
  TempDir dir;
  const std::string bin = dir.file("bare.bin"), out = dir.file("out.pgm");
  testsupport::write_file(bin, std::vector<uint8_t>{0x26, 0xA2, 0x80, 0x08, 0x00, 0x80});  // 8 x 1 black, Group 4
  auto r = run_command(convert_cmd("convert " + shell_quote(bin) + " " + shell_quote(out)));
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.err.find("bare.txt"), std::string::npos) << r.err;
  r = run_command(convert_cmd("convert " + shell_quote(bin) + " " + shell_quote(out) + " --type8 8 1 1"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(pgm_pixels(out, 8), std::vector<uint8_t>(8, 0));
  EXPECT_FALSE(std::filesystem::exists(dir.file("bare.txt")));  // reading never writes one
}

TEST(Type8Cli, UsageErrors) {
  TempDir dir;
  const std::string in = testsupport::data_path("fp_small.pgm");
  const std::string cases[] = {
      "convert " + shell_quote(in) + " " + shell_quote(dir.file("x.bin")),  // form not named
      "convert " + shell_quote(in) + " " + shell_quote(dir.file("x.bin")) + " --kind 15",
      "info " + shell_quote(dir.file("x.bin")) + " --type8 8 8 2",
      "info " + shell_quote(dir.file("x.bin")) + " --type8 8 8",
      "info " + shell_quote(dir.file("x.bin")) + " --type8 0 8 1",
  };
  for (const auto& c : cases) {
    auto r = run_command(convert_cmd(c));
    EXPECT_NE(r.status, 0) << c;
    EXPECT_FALSE(r.err.empty()) << c;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.bin")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.txt")));
}

}  // namespace
