// WSQ through the library interface: files, settings, memory buffers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "imaging/imaging.h"
#include "imaging/wsq/wsq.h"
#include "wsq_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<uint8_t> planar_of(const wsqtest::Grey& g) {
  std::vector<uint8_t> p;
  for (int plane = 0; plane < 3; ++plane) p.insert(p.end(), g.pixels.begin(), g.pixels.end());
  return p;
}

Bytes encoded(const wsqtest::Grey& g, int ppi, const char* comment) {
  Bytes out;
  EXPECT_EQ(wsq::wsq_encode_1(out, 0.75f, g.pixels.data(), g.width, g.height, 8, ppi, comment), 0);
  return out;
}

// Drops every COM segment before the first block.
Bytes without_comments(const Bytes& s) {
  Bytes out(s.begin(), s.begin() + 2);
  size_t pos = 2;
  for (;;) {
    const uint16_t m = static_cast<uint16_t>(s[pos] << 8 | s[pos + 1]);
    const size_t len = static_cast<size_t>(s[pos + 2] << 8 | s[pos + 3]);
    if (m == 0xFFA3) break;
    if (m != 0xFFA8) out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(pos), s.begin() + static_cast<std::ptrdiff_t>(pos + 2 + len));
    pos += 2 + len;
  }
  out.insert(out.end(), s.begin() + static_cast<std::ptrdiff_t>(pos), s.end());
  return out;
}

TEST(WsqLibrary, LoadSetsSlotPpiCommentAndNumbers) {
  testsupport::TempDir dir;
  const auto g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  const std::string two = dir.file("two.WsQ"), none = dir.file("none.wsq");
  testsupport::write_file(two, encoded(g, 750, "second text"));
  testsupport::write_file(none, without_comments(encoded(g, 750, nullptr)));

  set_wsq_comment("before");
  set_wsq_ppi(123);
  int32_t w = 0, h = 0;
  unsigned char* px = nullptr;
  ASSERT_EQ(load_image_file(two.c_str(), &w, &h, &px), 1);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 150);
  const size_t n = static_cast<size_t>(w) * h;
  EXPECT_EQ(std::memcmp(px, px + n, n), 0);
  EXPECT_EQ(std::memcmp(px, px + 2 * n, n), 0);
  EXPECT_GT(wsqtest::psnr(g.pixels, Bytes(px, px + n)), 30.0);
  EXPECT_STREQ(get_wsq_comment(), "second text");  // the last of the two segments
  EXPECT_EQ(get_wsq_ppi(), 750);
  EXPECT_EQ(get_wsq_implementation_number(), wsq_software_implementation_number());
  EXPECT_EQ(get_wsq_encoder_number(), 2);

  // No comment segment: the comment stays, the ppi becomes -1.
  ASSERT_EQ(load_image_file(none.c_str(), &w, &h, &px), 1);
  EXPECT_STREQ(get_wsq_comment(), "second text");
  EXPECT_EQ(get_wsq_ppi(), -1);

  // A failed decode clears the frame numbers and keeps the slot's caller safe.
  testsupport::write_file(dir.file("bad.wsq"), Bytes{0xFF, 0xA0, 0xFF, 0xA2, 0x00});
  testing::internal::CaptureStderr();
  EXPECT_LT(load_image_file(dir.file("bad.wsq").c_str(), &w, &h, &px), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(get_wsq_implementation_number(), 0);
}

