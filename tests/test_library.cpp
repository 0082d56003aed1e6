// The library interface: extension key, save kinds, output slots, settings.
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/imaging.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

// Pairs a path with the key expected for it. For "scan.jpeg" the text after the dot is "jpeg",
// which is cut to "jpe" and upper-cased to "JPE".
struct KeyCase {
  const char* path;
  const char* key;
};
// At most three characters after the last '.', letters a-z upper-cased only.
constexpr KeyCase kKeyCases[] = {
    {"scan.jpeg", "JPE"}, {"scan.TIFF", "TIF"}, {"scan.WsQ", "WSQ"}, {"scan.wsq2", "WSQ"},
    {"a.b", "B"},         {"dir/x.tar.gz", "GZ"}, {"scan.", ""},     {"n.\xc3\xa9x", "\xc3\xa9X"},
    {"img.p9m", "P9M"},
};

TEST(ExtensionKey, Table) {
  for (const auto& c : kKeyCases) EXPECT_EQ(extension_key(c.path), c.key) << c.path;
  // Starts true so that the first call has to write false, and the second then has to write true.
  // The flag is needed because the key is empty both without a dot and with a dot at the end.
  bool dot = true;
  EXPECT_EQ(extension_key("noextension", &dot), "");
  EXPECT_FALSE(dot);
  EXPECT_EQ(extension_key("scan.", &dot), "");
  EXPECT_TRUE(dot);
}

TEST(SaveKinds, NamesAndExtensions) {
  // Ordered by kind number, with kind k at index k - 1, so the order must match the kind values.
  const char* names[] = {"WSQ", "BMP", "TIF", "PNG", "JPG", "RGB", "TGA", "JP2", "JPC", "PBM", "PGM", "PPM"};
  for (int k = 1; k <= 12; ++k) {
    ASSERT_STREQ(save_kind_name(k), names[k - 1]);
    std::string ext = std::string(".") + names[k - 1];
    // tolower is undefined for negative values, hence the detour through unsigned char.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(save_kind_extension(k), ext);
  }
  // 0 and 13 lie just outside the range 1 to 12 and give a null name, not an empty one.
  EXPECT_EQ(save_kind_name(0), nullptr);
  EXPECT_EQ(save_kind_name(13), nullptr);
}

// Builds three planes of w * h bytes, one after the other, with equal values at equal positions. 3
// x 2 with base 10 gives 18 bytes, each plane holding 10 to 15. The equal planes let a grey PGM
// load back as the same data.
std::vector<uint8_t> grey_planar(int w, int h, uint8_t base) {
  std::vector<uint8_t> p(3 * static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.size() / 3; ++i) p[i] = p[i + p.size() / 3] = p[i + 2 * p.size() / 3] = static_cast<uint8_t>(base + i);
  return p;
}

