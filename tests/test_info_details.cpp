// `quorvel-convert info --json/--all`: what a file says about itself.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "support/test_support.h"

using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

std::string convert(const std::string& args) { return shell_quote(QUORVEL_CONVERT_BIN) + " " + args; }

QJsonObject info_json(const std::string& path) {
  const auto r = run_command(convert("info --json " + shell_quote(path)));
  EXPECT_EQ(r.status, 0) << r.err;
  return QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
}

std::vector<uint8_t> comment_segment(const std::string& text) {
  const size_t n = text.size() + 2;
  std::vector<uint8_t> s(2 + n);
  s[0] = 0xFF;
  s[1] = 0xA8;
  s[2] = uint8_t(n >> 8);
  s[3] = uint8_t(n & 0xFF);
  std::copy(text.begin(), text.end(), s.begin() + 4);
  return s;
}

// fp_small.pgm is 160 x 150; the encoder writes frame encoder number 2 and
// this build's software implementation number (1 by default); subbands 60-63
// are never coded, so their bin widths are 0.
TEST(InfoDetails, WsqJsonHoldsHeaderValues) {
  TempDir dir;
  const std::string wsq = dir.file("scan.wsq");
  ASSERT_EQ(run_command(convert("convert " + shell_quote(testsupport::data_path("fp_small.pgm")) + " " +
                                shell_quote(wsq) + " --ppi 1000 --comment \"desk 4, 50% gain\"")).status, 0);
  const QJsonObject d = info_json(wsq);
  EXPECT_EQ(d["format"].toString(), "WSQ");
  EXPECT_EQ(d["width"].toInt(), 160);
  EXPECT_EQ(d["height"].toInt(), 150);
  EXPECT_EQ(d["ppi"].toInt(), 1000);
  EXPECT_EQ(d["file_size"].toInteger(), qint64(testsupport::read_file(wsq).size()));
  const QJsonArray comments = d["comments"].toArray();
  ASSERT_EQ(comments.size(), 2);
  EXPECT_TRUE(comments[0].toString().startsWith("NIST_COM"));
  EXPECT_EQ(comments[1].toString(), "desk 4, 50% gain");
  bool ppi_entry = false;
  for (const QJsonValue& v : d["nistcom"].toArray())
    if (v["name"].toString() == "PPI") ppi_entry = v["value"].toString() == "1000";
  EXPECT_TRUE(ppi_entry);
  EXPECT_EQ(d["frame"]["encoder"].toInt(), 2);
  EXPECT_EQ(d["frame"]["software"].toInt(), 1);
  EXPECT_EQ(d["frame"]["black"].toInt(), 0);
  EXPECT_EQ(d["frame"]["white"].toInt(), 255);
  EXPECT_EQ(d["transform"]["lowpass_taps"].toInt(), 7);
  EXPECT_EQ(d["transform"]["highpass_taps"].toInt(), 9);
  const QJsonArray widths = d["quantization"]["bin_widths"].toArray();
  ASSERT_EQ(widths.size(), 64);
  for (int i = 0; i < 60; ++i) EXPECT_GT(widths[i].toDouble(), 0.0) << i;
  for (int i = 60; i < 64; ++i) EXPECT_EQ(widths[i].toDouble(), 0.0) << i;
  EXPECT_EQ(d["blocks"].toInt(), 3);
}

// Comment segments wherever the stream has them (after SOI, before EOI) are
// listed in stream order.
TEST(InfoDetails, EveryCommentSegmentInOrder) {
  TempDir dir;
  const std::string wsq = dir.file("scan.wsq");
  ASSERT_EQ(run_command(convert("convert " + shell_quote(testsupport::data_path("fp_small.pgm")) + " " +
                                shell_quote(wsq) + " --comment middle")).status, 0);
  std::vector<uint8_t> bytes = testsupport::read_file(wsq);
  const auto first = comment_segment("first"), last = comment_segment("last");
  bytes.insert(bytes.end() - 2, last.begin(), last.end());
  bytes.insert(bytes.begin() + 2, first.begin(), first.end());
  testsupport::write_file(wsq, bytes);
  const QJsonArray comments = info_json(wsq)["comments"].toArray();
  ASSERT_EQ(comments.size(), 4);
  EXPECT_EQ(comments[0].toString(), "first");
  EXPECT_TRUE(comments[1].toString().startsWith("NIST_COM"));
  EXPECT_EQ(comments[2].toString(), "middle");
  EXPECT_EQ(comments[3].toString(), "last");

  const auto all = run_command(convert("info --all " + shell_quote(wsq)));
  ASSERT_EQ(all.status, 0);
  for (const char* text : {"comment 1: first\n", "comment 3: middle\n", "comment 4: last\n", "  PPI = 500\n",
                           "frame software: 1\n", "Huffman tables: 0, 1\n", "blocks: 3\n"})
    EXPECT_NE(all.out.find(text), std::string::npos) << text << " in\n" << all.out;
}