TEST(WsqLibrary, SaveAveragesPlanesAndUsesTheSettings) {
  testsupport::TempDir dir;
  struct Case {
    uint8_t r, g, b, grey;
  } cases[] = {{255, 255, 254, 254}, {1, 1, 0, 0}, {10, 20, 31, 20}};
  for (const auto& c : cases) {
    const int w = 90, h = 80;
    std::vector<uint8_t> planar(3 * w * h);
    std::fill(planar.begin(), planar.begin() + w * h, c.r);
    std::fill(planar.begin() + w * h, planar.begin() + 2 * w * h, c.g);
    std::fill(planar.begin() + 2 * w * h, planar.end(), c.b);
    set_wsq_comment(nullptr);
    set_wsq_ppi(600);
    const std::string path = dir.file("flat");
    ASSERT_EQ(save_image_file(path.c_str(), kSaveWsq, w, h, planar.data()), 1);
    ASSERT_STREQ(get_wsq_comment(), "");  // an absent comment becomes the empty text
    int32_t lw = 0, lh = 0;
    unsigned char* px = nullptr;
    ASSERT_EQ(load_image_file((path + ".wsq").c_str(), &lw, &lh, &px), 1);
    for (int i = 0; i < 3 * w * h; ++i) ASSERT_EQ(px[i], c.grey) << int(c.r) << " " << int(c.g) << " " << int(c.b);
    EXPECT_EQ(get_wsq_ppi(), 600);
    EXPECT_STREQ(get_wsq_comment(), "");
  }
  // Settings drive the encoder: a comment and a lower bit rate.
  const auto g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  const auto planar = planar_of(g);
  set_wsq_comment("desk 4");
  set_wsq_bitrate(0.75);
  ASSERT_EQ(save_image_file(dir.file("a.wsq").c_str(), kSaveWsq, g.width, g.height, planar.data()), 1);
  set_wsq_bitrate(0.3);
  ASSERT_EQ(save_image_file(dir.file("b.wsq").c_str(), kSaveWsq, g.width, g.height, planar.data()), 1);
  EXPECT_LT(testsupport::read_file(dir.file("b.wsq")).size(), testsupport::read_file(dir.file("a.wsq")).size());
  set_wsq_comment(nullptr);
  int32_t lw, lh;
  unsigned char* px;
  ASSERT_EQ(load_image_file(dir.file("a.wsq").c_str(), &lw, &lh, &px), 1);
  EXPECT_STREQ(get_wsq_comment(), "desk 4");
  set_wsq_bitrate(0.75);
  // An image the encoder refuses writes nothing, and the reason is in words.
  std::vector<uint8_t> wide(3 * 40000, 9);
  testing::internal::CaptureStderr();
  const int32_t r = save_image_file(dir.file("wide.wsq").c_str(), kSaveWsq, 40000, 1, wide.data());
  testing::internal::GetCapturedStderr();
  EXPECT_LT(r, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("wide.wsq")));
  EXPECT_EQ(imaging_last_error(), "cannot save " + dir.file("wide.wsq") + " as WSQ: WSQ holds images of at most 32767 pixels a side");
}

