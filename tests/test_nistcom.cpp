// NISTCOM comments: FET lists, their text forms, the encoder's comment
// segments and the ppi found in a stream.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "imaging/wsq/nistcom.h"
#include "wsq_bytes_util.h"

using namespace wsq;
using namespace wsqtest;

namespace {

// The count on the first line includes that line itself: nine entries, nine lines. No line feed
// follows the last entry.
const char kText545[] =
    "NIST_COM 9\nPIX_WIDTH 545\nPIX_HEIGHT 622\nPIX_DEPTH 8\nPPI 500\nLOSSY 1\n"
    "COLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000";

using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Copies the num used entries, so one comparison covers order, names and missing values. Spare
// capacity is left out.
Entries entries_of(const fet& f) {
  Entries e;
  for (int i = 0; i < f.num; ++i) e.emplace_back(f.names[i], f.values[i]);
  return e;
}

// The comment segments written by putc_nistcom_segments, as texts.
std::vector<std::string> segments(const Bytes& b) {
  std::vector<std::string> out;
  size_t i = 0;
  // The big-endian length counts its own two bytes but not the marker. For "hello" it is 7: the
  // text is the 5 bytes from i + 4, and the next segment starts 9 bytes on.
  while (i + 4 <= b.size()) {
    EXPECT_EQ(b[i], 0xFF);
    EXPECT_EQ(b[i + 1], 0xA8);
    const size_t len = static_cast<size_t>(b[i + 2] << 8 | b[i + 3]);
    out.emplace_back(b.begin() + static_cast<long>(i) + 4, b.begin() + static_cast<long>(i + 2 + len));
    i += 2 + len;
  }
  // The last segment must end exactly at the end of the buffer, with no stray bytes.
  EXPECT_EQ(i, b.size());
  return out;
}

// Only the comment and the ppi vary; size, depth, lossy flag and bitrate are those of kText545.
// The bytes are copied because the buffer ends with this function.
Bytes write_segments(const char* comment, int ppi = 500) {
  OutputBuffer out(4096);
  EXPECT_EQ(putc_nistcom_segments(comment, 545, 622, 8, ppi, 1, 0.75f, out), 0);
  return Bytes(out.data(), out.data() + out.size());
}

}  // namespace