// Sizes, depth and palette as ImageMagick wrote them: a grey PNG and an
// indexed one with four colours (3 x 2 each, side by side).
TEST(InfoDetails, PngHoldsItsSizeDepthAndPalette) {
  TempDir dir;
  const std::string grey = dir.file("grey.png"), indexed = dir.file("indexed.png");
  ASSERT_EQ(run_command("convert -size 37x23 gradient: -colorspace Gray -depth 8 " + shell_quote(grey)).status, 0);
  ASSERT_EQ(run_command("convert -size 3x2 xc:red xc:lime xc:blue xc:white +append PNG8:" +
                        shell_quote(indexed)).status, 0);
  QJsonObject d = info_json(grey);
  EXPECT_EQ(d["format"].toString(), "PNG");
  EXPECT_EQ(d["width"].toInt(), 37);
  EXPECT_EQ(d["height"].toInt(), 23);
  EXPECT_EQ(d["depth"].toInt(), 8);
  EXPECT_EQ(d["channels"].toInt(), 1);
  d = info_json(indexed);
  EXPECT_EQ(d["width"].toInt(), 12);
  EXPECT_EQ(d["height"].toInt(), 2);
  EXPECT_EQ(d["palette_size"].toInt(), 4);
}

// A damaged file gives an object with the file and the reason, and exit 1.
TEST(InfoDetails, DamagedWsqReportsAnError) {
  TempDir dir;
  const std::string wsq = dir.file("cut.wsq");
  testsupport::write_file(wsq, std::vector<uint8_t>{0xFF, 0xA0, 0xFF, 0xA8, 0x00});
  const auto r = run_command(convert("info --json " + shell_quote(wsq)));
  EXPECT_EQ(r.status, 1);
  const QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
  EXPECT_EQ(d["file"].toString().toStdString(), wsq);
  EXPECT_FALSE(d["error"].toString().isEmpty());
}

// Streams the decoder refuses are refused by `info` too, with the reason:
// no frame header (the 9 bytes a fuzzer found: SOI, a block, EOI), a block
// before the frame, and block headers whose length is not the 3 bytes they
// hold (too short to hold themselves, or running past the data).
TEST(InfoDetails, WsqWithoutFrameOrWithBadBlockHeaderFails) {
  TempDir dir;
  const std::string good = dir.file("good.wsq");
  ASSERT_EQ(run_command(convert("convert " + shell_quote(testsupport::data_path("fp_small.pgm")) + " " +
                                shell_quote(good))).status, 0);
  const std::vector<uint8_t> stream = testsupport::read_file(good);
  size_t sob = 0;
  for (size_t i = 0; i + 1 < stream.size() && !sob; ++i)
    if (stream[i] == 0xFF && stream[i + 1] == 0xA3) sob = i;
  ASSERT_NE(sob, 0u);
  ASSERT_EQ(stream[sob + 3], 3);
  const auto with_block_length = [&](uint16_t length) {
    std::vector<uint8_t> b = stream;
    b[sob + 2] = uint8_t(length >> 8);
    b[sob + 3] = uint8_t(length & 0xFF);
    return b;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
  } cases[] = {
      {"fuzz-found", {0xFF, 0xA0, 0xFF, 0xA3, 0x7A, 0x04, 0x00, 0xFF, 0xA1}, "a block before the frame header"},
      {"empty", {0xFF, 0xA0, 0xFF, 0xA1}, "no frame header"},
      {"short-block-header", with_block_length(2), "block header length"},
      {"long-block-header", with_block_length(0x7A04), "block header length"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.file(std::string(c.name) + ".wsq");
    testsupport::write_file(path, c.bytes);
    const auto json = run_command(convert("info --json " + shell_quote(path)));
    EXPECT_EQ(json.status, 1) << c.name << ": " << json.out;
    const QJsonObject d = QJsonDocument::fromJson(QByteArray::fromStdString(json.out)).object();
    EXPECT_TRUE(d["error"].toString().contains(c.reason)) << c.name << ": " << json.out;
    EXPECT_FALSE(d.contains("blocks")) << c.name;
    const auto all = run_command(convert("info --all " + shell_quote(path)));
    EXPECT_EQ(all.status, 1) << c.name << ": " << all.out;
    // The decoder refuses the same streams.
    const auto decode = run_command(convert("convert " + shell_quote(path) + " " + shell_quote(dir.file("out.pgm"))));
    EXPECT_NE(decode.status, 0) << c.name;
  }
  EXPECT_EQ(info_json(good)["blocks"].toInt(), 3);
}

}  // namespace