// The contract for a caller that follows it: before the first success a
// variable's content is never freed, later the buffer handed out before is.
TEST(WsqLibrary, BufferFunctionsHandOverAndFreeTheirBuffers) {
  const auto g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  unsigned char not_heap[4];
  char not_heap_text[4] = "abc";
  unsigned char* stream = not_heap;
  int32_t length = -1;
  const std::vector<uint8_t> wide(40000, 9);
  testing::internal::CaptureStderr();
  EXPECT_LT(wsq_encode_buffer(wide.data(), 40000, 1, 0.75, 500, nullptr, &stream, &length), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(imaging_last_error(), "cannot encode the image as WSQ: WSQ holds images of at most 32767 pixels a side");
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(length, 0);
  stream = not_heap;  // still before the first success: must not be freed
  ASSERT_EQ(wsq_encode_buffer(g.pixels.data(), g.width, g.height, 0.75, 640, "hello", &stream, &length), 1);
  ASSERT_NE(stream, not_heap);
  ASSERT_GT(length, 100);
  const Bytes first(stream, stream + length);
  // Second call frees the first buffer (LSan reports it otherwise).
  ASSERT_EQ(wsq_encode_buffer(g.pixels.data(), g.width, g.height, 0.75, 640, "hello", &stream, &length), 1);
  EXPECT_EQ(Bytes(stream, stream + length), first);

  unsigned char* px = not_heap;
  char* comment = not_heap_text;
  int32_t w = 0, h = 0, ppi = 0;
  const int before = get_wsq_ppi();
  ASSERT_EQ(wsq_decode_buffer(stream, length, &px, &w, &h, &ppi, &comment), 1);
  EXPECT_EQ(w, g.width);
  EXPECT_EQ(h, g.height);
  EXPECT_EQ(ppi, 640);
  EXPECT_STREQ(comment, "hello");
  EXPECT_EQ(get_wsq_ppi(), before);  // the library's own settings stay
  EXPECT_EQ(get_wsq_implementation_number(), wsq_software_implementation_number());
  EXPECT_GT(wsqtest::psnr(g.pixels, Bytes(px, px + w * h)), 30.0);
  // Second decode frees both earlier buffers.
  ASSERT_EQ(wsq_decode_buffer(stream, length, &px, &w, &h, &ppi, &comment), 1);
  EXPECT_STREQ(comment, "hello");
  // A stream without comments leaves the comment variable alone.
  const Bytes bare = without_comments(Bytes(stream, stream + length));
  ASSERT_EQ(wsq_decode_buffer(bare.data(), static_cast<int32_t>(bare.size()), &px, &w, &h, &ppi, &comment), 1);
  EXPECT_STREQ(comment, "hello");
  EXPECT_EQ(ppi, -1);
  // Failure: pixels none, sizes 0, ppi -1.
  testing::internal::CaptureStderr();
  EXPECT_EQ(wsq_decode_buffer(stream, 10, &px, &w, &h, &ppi, &comment), -40);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(ppi, -1);
  EXPECT_EQ(get_wsq_implementation_number(), 0);
  free_image_buffer(comment);
  free_image_buffer(stream);
}

// Only a buffer this library handed out through the same function on the
// same thread is ever freed: after successes anywhere, a stack array, a
// buffer the caller allocated, or one handed out by the other function or on
// another thread stays the caller's (a wrong free() aborts under ASan).
// Concurrent callers share no state (the TSan build runs this too).
TEST(WsqLibrary, BufferFunctionsFreeOnlyWhatTheyHandedOut) {
  const auto g = wsqtest::load_pgm(testsupport::data_path("fp_small.pgm"));
  unsigned char not_heap[4] = {1, 2, 3, 4};
  char not_heap_text[4] = "abc";
  unsigned char* stream = nullptr;
  int32_t length = 0;
  ASSERT_EQ(wsq_encode_buffer(g.pixels.data(), g.width, g.height, 0.75, 500, "x", &stream, &length), 1);
  const Bytes encoded(stream, stream + length);

  // After a success, a variable holding something else is left alone.
  unsigned char* other = not_heap;
  int32_t other_length = 0;
  ASSERT_EQ(wsq_encode_buffer(g.pixels.data(), g.width, g.height, 0.75, 500, "x", &other, &other_length), 1);
  EXPECT_EQ(not_heap[0], 1);
  auto* mine = static_cast<unsigned char*>(std::malloc(16));
  std::memset(mine, 7, 16);
  unsigned char* held = mine;
  ASSERT_EQ(wsq_encode_buffer(g.pixels.data(), g.width, g.height, 0.75, 500, "x", &held, &other_length), 1);
  EXPECT_EQ(mine[15], 7);  // still the caller's, still alive
  free_image_buffer(held);
  std::free(mine);

  // The encoder's stream in the decoder's variables: not the decoder's to free.
  unsigned char* px = stream;
  char* comment = not_heap_text;
  int32_t w = 0, h = 0, ppi = 0;
  ASSERT_EQ(wsq_decode_buffer(encoded.data(), length, &px, &w, &h, &ppi, &comment), 1);
  EXPECT_EQ(Bytes(stream, stream + length), encoded);
  EXPECT_STREQ(not_heap_text, "abc");
  free_image_buffer(px);
  // A released buffer no longer counts as handed out, even if the variable
  // still names it (its address may be reused by anyone).
  auto* reused = static_cast<unsigned char*>(std::malloc(64));
  px = reused;
  ASSERT_EQ(wsq_decode_buffer(encoded.data(), length, &px, &w, &h, &ppi, &comment), 1);
  reused[63] = 1;
  std::free(reused);

  // On another thread the same variable contents are not that thread's.
  std::thread([&] {
    unsigned char* theirs = stream;
    int32_t n = 0;
    EXPECT_EQ(wsq_encode_buffer(g.pixels.data(), g.width, g.height, 0.75, 500, "x", &theirs, &n), 1);
    free_image_buffer(theirs);
  }).join();
  EXPECT_EQ(Bytes(stream, stream + length), encoded);

  // Two threads calling both functions at once, each with its own variables.
  const auto worker = [&] {
    unsigned char* s = nullptr;
    unsigned char* p = nullptr;
    char* c = nullptr;
    int32_t n = 0, ww = 0, hh = 0, pp = 0;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(wsq_encode_buffer(g.pixels.data(), g.width, g.height, 0.75, 500, "t", &s, &n), 1);
      EXPECT_EQ(wsq_decode_buffer(s, n, &p, &ww, &hh, &pp, &c), 1);
      EXPECT_EQ(ww, g.width);
      // What a decode found is the calling thread's own (a shared record raced).
      EXPECT_EQ(get_wsq_implementation_number(), wsq_software_implementation_number());
    }
    free_image_buffer(s);
    free_image_buffer(p);
    free_image_buffer(c);
  };
  std::thread a(worker), b(worker);
  a.join();
  b.join();

  free_image_buffer(stream);
  free_image_buffer(other);
  free_image_buffer(px);
  free_image_buffer(comment);
}

}  // namespace

