// `quorvel-convert pdf`: pictures at true scale, checked with poppler's own
// reader. pdfimages -list reports each embedded image's size in pixels and
// its resolution on the page (x-ppi, y-ppi): a print at 1:1 holds the file's
// pixels unresampled at the file's ppi.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <QStringList>
#include <sstream>

#include "imaging/wsq/wsq.h"
#include "support/test_support.h"

namespace {

using testsupport::run_command;
using testsupport::shell_quote;

struct ListedImage {
  int page = 0, width = 0, height = 0, x_ppi = 0, y_ppi = 0;
  std::string colour, encoding;
};

// The rows of `pdfimages -list` (two header lines, then one line per image).
std::vector<ListedImage> list_images(const std::string& pdf) {
  const auto r = run_command("pdfimages -list " + shell_quote(pdf));
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<ListedImage> out;
  std::istringstream lines(r.out);
  std::string line;
  int n = 0;
  while (std::getline(lines, line)) {
    if (n++ < 2 || line.empty()) continue;
    std::istringstream f(line);
    ListedImage im;
    std::string num, type, comp, bpc, interp, object, id;
    f >> im.page >> num >> type >> im.width >> im.height >> im.colour >> comp >> bpc >> im.encoding >> interp >> object >>
        id >> im.x_ppi >> im.y_ppi;
    out.push_back(im);
  }
  return out;
}

int page_count(const std::string& pdf) {
  const auto r = run_command("pdfinfo " + shell_quote(pdf));
  const size_t at = r.out.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(r.out.substr(at + 6));
}

std::string pdf_text(const std::string& pdf) {
  return run_command("pdftotext -layout " + shell_quote(pdf) + " -").out;
}

// A grey scan with ridge-like stripes, written as WSQ stating `ppi`.
void write_wsq(const std::string& path, int w, int h, int ppi, const char* comment) {
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(90 + ((x + y / 3) % 9) * 12);
  std::vector<uint8_t> stream;
  ASSERT_EQ(wsq::wsq_encode_1(stream, 0.75f, grey.data(), w, h, 8, ppi, comment), 0);
  testsupport::write_file(path, stream);
}

struct PdfCase {
  int width, height, ppi;
  bool colour_png;  // a colour PNG with the resolution in its pHYs chunk; else a grey WSQ
};

class PdfTrueScale : public ::testing::TestWithParam<PdfCase> {};

TEST_P(PdfTrueScale, PdfimagesReportsTheFilesPpiAndPixels) {
  QUORVEL_REQUIRE_TOOL("command -v pdfimages && command -v pdfinfo", "poppler-utils (pdfimages, pdfinfo)");
  const PdfCase c = GetParam();
  testsupport::TempDir dir;
  std::string in;
  if (c.colour_png) {
    in = dir.file("print.png");
    QImage image(c.width, c.height, QImage::Format_RGB888);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) image.setPixelColor(x, y, QColor(x % 256, y % 256, 90));
    const int dpm = static_cast<int>(c.ppi / 0.0254 + 0.5);
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    ASSERT_TRUE(image.save(QString::fromStdString(in)));
  } else {
    in = dir.file("print.wsq");
    write_wsq(in, c.width, c.height, c.ppi, "desk 4");
  }
  const std::string pdf = dir.file("print.pdf");
  const auto r = run_command(testsupport::convert_cmd("pdf " + shell_quote(in) + " " + shell_quote(pdf)));
  ASSERT_EQ(r.status, 0) << r.err;

  const auto images = list_images(pdf);
  ASSERT_FALSE(images.empty());
  int64_t area = 0;
  for (const ListedImage& im : images) {
    EXPECT_EQ(im.x_ppi, c.ppi) << "page " << im.page;
    EXPECT_EQ(im.y_ppi, c.ppi) << "page " << im.page;
    // "image": the pixels themselves (Flate), never a lossy JPEG copy.
    EXPECT_EQ(im.encoding, "image") << "page " << im.page;
    area += int64_t{im.width} * im.height;
  }
  // One image per page; parts of a large picture add up to all its pixels.
  EXPECT_EQ(static_cast<int>(images.size()), page_count(pdf));
  EXPECT_EQ(area, int64_t{c.width} * c.height);
  if (images.size() == 1) {
    EXPECT_EQ(images[0].width, c.width);
    EXPECT_EQ(images[0].height, c.height);
  }
}

// A4 less 10 mm margins holds 190 x 277 mm, the header line included.
INSTANTIATE_TEST_SUITE_P(Table, PdfTrueScale,
                         ::testing::Values(PdfCase{545, 622, 300, false},   // 46.1 x 52.7 mm
                                           PdfCase{545, 622, 500, false},   // 27.7 x 31.6 mm
                                           PdfCase{545, 622, 1000, false},  // 13.8 x 15.8 mm
                                           PdfCase{800, 750, 500, true},    // colour, 40.6 x 38.1 mm
                                           PdfCase{2600, 1900, 300, false},  // 220 x 161 mm: two parts side by side
                                           PdfCase{4000, 2500, 1000, false}),  // 101.6 x 63.5 mm
                         [](const auto& info) {
                           const PdfCase& c = info.param;
                           return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" +
                                  std::to_string(c.ppi) + (c.colour_png ? "_png" : "_wsq");
                         });

// The header line of a 500-ppi print gives its size in millimetres, its
// comment and the scale; --fit puts a large picture on one page and says how
// much it was reduced.
TEST(PdfTrueScale, HeaderLineAndFit) {
  QUORVEL_REQUIRE_TOOL("command -v pdftotext && command -v pdfimages", "poppler-utils (pdftotext, pdfimages)");
  testsupport::TempDir dir;
  const std::string small = dir.file("small.wsq"), large = dir.file("large.wsq");
  write_wsq(small, 545, 622, 500, "desk 4");
  write_wsq(large, 2600, 1900, 300, "");
  const std::string pdf = dir.file("both.pdf");
  auto r = run_command(testsupport::convert_cmd("pdf " + shell_quote(small) + " " + shell_quote(large) + " " +
                                                shell_quote(pdf) + " --fit"));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(page_count(pdf), 2);
  const std::string text = pdf_text(pdf);
  EXPECT_NE(text.find("small.wsq"), std::string::npos) << text;
  EXPECT_NE(text.find("500 ppi"), std::string::npos) << text;
  EXPECT_NE(text.find("27.7 x 31.6 mm"), std::string::npos) << text;
  EXPECT_NE(text.find("desk 4"), std::string::npos) << text;
  EXPECT_NE(text.find("1:1"), std::string::npos) << text;
  // 2600 px at 300 ppi is 220.1 mm on a 190 mm wide area.
  EXPECT_NE(text.find("220.1 x 160.9 mm"), std::string::npos) << text;
  EXPECT_NE(text.find("not 1:1"), std::string::npos) << text;
  const auto images = list_images(pdf);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].width, 2600);  // fitted, still every pixel
  EXPECT_GT(images[1].x_ppi, 300);

  // Wrong use: no output name, an unreadable input.
  r = run_command(testsupport::convert_cmd("pdf " + shell_quote(small)));
  EXPECT_EQ(r.status, 2);
  r = run_command(testsupport::convert_cmd("pdf " + shell_quote(dir.file("none.wsq")) + " " + shell_quote(pdf)));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("none.wsq"), std::string::npos) << r.err;
}

}  // namespace