// The appended extension follows the key, not the literal suffix.
TEST(SaveImageFile, AppendsExtensionWhenKeyDiffers) {
  TempDir dir;
  auto px = grey_planar(3, 2, 10);
  // "shot.pgmx" has the key PGM, which matches the kind, so its name stays as it is. "shot.png"
  // has the key PNG and gains ".pgm".
  struct Case {
    const char* name;
    int kind;
    const char* written;
  } cases[] = {
      {"plain", kSavePgm, "plain.pgm"},
      {"shot.png", kSavePgm, "shot.png.pgm"},
      {"shot.pgmx", kSavePgm, "shot.pgmx"},
      {"upper.PPM", kSavePpm, "upper.PPM"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(save_image_file(dir.file(c.name).c_str(), c.kind, 3, 2, px.data()), 1) << c.name;
    EXPECT_TRUE(std::filesystem::exists(dir.file(c.written))) << c.written;
  }
}

TEST(SaveImageFile, ToolkitKindsWriteNothingAndUnknownKindsReturnZero) {
  TempDir dir;
  auto px = grey_planar(2, 2, 0);
  // Kinds 2 to 5 (BMP, TIF, PNG, JPG) return 1 without creating a file, so a result of 1 does not
  // prove that one exists.
  for (int kind = 2; kind <= 5; ++kind) EXPECT_EQ(save_image_file(dir.file("x").c_str(), kind, 2, 2, px.data()), 1);
  EXPECT_EQ(save_image_file(dir.file("x").c_str(), 0, 2, 2, px.data()), 0);
  EXPECT_EQ(save_image_file(dir.file("x").c_str(), 13, 2, 2, px.data()), 0);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(LoadImageFile, UnhandledKeysFailWithNegativeResults) {
  TempDir dir;
  for (const char* name : {"noext", "scan.PNG", "scan.JPG", "scan.BMP", "scan.xyz"}) {
    // The content is a complete 1 x 1 PGM, so the failure comes from the key and not from bad
    // data.
    testsupport::write_file(dir.file(name), std::string("P5\n1 1\n255\n\x10"));
    // The values start non-zero, and the pointer non-null, so that the checks below show the
    // failing call resets them.
    int32_t w = 7, h = 7;
    unsigned char* px = reinterpret_cast<unsigned char*>(1);
    testing::internal::CaptureStderr();
    EXPECT_LT(load_image_file(dir.file(name).c_str(), &w, &h, &px), 0) << name;
    // Ends the capture before the next round, since gtest allows only one stderr capture at a
    // time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(w, 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_FALSE(imaging_last_error().empty());
  }
}

TEST(LoadImageFile, MissingFileReturnsHelperCode) {
  TempDir dir;
  int32_t w, h;
  unsigned char* px;
  testing::internal::CaptureStderr();
  EXPECT_EQ(load_image_file(dir.file("gone.pgm").c_str(), &w, &h, &px), -2);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be opened"), std::string::npos);
}

// One slot per format: loading a PPM leaves the PGM's pixels in place; a second
// PGM load replaces the first.
TEST(LoadImageFile, OutputSlotsArePerFormat) {
  TempDir dir;
  auto a = grey_planar(4, 3, 1), b = grey_planar(2, 2, 100);
  ASSERT_EQ(save_image_file(dir.file("a.pgm").c_str(), kSavePgm, 4, 3, a.data()), 1);
  ASSERT_EQ(save_image_file(dir.file("b.ppm").c_str(), kSavePpm, 2, 2, b.data()), 1);
  int32_t w, h, w2, h2;
  unsigned char *pgm, *ppm;
  ASSERT_EQ(load_image_file(dir.file("a.pgm").c_str(), &w, &h, &pgm), 1);
  ASSERT_EQ(load_image_file(dir.file("b.ppm").c_str(), &w2, &h2, &ppm), 1);
  // Compared only after both loads, because the second load is what could overwrite the first
  // one's pixels.
  EXPECT_EQ(std::vector<uint8_t>(pgm, pgm + 3 * w * h), a);
  EXPECT_EQ(std::vector<uint8_t>(ppm, ppm + 3 * w2 * h2), b);
}

TEST(Settings, StartValuesAndSetters) {
  // These checks hold only if nothing earlier in the process has changed the settings.
  EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 0.75);
  EXPECT_EQ(get_wsq_ppi(), 500);
  EXPECT_EQ(get_wsq_comment(), nullptr);
  EXPECT_EQ(get_wsq_implementation_number(), 0);
  set_wsq_bitrate(2.25);
  set_wsq_ppi(1000);
  set_wsq_comment("hello");
  EXPECT_DOUBLE_EQ(get_wsq_bitrate(), 2.25);
  EXPECT_EQ(get_wsq_ppi(), 1000);
  EXPECT_STREQ(get_wsq_comment(), "hello");
  set_wsq_comment(nullptr);
  EXPECT_EQ(get_wsq_comment(), nullptr);
  // The settings outlive the test, so the start values are put back; the comment is already
  // cleared above.
  set_wsq_bitrate(0.75);
  set_wsq_ppi(500);
}

}  // namespace
