// The legacy branch of load_image_file and save kinds 6 (SGI) and 7 (TGA).
#include <gtest/gtest.h>

#include <filesystem>

#include "imaging/imaging.h"
#include "imaging/raster/raster.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

// Writes small generated pictures with save_image_file, checks the files on disk and reads them
// back with load_image_file; the failure tests pin down return codes, error state and output
// pointers. Each test works in its own TempDir. planar_ramp supplies the pixels as 3 * w * h bytes
// of i * 7 + i / 5 modulo 256. For a 5 x 3 picture all 45 values differ (i = 36 gives 259, stored
// as 3), so a swapped row or channel breaks the comparison.
std::vector<uint8_t> planar_ramp(int32_t w, int32_t h) {
  std::vector<uint8_t> p(3 * static_cast<size_t>(w) * h);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 7 + i / 5);
  return p;
}

TEST(LegacyLibrary, SaveKindsSixAndSevenRoundTrip) {
  TempDir dir;
  struct Case {
    int32_t kind;
    const char* name;
    // The name found on disk: b.TGA counts as a TGA name despite its capitals, while a.png keeps
    // its ending and gains .rgb.
    const char* written;
    // Header plus raw samples, 512 + 45 = 557 bytes for SGI and 18 + 45 = 63 for TGA, so padding
    // or a trailer would show.
    size_t size;
  } cases[] = {
      {kSaveRgb, "a.rgb", "a.rgb", 512 + 3 * 5 * 3},
      {kSaveRgb, "a.png", "a.png.rgb", 512 + 3 * 5 * 3},
      {kSaveTga, "b.TGA", "b.TGA", 18 + 3 * 5 * 3},
      {kSaveTga, "b", "b.tga", 18 + 3 * 5 * 3},
  };
  const auto src = planar_ramp(5, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(save_image_file(dir.file(c.name).c_str(), c.kind, 5, 3, src.data()), 1) << imaging_last_error();
    ASSERT_TRUE(std::filesystem::exists(dir.file(c.written)));
    EXPECT_EQ(std::filesystem::file_size(dir.file(c.written)), c.size);
    int32_t w = 0, h = 0;
    unsigned char* px = nullptr;
    ASSERT_EQ(load_image_file(dir.file(c.written).c_str(), &w, &h, &px), 1) << imaging_last_error();
    EXPECT_EQ(w, 5);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(std::vector<uint8_t>(px, px + src.size()), src);
  }
}

TEST(LegacyLibrary, FailedWritesAreNegative) {
  TempDir dir;
  const auto src = planar_ramp(2, 2);
  struct Case {
    std::string path;
    int32_t kind, w, h;
    int32_t result;
  } cases[] = {
      {dir.file("missing/a.rgb"), kSaveRgb, 2, 2, -2},
      {dir.file("missing/a.tga"), kSaveTga, 2, 2, -2},
      {dir.file("empty.tga"), kSaveTga, 0, 0, kSaveWriterFailed},
      {dir.file("wide.tga"), kSaveTga, 70000, 1, kSaveWriterFailed},
      {dir.file("wide.rgb"), kSaveRgb, 70000, 1, kSaveWriterFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Sized to the declared picture, 210000 bytes at 70000 x 1, so the refusal comes from the
    // width and not from missing pixels.
    std::vector<uint8_t> pixels(3 * static_cast<size_t>(c.w) * c.h);
    EXPECT_EQ(save_image_file(c.path.c_str(), c.kind, c.w, c.h, pixels.data()), c.result);
    EXPECT_NE(raster_last_error(), 0);
    EXPECT_FALSE(imaging_last_error().empty());
    EXPECT_FALSE(std::filesystem::exists(c.path));
  }
}

TEST(LegacyLibrary, LoadsWithoutAReaderFailAndKeepTheSlot) {
  TempDir dir;
  const auto src = planar_ramp(4, 2);
  ASSERT_EQ(save_image_file(dir.file("keep.tga").c_str(), kSaveTga, 4, 2, src.data()), 1);
  int32_t w = 0, h = 0;
  unsigned char* kept = nullptr;
  ASSERT_EQ(load_image_file(dir.file("keep.tga").c_str(), &w, &h, &kept), 1);

  for (const char* name : {"x.PNG", "x.JPG", "x.BMP", "x.TIF", "x.xyz", "x.", "bad.tga", "bad.pcx", "bad.rgb",
                           "bad.iff", "missing.tga"}) {
    SCOPED_TRACE(name);
    if (std::string(name) != "missing.tga") testsupport::write_file(dir.file(name), std::string("not a picture"));
    int32_t fw = 7, fh = 7;
    // Starts as a non-null address, so the nullptr check below passes only if the failing load
    // clears the pointer itself.
    unsigned char* px = reinterpret_cast<unsigned char*>(&fw);
    EXPECT_LT(load_image_file(dir.file(name).c_str(), &fw, &fh, &px), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_FALSE(imaging_last_error().empty());
  }
  EXPECT_EQ(std::vector<uint8_t>(kept, kept + src.size()), src);
}

// A header promising 2^29 pixels is refused without trying.
TEST(LegacyLibrary, HugeDeclaredSizesAreRefused) {
  TempDir dir;
  // A full-size offset table follows the 512-byte header: 8192 rows x 4 channels at 8 bytes each,
  // 262144 bytes. The file is therefore not too short for its table.
  std::vector<uint8_t> sgi(512 + 8 * 0x2000 * 4, 0);
  sgi[0] = 0x01;
  sgi[1] = 0xDA;
  sgi[2] = 1;  // run-length: every row may share one offset
  sgi[3] = 1;
  sgi[5] = 3;
  // Width 65535; with the height of 8192 set next, that makes 536862720 pixels.
  sgi[6] = sgi[7] = 0xFF;
  sgi[8] = 0x20;
  sgi[11] = 4;
  testsupport::write_file(dir.file("huge.rgb"), sgi);
  int32_t w = 0, h = 0;
  unsigned char* px = nullptr;
  EXPECT_EQ(load_image_file(dir.file("huge.rgb").c_str(), &w, &h, &px), kLoadTooLarge);
  EXPECT_EQ(raster_last_error(), kRasterNoMemory);
}

}  // namespace
