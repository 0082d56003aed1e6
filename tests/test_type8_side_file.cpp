// The Type-8 side text file, and .bin saving and loading through the
// open/save dispatch that the viewer and the converter share.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "dispatch/image_dispatch.h"
#include "dispatch/type8_side_file.h"
#include "imaging/imaging.h"
#include "support/test_support.h"
#include "test_type8_images.h"

using quorvel::SideFileStatus;
using quorvel::Type8SideInfo;
using testsupport::TempDir;

namespace {

// The side file is a short text holding the coding kind, the width and the height, kept next to a
// .bin that is loaded with those values. The first tests check its path, exact bytes and parsing
// by themselves. The dispatch tests then save images through quorvel, inspect the files on disk
// and load them back, comparing one grey plane with the expected black and white. The last two
// cover which source of sizes wins and what stays on disk after a failed save.
TEST(Type8SideFile, PathReplacesTheExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"x.bin", "x.txt"},
      {"dir/scan.tar.bin", "dir/scan.tar.txt"},
      {"dir.v2/noext", "dir.v2/noext.txt"},
      {"/a/b.BIN", "/a/b.txt"},
  };
  for (auto [bin, txt] : cases) EXPECT_EQ(quorvel::type8_side_file_path(bin), txt) << bin;
}

TEST(Type8SideFile, WritesThreeCrLfLinesAndReadsThemBack) {
  TempDir dir;
  const Type8SideInfo info{1, 200, 80};
  EXPECT_EQ(quorvel::format_type8_side_file(info), "1\r\n200\r\n80\r\n");
  const std::string path = dir.file("x.txt");
  ASSERT_EQ(quorvel::write_type8_side_file(path, info), 0);
  // The raw bytes are compared, so a line end translated on the way to disk would show here.
  EXPECT_EQ(testsupport::read_file(path), testsupport::bytes_of("1\r\n200\r\n80\r\n"));
  const quorvel::SideFileRead r = quorvel::read_type8_side_file(path);
  EXPECT_EQ(r.status, SideFileStatus::Ok);
  EXPECT_EQ(r.info, info);
  // A file that is not there has a status of its own, which lets load_type8_image use its fallback
  // for that case and refuse a file that is present but bad.
  EXPECT_EQ(quorvel::read_type8_side_file(dir.file("none.txt")).status, SideFileStatus::Missing);
  EXPECT_EQ(quorvel::write_type8_side_file(dir.file("no/dir/x.txt"), info), -2);
}

TEST(Type8SideFile, ParsingTable) {
  struct Case {
    const char* text;
    bool ok;
    Type8SideInfo info;
  } cases[] = {
      {"0\r\n16\r\n2\r\n", true, {0, 16, 2}},
      {"1\n200\n80", true, {1, 200, 80}},  // LF only, no final line end
      {"  1  \r\n\t300 pixels\r\n80;\r\nmore lines\r\n", true, {1, 300, 80}},
      {"-1\r\n+5\r\n0\r\n", true, {-1, 5, 0}},  // read as written; the caller judges the values
      {"1\r\n200\r\n", false, {}},
      {"1\r\n\r\n80\r\n", false, {}},
      {"1\r\nwide\r\n80\r\n", false, {}},
      {"1\r\n99999999999\r\n80\r\n", false, {}},
      {"", false, {}},
  };
  // Blanks before a number and text after it are accepted, so "300 pixels" reads as 300, but a
  // line without a number fails. 99999999999 fails because it does not fit in 32 bits. The info
  // and error variables are new for each row, so nothing left from an earlier one can satisfy a
  // check.
  for (const auto& c : cases) {
    Type8SideInfo info;
    std::string error;
    EXPECT_EQ(quorvel::parse_type8_side_file(c.text, &info, &error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(info, c.info) << c.text;
    } else {
      // The wording of the message is left open; it just has to mention a line.
      EXPECT_NE(error.find("line"), std::string::npos) << c.text;
    }
  }
}

// The three channels get the same value, so one plane of the converted image is enough to compare
// with px.
QImage grey_image(const std::vector<uint8_t>& px, int w, int h) {
  QImage img(w, h, QImage::Format_RGB888);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t v = px[static_cast<size_t>(y) * w + x];
      img.setPixel(x, y, qRgb(v, v, v));
    }
  return img;
}

std::vector<uint8_t> red_plane(const QImage& img) {
  std::vector<uint8_t> planar = quorvel::qimage_to_planar(img);
  // Cutting the planar data to width x height bytes keeps its first plane.
  planar.resize(static_cast<size_t>(img.width()) * img.height());
  return planar;
}

TEST(Type8Dispatch, SaveThenLoadBothKinds) {
  TempDir dir;
  // 37 is not a multiple of 8, so rows end in 3 padding bits, and a mistake in row packing would
  // shift the later rows.
  const int w = 37, h = 11;
  const std::vector<uint8_t> px = type8test::mixed_image(w, h, 5);
  for (int kind : {kSaveType8Uncompressed, kSaveType8Group4}) {
    // Appended piece by piece: gcc 12 at -O3 misreads "literal" + std::string as an overlapping copy.
    std::string name = "k";
    name += std::to_string(kind);
    name += ".bin";
    const QString path = QString::fromStdString(dir.file(name));
    const quorvel::SaveOutcome saved = quorvel::save_image(path, kind, grey_image(px, w, h));
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    const std::string side = quorvel::type8_side_file_path(path.toStdString());
    // The first line is 1 for Group 4 and 0 for uncompressed, followed by width and height.
    EXPECT_EQ(testsupport::read_file(side),
              testsupport::bytes_of(std::to_string(kind == kSaveType8Group4 ? 1 : 0) + "\r\n37\r\n11\r\n"));
    if (kind == kSaveType8Uncompressed) {
      // A row of 37 pixels takes 5 bytes, so the 11 rows make 55 bytes with no header.
      EXPECT_EQ(std::filesystem::file_size(path.toStdString()), 5u * 11u);
    }
    const quorvel::Type8LoadOutcome loaded = quorvel::load_type8_image(path);
    ASSERT_TRUE(loaded.loaded.ok()) << loaded.loaded.error.toStdString();
    EXPECT_EQ(loaded.side, SideFileStatus::Ok);
    // One bit per pixel cannot hold greys, so the result is compared with the thresholded picture
    // and not with px.
    EXPECT_EQ(red_plane(loaded.loaded.image), type8test::threshold(px));
  }
}