TEST(FetList, GrowthAndOrder) {
  fet_ptr f;
  ASSERT_EQ(allocfet_ret(f, 6), 0);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(updatefet_ret("N" + std::to_string(i), "v", *f), 0);
  EXPECT_EQ(f->alloc, 6);
  // The list is full at 6, so the seventh entry adds room for 10 more, giving 16.
  ASSERT_EQ(updatefet_ret("N6", std::nullopt, *f), 0);
  EXPECT_EQ(f->alloc, 16);
  EXPECT_EQ(f->num, 7);

  // Allocating into a pointer that already holds a list starts a new one: 100 additions fit
  // exactly, so the seven old entries are gone.
  ASSERT_EQ(allocfet_ret(f, 100), 0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(updatefet_ret("N" + std::to_string(i), "v", *f), 0);
  EXPECT_EQ(f->alloc, 100);
  // Growth is again by 10, not by doubling: 100 becomes 110.
  ASSERT_EQ(updatefet_ret("extra", "v", *f), 0);
  EXPECT_EQ(f->alloc, 110);

  // An existing name keeps its place and takes the new value.
  ASSERT_EQ(updatefet_ret("N3", "new", *f), 0);
  EXPECT_EQ(f->num, 101);
  EXPECT_EQ(f->names[3], "N3");
  EXPECT_EQ(f->values[3], "new");

  fet_ptr empty;
  // Reallocating an empty pointer creates a list, here with no room, so the first addition grows
  // it to 10.
  ASSERT_EQ(reallocfet_ret(empty, 0), 0);
  ASSERT_EQ(updatefet_ret("A", "1", *empty), 0);
  EXPECT_EQ(empty->alloc, 10);
  ASSERT_EQ(updatefet_ret("B", "2", *empty), 0);
  ASSERT_EQ(reallocfet_ret(empty, 1), 0);  // drops B
  EXPECT_EQ(empty->alloc, 1);
  EXPECT_EQ(empty->num, 1);
  std::optional<std::string> v;
  EXPECT_EQ(lookupfet(v, "B", *empty), 0);
  // The cut left one slot, in use by A, so adding B grows the list from 1 to 11.
  ASSERT_EQ(updatefet_ret("B", "3", *empty), 0);
  EXPECT_EQ(empty->num, 2);
  EXPECT_EQ(empty->alloc, 11);
  free_fet(empty);
  EXPECT_FALSE(empty);
}

TEST(FetList, LookupAndExtract) {
  fet_ptr f;
  ASSERT_EQ(string2fet(f, "A 1\nB \nC x y"), 0);
  std::optional<std::string> v = "untouched";
  // lookupfet returns 0 for a missing name and leaves the output as it was.
  EXPECT_EQ(lookupfet(v, "Z", *f), 0);
  EXPECT_EQ(v, "untouched");
  EXPECT_EQ(lookupfet(v, "C", *f), 1);
  EXPECT_EQ(v, "x y");
  // B exists without a value: the result is 1 while the output becomes nullopt. Only the return
  // value tells whether a name is present.
  EXPECT_EQ(lookupfet(v, "B", *f), 1);
  EXPECT_EQ(v, std::nullopt);
  // Success is 0 here, unlike lookupfet, where 0 means not found.
  EXPECT_EQ(extractfet_ret(v, "A", *f), 0);
  EXPECT_EQ(v, "1");
  v = "untouched";
  const std::string err = stderr_of([&] { EXPECT_EQ(extractfet_ret(v, "PPI", *f), -2); });
  EXPECT_EQ(err, "ERROR : extractfet_ret : feature PPI not found\n");
  EXPECT_EQ(v, "untouched");
}

TEST(FetList, ParsingText) {
  const std::string long_name(600, 'n'), long_value(2000, 'v');
  struct Case {
    std::string text;
    Entries entries;
  };
  // In the second case the blanks between name and value are skipped, the blank at the end of "1 2
  // " is kept, and empty lines and indentation before the next name are dropped.
  const Case cases[] = {
      {"NIST_COM 2\nPPI 500", {{"NIST_COM", "2"}, {"PPI", "500"}}},
      {"A\t \t1 2 \n\n  \tB 2\n", {{"A", "1 2 "}, {"B", "2"}}},
      {"A 1\nB 2\nA 3", {{"A", "3"}, {"B", "2"}}},  // first place, second value
      {"PPI", {{"PPI", std::nullopt}}},
      {"PPI \nX 1", {{"PPI", std::nullopt}, {"X", "1"}}},
      {"NAME\nX 1", {{"NAME\nX", "1"}}},  // a line feed does not end a name
      {"", {}},
      {long_name + " " + long_value, {{long_name, long_value}}},
  };
  for (const Case& c : cases) {
    fet_ptr f;
    ASSERT_EQ(string2fet(f, c.text), 0) << c.text;
    // Parsing starts with room for 100 entries, whatever the text holds.
    EXPECT_EQ(f->alloc, 100);
    EXPECT_EQ(entries_of(*f), c.entries) << c.text;
  }
  // A blank is an error only at the very start of the text; before later names it is skipped, as
  // the table above shows. On failure the pointer stays empty.
  for (const char* bad : {" A 1", "\tA 1"}) {
    fet_ptr f;
    const std::string err = stderr_of([&] { EXPECT_EQ(string2fet(f, bad), -2); });
    EXPECT_EQ(err, "ERROR : string2fet : empty name string found\n");
    EXPECT_FALSE(f);
  }
}

TEST(FetList, TextForm) {
  fet_ptr f;
  ASSERT_EQ(allocfet_ret(f, 2), 0);
  // Starts non-empty to show that the text is replaced, not appended to.
  std::string text = "x";
  ASSERT_EQ(fet2string(text, *f), 0);
  EXPECT_EQ(text, "");
  ASSERT_EQ(updatefet_ret("A", "1", *f), 0);
  ASSERT_EQ(updatefet_ret("B", std::nullopt, *f), 0);
  ASSERT_EQ(updatefet_ret("C", "two words", *f), 0);
  ASSERT_EQ(fet2string(text, *f), 0);
  // An entry without a value still writes the blank after its name, a form that string2fet reads
  // back as no value.
  EXPECT_EQ(text, "A 1\nB \nC two words");
}

TEST(Nistcom, CombineSetsAttributesAndCount) {
  fet_ptr f;
  ASSERT_EQ(combine_wsq_attributes(f, 545, 622, 8, 500, 1, 0.75f), 0);
  std::string text;
  ASSERT_EQ(fet2string(text, *f), 0);
  EXPECT_EQ(text, kText545);
  EXPECT_EQ(text.size(), 120u);

  // A caller's lossy list is not made lossless.
  fet_ptr mine;
  ASSERT_EQ(string2fet(mine, "NIST_COM 2\nLOSSY 1"), 0);
  // Clearing the flag is refused with a warning, yet the call succeeds and sets the rest. Four new
  // entries raise the count from 2 to 6, and a ppi of -1 is stored as text like any other.
  const std::string err = stderr_of([&] { EXPECT_EQ(combine_nistcom(mine, 10, 20, 8, -1, 0), 0); });
  EXPECT_EQ(err, "WARNING : combine_nistcom : request to unset lossy flag ignored\n");
  EXPECT_EQ(entries_of(*mine), (Entries{{"NIST_COM", "6"},
                                        {"LOSSY", "1"},
                                        {"PIX_WIDTH", "10"},
                                        {"PIX_HEIGHT", "20"},
                                        {"PIX_DEPTH", "8"},
                                        {"PPI", "-1"}}));
  // Parsing into mine replaces its old list. The flag can go from 0 to 1, but not back.
  ASSERT_EQ(string2fet(mine, "LOSSY 0"), 0);
  ASSERT_EQ(combine_nistcom(mine, 1, 1, 8, 1, 1), 0);
  std::optional<std::string> v;
  ASSERT_EQ(lookupfet(v, "LOSSY", *mine), 1);
  EXPECT_EQ(v, "1");
}

TEST(Nistcom, EncoderSegments) {
  // No comment: the nine-line text alone (segment length 122).
  Bytes b = write_segments(nullptr);
  // 2 marker bytes, 2 length bytes and 120 bytes of text.
  ASSERT_EQ(b.size(), 124u);
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0xFF, 0xA8, 0x00, 122}));
  EXPECT_EQ(segments(b), (std::vector<std::string>{kText545}));

  // Any other text, the empty one included, follows in a segment of its own.
  b = write_segments("");
  EXPECT_EQ(segments(b), (std::vector<std::string>{kText545, ""}));
  EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0xFF, 0xA8, 0x00, 0x02}));
  b = write_segments("hello");
  EXPECT_EQ(Bytes(b.end() - 9, b.end()), (Bytes{0xFF, 0xA8, 0x00, 0x07, 'h', 'e', 'l', 'l', 'o'}));

  // A NISTCOM text of the caller is merged into one segment.
  b = write_segments("NIST_COM 3\nSD_ID 4\nPPI 1000");
  // PPI keeps its place but takes the encoder's 500 over the caller's 1000. Seven attributes are
  // appended, so the count goes from 3 to 10.
  EXPECT_EQ(segments(b), (std::vector<std::string>{
                             "NIST_COM 10\nSD_ID 4\nPPI 500\nPIX_WIDTH 545\nPIX_HEIGHT 622\nPIX_DEPTH 8\n"
                             "LOSSY 1\nCOLORSPACE GRAY\nCOMPRESSION WSQ\nWSQ_BITRATE 0.750000"}));
  // The text is recognised by its first letters alone, so NIST_COMMENT is merged as well.
  b = write_segments("NIST_COMMENT hi");
  ASSERT_EQ(segments(b).size(), 1u);
  EXPECT_EQ(segments(b)[0].rfind("NIST_COMMENT hi\nPIX_WIDTH 545\n", 0), 0u);

  // Trailing blanks after the caller's text are dropped.
  OutputBuffer out(4096);
  ASSERT_EQ(putc_nistcom_segments("NIST_COM 1\n  ", 1, 1, 8, 1, 1, 1.0f, out), 0);
  EXPECT_EQ(segments(Bytes(out.data(), out.data() + out.size())).size(), 1u);
  // No room for the segment.
  OutputBuffer tiny(50);
  // The segment needs 124 bytes and the buffer has 50.
  stderr_of([&] { EXPECT_EQ(putc_nistcom_segments(nullptr, 545, 622, 8, 500, 1, 0.75f, tiny), -33); });
}

