// Allocation failure inside the library never leaves it as an exception:
// with every large allocation of this process failing, the C-style
// functions return the "too large" result (or another failure) and a message.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "support/test_support.h"

namespace {
bool g_fail_large = false;
constexpr size_t kLarge = 64 * 1024;
}  // namespace

// Every operator new of the process (array and nothrow forms included, which
// the standard library routes here) fails for large blocks while the flag is set.
void* operator new(size_t size) {
  if (g_fail_large && size >= kLarge) throw std::bad_alloc();
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return operator new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using testsupport::TempDir;

std::vector<uint8_t> grey_planar(int w, int h) {
  std::vector<uint8_t> planar(3 * static_cast<size_t>(w) * h);
  for (size_t i = 0; i < planar.size(); ++i) planar[i] = static_cast<uint8_t>((i * 7) % 251);
  return planar;
}

TEST(OutOfMemory, NoExceptionLeavesTheLibrary) {
  TempDir dir;
  const int w = 300, h = 300;  // every image buffer is above the failing size
  const std::vector<uint8_t> planar = grey_planar(w, h);
  const char* names[] = {"a.wsq", "a.jp2", "a.jpc", "a.pgm", "a.ppm", "a.pbm", "a.rgb", "a.tga"};
  const int32_t kinds[] = {kSaveWsq, kSaveJp2, kSaveJpc, kSavePgm, kSavePpm, kSavePbm, kSaveRgb, kSaveTga};
  for (size_t i = 0; i < std::size(names); ++i) {
    const std::string path = dir.file(names[i]);
    ASSERT_EQ(save_image_file(path.c_str(), kinds[i], w, h, planar.data()), 1) << names[i];
    g_fail_large = true;
    int32_t lw = -1, lh = -1;
    unsigned char* px = reinterpret_cast<unsigned char*>(1);
    const int32_t loaded = load_image_file(path.c_str(), &lw, &lh, &px);
    const std::string load_error = imaging_last_error();
    const int32_t saved = save_image_file(dir.file(std::string("b_") + names[i]).c_str(), kinds[i], w, h, planar.data());
    const std::string save_error = imaging_last_error();
    g_fail_large = false;
    EXPECT_LT(loaded, 0) << names[i];
    EXPECT_EQ(px, nullptr) << names[i];
    EXPECT_EQ(lw, 0) << names[i];
    EXPECT_FALSE(load_error.empty()) << names[i];
    EXPECT_LT(saved, 1) << names[i];
    EXPECT_FALSE(save_error.empty()) << names[i];
    // Once memory is back the same file loads.
    ASSERT_EQ(load_image_file(path.c_str(), &lw, &lh, &px), 1) << names[i];
    EXPECT_EQ(lw, w);
  }
}

TEST(OutOfMemory, BufferFunctionsReturnFailure) {
  const int w = 300, h = 300;
  std::vector<uint8_t> grey(static_cast<size_t>(w) * h);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i * 13) % 241);
  unsigned char* stream = nullptr;
  int32_t length = 0;
  ASSERT_EQ(wsq_encode_buffer(grey.data(), w, h, 0.75, 500, nullptr, &stream, &length), 1);
  g_fail_large = true;
  unsigned char* pixels = nullptr;
  char* comment = nullptr;
  int32_t dw = 0, dh = 0, ppi = 0;
  const int32_t decoded = wsq_decode_buffer(stream, length, &pixels, &dw, &dh, &ppi, &comment);
  unsigned char* again = nullptr;
  int32_t again_length = 0;
  const int32_t encoded = wsq_encode_buffer(grey.data(), w, h, 0.75, 500, nullptr, &again, &again_length);
  g_fail_large = false;
  EXPECT_LT(decoded, 0);
  EXPECT_EQ(pixels, nullptr);
  EXPECT_LT(encoded, 0);
  EXPECT_EQ(again, nullptr);
  free_image_buffer(stream);
}

}  // namespace