// Colours are inverted before encoding: 0 becomes white, every other grey black.
TEST(Type8Dispatch, InvertedSave) {
  TempDir dir;
  // This differs from swapping black and white after thresholding: 1 and 128 would be black in a
  // normal save and are black here too, while 200 and 255 turn from white to black.
  const std::vector<uint8_t> px = {0, 1, 128, 200, 255, 0};
  const QString path = QString::fromStdString(dir.file("inv.bin"));
  ASSERT_TRUE(quorvel::save_type8_image(path, kSaveType8Group4, grey_image(px, 3, 2), true).ok);
  const quorvel::Type8LoadOutcome loaded = quorvel::load_type8_image(path);
  ASSERT_TRUE(loaded.loaded.ok());
  EXPECT_EQ(red_plane(loaded.loaded.image), (std::vector<uint8_t>{255, 0, 0, 0, 0, 255}));
}

TEST(Type8Dispatch, SideFileDecidesOrTheLoadFails) {
  TempDir dir;
  const std::string bin = dir.file("s.bin"), txt = dir.file("s.txt");
  testsupport::write_file(bin, std::vector<uint8_t>{0xFF, 0x00, 0x10, 0x01});  // 8 x 8 white, Group 4
  const QString path = QString::fromStdString(bin);
  const Type8SideInfo given{1, 8, 8};

  // With neither a side file nor a fallback there is no size to decode with, and the error has to
  // name the file that was looked for.
  auto no_side = quorvel::load_type8_image(path);
  EXPECT_FALSE(no_side.loaded.ok());
  EXPECT_NE(no_side.loaded.error.toStdString().find("s.txt"), std::string::npos);
  auto fallback = quorvel::load_type8_image(path, given);
  ASSERT_TRUE(fallback.loaded.ok()) << fallback.loaded.error.toStdString();
  EXPECT_EQ(fallback.side, SideFileStatus::Missing);
  EXPECT_EQ(fallback.loaded.image.width(), 8);

  // The side file wins over the fallback.
  testsupport::write_file(txt, std::string("1\r\n4\r\n2\r\n"));
  // The same four bytes now load as 4 x 2, although the fallback still says 8 x 8.
  auto side = quorvel::load_type8_image(path, given);
  ASSERT_TRUE(side.loaded.ok());
  EXPECT_EQ(side.info, (Type8SideInfo{1, 4, 2}));
  EXPECT_EQ(side.loaded.image.size(), QSize(4, 2));

  // The three texts have a width that is no number, an unknown kind and a zero width. The fallback
  // would decode this .bin, yet the load must fail: it stands in for a missing side file, not for
  // a bad one.
  for (const char* bad : {"1\r\nfour\r\n2\r\n", "2\r\n8\r\n8\r\n", "1\r\n0\r\n8\r\n"}) {
    testsupport::write_file(txt, std::string(bad));
    auto r = quorvel::load_type8_image(path, given);
    EXPECT_FALSE(r.loaded.ok()) << bad;
    EXPECT_NE(r.loaded.error.toStdString().find("s.txt"), std::string::npos) << r.loaded.error.toStdString();
  }
}

// A failed write keeps the old pair of files consistent: no new side file.
TEST(Type8Dispatch, FailedWriteLeavesTheSideFileAlone) {
  TempDir dir;
  // Sixteen pixels serve as 4 x 4 and, further down, as 8 x 2.
  const std::vector<uint8_t> px(16, 0);
  EXPECT_FALSE(quorvel::save_type8_image(QString::fromStdString(dir.file("no/x.bin")), kSaveType8Group4, grey_image(px, 4, 4)).ok);
  EXPECT_FALSE(std::filesystem::exists(dir.file("no/x.txt")));

  // An existing side file whose image cannot be replaced (a folder stands
  // under its name, which no one can write over) keeps its old contents.
  const QString bin = QString::fromStdString(dir.file("locked.bin"));
  ASSERT_TRUE(quorvel::save_type8_image(bin, kSaveType8Uncompressed, grey_image(px, 4, 4)).ok);
  // The image makes way for a folder of the same name, while locked.txt from the first save stays.
  std::filesystem::remove(dir.file("locked.bin"));
  std::filesystem::create_directory(dir.file("locked.bin"));
  // A file inside keeps the folder from being deleted or replaced as an empty one.
  testsupport::write_file(dir.file("locked.bin/inside"), std::string("x"));
  EXPECT_FALSE(quorvel::save_type8_image(bin, kSaveType8Group4, grey_image(px, 8, 2)).ok);
  // The refused save would have written 1, 8 and 2, so the old 0, 4 and 4 show that the side file
  // was not touched before the image was written.
  EXPECT_EQ(testsupport::read_file(dir.file("locked.txt")), testsupport::bytes_of("0\r\n4\r\n4\r\n"));
  // A name whose side file would be the image itself is refused.
  EXPECT_FALSE(quorvel::save_type8_image(QString::fromStdString(dir.file("x.txt")), kSaveType8Group4, grey_image(px, 4, 4)).ok);
}

}  // namespace