namespace {
// SOI, the given segments (marker + text as a COM, or raw bytes), SOB.
Bytes stream_with(const std::vector<Bytes>& parts, bool sob = true) {
  Bytes b = {0xFF, 0xA0};
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  // Without the SOB the stream stops after the last part, which lets the cases below run the
  // search into the end of the data.
  if (sob) add(b, {0xFF, 0xA3, 0x00, 0x03, 0x00, 0x12, 0x34});
  return b;
}
Bytes com(const std::string& text) {
  Bytes b = {0xFF, 0xA8};
  // The length includes its own two bytes, so "hello" gets 7.
  add16(b, static_cast<unsigned>(text.size() + 2));
  add_text(b, text);
  return b;
}
}  // namespace

TEST(Nistcom, StreamPpi) {
  const Bytes drt = {0xFF, 0xA7, 0x00, 0x04, 0x00, 0x00};
  const Bytes sof = {0xFF, 0xA2, 0x00, 0x05, 1, 2, 3};
  struct Case {
    const char* name;
    Bytes stream;
    int code;
    int ppi;
  };
  // A stream without a NISTCOM, or with a PPI name lacking a value, succeeds with -1; a NISTCOM
  // without a PPI entry fails with -2. Values are read as a leading number: "600dpi" gives 600 and
  // "abc" gives 0.
  const Case cases[] = {
      {"no comment", stream_with({sof}), 0, -1},
      {"other comment only", stream_with({com("hello"), sof}), 0, -1},
      {"after other segments", stream_with({com("x"), drt, sof, com("NIST_COM 2\nPPI 600dpi")}), 0, 600},
      {"letters", stream_with({com("NIST_COM 2\nPPI abc")}), 0, 0},
      {"sign and blanks", stream_with({com("NIST_COM 2\nPPI \t -75")}), 0, -75},
      {"name without value at the end", stream_with({com("NIST_COM 2\nPPI")}), 0, -1},
      {"embedded zero ends the text", stream_with({com(std::string("NIST_COM 2\nPPI 31\0" "9", 19))}), 0, 31},
      {"huge value is clamped", stream_with({com("NIST_COM 2\nPPI 99999999999999")}), 0, 2147483647},
      {"first NISTCOM wins", stream_with({com("NIST_COM 2\nPPI 1"), com("NIST_COM 2\nPPI 2")}), 0, 1},
      {"no PPI entry", stream_with({com("NIST_COM 1")}), -2, 0},
      {"not a stream", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, -88, 0},
      {"cut before SOB", stream_with({sof, Bytes{0xFF}}, false), -40, 0},
      {"segment ends at the end", stream_with({sof}, false), -2, 0},
      {"segment runs past the end", stream_with({Bytes{0xFF, 0xA4, 0x10, 0x00}}, false), -2, 0},
      {"short tail after COM", Bytes{0xFF, 0xA0, 0xFF, 0xA8, 0x00, 0x06, 'N', 'I'}, -2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The start value shows that a failing call leaves the output alone, and ret starts at 1,
    // which no case expects.
    int ppi = 4242;
    int ret = 1;
    stderr_of([&] { ret = get_stream_ppi(ppi, c.stream.data(), c.stream.size()); });
    EXPECT_EQ(ret, c.code);
    EXPECT_EQ(ppi, c.code ? 4242 : c.ppi);
  }

  const Bytes s = stream_with({com("NIST_COM 2\nPPI 1"), com("NIST_COM 2\nPPI 2")});
  fet_ptr f;
  ASSERT_EQ(read_nistcom_segment(f, s.data(), s.size()), 0);
  ASSERT_TRUE(f);
  EXPECT_EQ(entries_of(*f), (Entries{{"NIST_COM", "2"}, {"PPI", "1"}}));
  const Bytes none = stream_with({sof});
  // Finding no NISTCOM is not an error: the call returns 0 and empties the pointer, which still
  // held the list read above.
  ASSERT_EQ(read_nistcom_segment(f, none.data(), none.size()), 0);
  EXPECT_FALSE(f);

  // What the encoder writes is what the decoder finds.
  Bytes written = {0xFF, 0xA0};
  // 333 differs from both the caller's 1000 and the helper's default of 500, so finding it proves
  // that the encoder's argument was the one written.
  const Bytes segs = write_segments("NIST_COM 3\nSD_ID 4\nPPI 1000", 333);
  written.insert(written.end(), segs.begin(), segs.end());
  add(written, {0xFF, 0xA3, 0x00, 0x03, 0x00});
  int ppi = 0;
  ASSERT_EQ(get_stream_ppi(ppi, written.data(), written.size()), 0);
  EXPECT_EQ(ppi, 333);
}
