// The converter's grey shortcut (WSQ and PGM straight from file to file, run
// without the toolkit) against the general path it stands in for: decode to
// the planar buffer, through the toolkit image, encode from the planar buffer
// with the library's settings. Both must write the same bytes and print the
// same line, for every option the shortcut accepts.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "dispatch/image_dispatch.h"
#include "imaging/grey_convert.h"
#include "imaging/imaging.h"
#include "support/test_support.h"

using testsupport::read_file;
using testsupport::run_command;
using testsupport::shell_quote;

namespace {

struct Case {
  const char* what;
  const char* input;   // made in the folder: "print.wsq", "print.pgm", "short.pgm", "deep.pgm"
  const char* output;  // name in the folder
  const char* options;
  int32_t kind;        // what the general path saves with
  double bitrate;
  int32_t ppi;
  const char* comment;  // nullptr: none
  const char* written;  // the file the converter writes
  const char* size;     // as the converter prints it
};

const Case kCases[] = {
    {"PGM to WSQ at the defaults", "print.pgm", "a.wsq", "", kSaveWsq, 0.75, 500, nullptr, "a.wsq", "160 x 150"},
    {"PGM to WSQ with every option", "print.pgm", "b.wsq", "--bitrate 2.25 --ppi 1000 --comment 'desk 4 ü'",
     kSaveWsq, 2.25, 1000, "desk 4 ü", "b.wsq", "160 x 150"},
    {"WSQ to WSQ keeps none of the input's settings", "print.wsq", "c.wsq", "--bitrate 1.5", kSaveWsq, 1.5, 500,
     nullptr, "c.wsq", "160 x 150"},
    {"WSQ to PGM", "print.wsq", "d.pgm", "", kSavePgm, 0.75, 500, nullptr, "d.pgm", "160 x 150"},
    {"kind names the format, extension appended", "print.wsq", "e.out", "--kind 11", kSavePgm, 0.75, 500, nullptr,
     "e.out.pgm", "160 x 150"},
    {"upper-case extensions are library names", "print.pgm", "F.WSQ", "", kSaveWsq, 0.75, 500, nullptr, "F.WSQ", "160 x 150"},
    {"short PGM data: missing pixels white", "short.pgm", "g.wsq", "", kSaveWsq, 0.75, 500, nullptr, "g.wsq", "160 x 150"},
    {"PGM with a large maxval and a comment line", "deep.pgm", "h.pgm", "", kSavePgm, 0.75, 500, nullptr, "h.pgm", "3 x 2"},
};

int32_t kind_of(const std::string& path) { return path.ends_with(".wsq") ? kSaveWsq : kSavePgm; }

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class GreyShortcut : public testing::TestWithParam<Case> {};

TEST_P(GreyShortcut, SameBytesAndLineAsTheGeneralPath) {
  const Case& c = GetParam();
  testsupport::TempDir dir;
  const std::vector<uint8_t> pgm = read_file(testsupport::data_path("fp_small.pgm"));
  testsupport::write_file(dir.file("print.pgm"), pgm);
  std::vector<uint8_t> cut(pgm.begin(), pgm.end() - 1000);
  testsupport::write_file(dir.file("short.pgm"), cut);
  std::string deep = "P5\n# made by hand\n3 2\n65535\n";
  deep += std::string("\x01\x80\xff\x00\x10\x20", 6);
  testsupport::write_file(dir.file("deep.pgm"), deep);
  set_wsq_comment(nullptr);
  set_wsq_bitrate(0.75);
  set_wsq_ppi(500);
  ASSERT_EQ(quorvel::save_image(QString::fromStdString(dir.file("print.wsq")), kSaveWsq,
                                quorvel::load_image(QString::fromStdString(dir.file("print.pgm"))).image)
                .ok,
            true);

  // The converter, as a user runs it.
  const std::string in = dir.file(c.input), out = dir.file(c.output);
  const auto r = run_command(shell_quote(QUORVEL_CONVERT_BIN) + " convert " + shell_quote(in) + " " +
                             shell_quote(out) + " " + c.options);
  ASSERT_EQ(r.status, 0) << c.what << "\n" << r.err;
  EXPECT_EQ(r.out, in + " -> " + dir.file(c.written) + " (" + c.size + ")\n")
      << c.what;

  // The general path, in this process.
  const quorvel::LoadedImage loaded = quorvel::load_image(QString::fromStdString(in));
  ASSERT_TRUE(loaded.ok()) << c.what;
  set_wsq_bitrate(c.bitrate);
  set_wsq_ppi(c.ppi);
  set_wsq_comment(c.comment);
  const std::string general = dir.file(std::string("general_") + c.output);
  const quorvel::SaveOutcome saved = quorvel::save_image(QString::fromStdString(general), c.kind, loaded.image);
  ASSERT_TRUE(saved.ok) << c.what << ": " << saved.error.toStdString();
  const std::vector<uint8_t> expected = read_file(saved.written_path.toStdString());
  EXPECT_EQ(read_file(dir.file(c.written)), expected) << c.what;

  // The shortcut itself, in this process (the converter might have passed
  // the command line on to the general path).
  const quorvel::GreyConvertSettings settings{c.bitrate, c.ppi, c.comment};
  int32_t w = 0, h = 0;
  std::string written;
  bool failed_reading = true;
  ASSERT_EQ(quorvel::convert_grey_file(in, dir.file(std::string("direct_") + c.output), c.kind, settings, &w, &h,
                                       &written, &failed_reading),
            1)
      << c.what;
  EXPECT_EQ(read_file(written), expected) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, GreyShortcut, testing::ValuesIn(kCases));

// Failures are reported by the general path in its one line naming the
// file; exit status 1, nothing written. The shortcut refuses what the general path
// refuses (a header promising far more pixels than the file holds included).
TEST(GreyShortcutFailures, NameTheFileOnceAndWriteNothing) {
  testsupport::TempDir dir;
  testsupport::write_file(dir.file("cut.wsq"), std::vector<uint8_t>{0xFF, 0xA0, 0xFF});
  testsupport::write_file(dir.file("p6.pgm"), std::string("P6\n1 1\n255\nabc"));
  testsupport::write_file(dir.file("promises.pgm"), std::string("P5\n4000 4000\n255\n") + std::string(100, 'x'));
  const std::string inputs[] = {dir.file("missing.wsq"), dir.file("cut.wsq"), dir.file("p6.pgm"),
                                dir.file("promises.pgm")};
  const std::string outputs[] = {dir.file("a.pgm"), dir.file("b.pgm"), dir.file("c.wsq"), dir.file("d.wsq")};
  for (size_t i = 0; i < std::size(inputs); ++i) {
    const auto r = run_command(shell_quote(QUORVEL_CONVERT_BIN) + " convert " + shell_quote(inputs[i]) + " " +
                               shell_quote(outputs[i]));
    EXPECT_EQ(r.status, 1) << inputs[i];
    EXPECT_TRUE(r.err.starts_with("quorvel-convert: ")) << r.err;
    EXPECT_NE(r.err.find(inputs[i]), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_FALSE(std::filesystem::exists(outputs[i])) << outputs[i];

    int32_t w = 0, h = 0;
    std::string written;
    bool failed_reading = false;
    EXPECT_LT(quorvel::convert_grey_file(inputs[i], outputs[i], kind_of(outputs[i]), {}, &w, &h, &written,
                                         &failed_reading),
              0)
        << inputs[i];
    EXPECT_TRUE(failed_reading) << inputs[i];
    EXPECT_FALSE(std::filesystem::exists(outputs[i])) << outputs[i];
  }
}

// Grey toolkit files (most scans) are widened to RGB by our own loop, not
// Qt's: every pixel must be ImageMagick's grey value three times over, and
// the file's resolution must survive.
TEST(ToolkitGrey, LoadedAsGreyTriplesWithTheirResolution) {
  QUORVEL_REQUIRE_TOOL("convert -version", "ImageMagick");
  testsupport::TempDir dir;
  const std::string source = testsupport::data_path("fp_small.pgm");
  for (const char* name : {"grey.png", "grey.tif"}) {
    const std::string path = dir.file(name);
    ASSERT_EQ(run_command("convert " + shell_quote(source) +
                          " -type Grayscale -depth 8 -units PixelsPerInch -density 600 " + shell_quote(path))
                  .status,
              0);
    const auto expected = run_command("convert " + shell_quote(path) + " -depth 8 gray:-");
    ASSERT_EQ(expected.status, 0);
    const quorvel::LoadedImage loaded = quorvel::load_image(QString::fromStdString(path));
    ASSERT_EQ(loaded.result, 1) << name << ": " << loaded.error.toStdString();
    ASSERT_EQ(loaded.image.format(), QImage::Format_RGB888) << name;
    ASSERT_EQ(static_cast<size_t>(loaded.image.width()) * loaded.image.height(), expected.out.size()) << name;
    size_t wrong = 0;
    for (int y = 0; y < loaded.image.height(); ++y) {
      const uchar* line = loaded.image.constScanLine(y);
      for (int x = 0; x < loaded.image.width(); ++x) {
        const uchar g = static_cast<uchar>(expected.out[static_cast<size_t>(y) * loaded.image.width() + x]);
        wrong += line[3 * x] != g || line[3 * x + 1] != g || line[3 * x + 2] != g;
      }
    }
    EXPECT_EQ(wrong, 0u) << name;
    // 600 ppi is 23622 dots per metre.
    EXPECT_NEAR(loaded.image.dotsPerMeterX(), 23622, 1) << name;
    EXPECT_NEAR(loaded.image.dotsPerMeterY(), 23622, 1) << name;
  }
}

}  // namespace
