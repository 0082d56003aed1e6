// WSQ through the command-line converter, as a user runs it.
#include <gtest/gtest.h>

#include "wsq_test_util.h"

using testsupport::convert_cmd;
using testsupport::run_command;
using testsupport::shell_quote;

namespace {

// Runs the converter's command line against files in a temporary directory and checks exit status,
// printed text and the files produced. The first test is a chain: the WSQ file made by its first
// command feeds the later info, decode and re-encode steps, so those steps must keep their order.
// The second test covers an image the encoder refuses.
TEST(WsqConvertCli, PgmToWsqWithSettingsAndBack) {
  testsupport::TempDir dir;
  const std::string in = testsupport::data_path("fp_small.pgm");
  const std::string wsq = dir.file("print.wsq"), back = dir.file("back.pgm");
  auto r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(wsq) +
                                   " --ppi 1000 --comment 'desk 4' --bitrate 1.0 --report"));
  ASSERT_EQ(r.status, 0) << r.err;
  double ratio = 0, psnr = 0;
  const auto at = r.out.find("compression ratio ");
  ASSERT_NE(at, std::string::npos) << r.out;
  // The byte count is matched but not stored (%*d), so a full match returns 2, not 3.
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "compression ratio %lf:1 (%*d bytes), PSNR %lf dB", &ratio, &psnr), 2) << r.out;
  // The source is 160 x 150 at one byte a pixel, 24000 bytes; a file of 2400 bytes would give
  // 10.0.
  const double file_ratio = 160.0 * 150.0 / static_cast<double>(testsupport::read_file(wsq).size());
  EXPECT_NEAR(ratio, file_ratio, 0.01);
  EXPECT_GT(psnr, 30.0);

  r = run_command(convert_cmd("info " + shell_quote(wsq)));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("width 160, height 150, format WSQ, ppi 1000, implementation "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("comment \"desk 4\""), std::string::npos) << r.out;

  // WSQ -> PGM: the decoded pixels, close to the original.
  r = run_command(convert_cmd("convert " + shell_quote(wsq) + " " + shell_quote(back)));
  ASSERT_EQ(r.status, 0) << r.err;
  const auto a = wsqtest::load_pgm(in), b = wsqtest::load_pgm(back);
  ASSERT_EQ(b.width, 160);
  ASSERT_EQ(b.height, 150);
  // The reported PSNR must equal the one measured on the decoded file; 0.01 allows for rounding in
  // the printed figure.
  EXPECT_NEAR(wsqtest::psnr(a.pixels, b.pixels), psnr, 0.01);

  // WSQ -> WSQ keeps what the source states; a source stating nothing gets the default 500.
  const std::string again = dir.file("again.wsq"), plain = dir.file("plain.wsq");
  r = run_command(convert_cmd("convert " + shell_quote(wsq) + " " + shell_quote(again)));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("info " + shell_quote(again)));
  EXPECT_NE(r.out.find("ppi 1000,"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("comment \"desk 4\""), std::string::npos) << r.out;
  r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(plain)));
  ASSERT_EQ(r.status, 0) << r.err;
  r = run_command(convert_cmd("info " + shell_quote(plain)));
  EXPECT_NE(r.out.find("ppi 500,"), std::string::npos) << r.out;

  // Option errors are usage errors.
  for (const char* bad : {"--bitrate x", "--bitrate -1", "--ppi", "--report"}) {
    // --report is paired with a .pgm output because the first command shows that it is accepted
    // for WSQ.
    r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(dir.file(std::string("o") + (std::string(bad) == "--report" ? ".pgm" : ".wsq"))) + " " + bad));
    EXPECT_EQ(r.status, 2) << bad;
  }
}

TEST(WsqConvertCli, EncoderFailuresSayWhyInWords) {
  testsupport::TempDir dir;
  const std::string in = dir.file("wide.pgm"), out = dir.file("wide.wsq");
  testsupport::write_file(in, "P5\n40000 1\n255\n" + std::string(40000, '\x80'));
  const auto r = run_command(convert_cmd("convert " + shell_quote(in) + " " + shell_quote(out)));
  EXPECT_EQ(r.status, 1);
  // The whole of stderr is compared, so an extra line would also fail.
  EXPECT_EQ(r.err, "quorvel-convert: cannot save " + out + " as WSQ: WSQ holds images of at most 32767 pixels a side\n");
}

}  // namespace
