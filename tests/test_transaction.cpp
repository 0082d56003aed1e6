// Transaction files: the record list, field values, every image record's
// pixels and the damaged files, over fixtures built by
// data/transaction/make_fixtures.py from the record layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "imaging/limits.h"
#include "imaging/transaction/transaction.h"
#include "imaging/wsq/wsq.h"
#include "support/test_support.h"

using testsupport::read_file;
using transaction::Codec;

namespace {

// Parses transaction files into record lists and checks types, sizes, field values, decoded pixels
// and error reports against expected values. fixture names a file under data/transaction; parse
// reads it and keeps its bytes beside the result, since records point into the file by offset, and
// data_of cuts out a record's image data. Decoding is a second step: decode_record needs the same
// buffer and a record from parse_transaction. Damage is reported through problem, problem_offset
// and complete, often with kOk as the result. For forms the fixtures lack, tagged, image14 and
// with_type1 build whole files in memory.
std::string fixture(const std::string& name) { return testsupport::data_path("transaction/" + name); }

struct Picture {
  int width = 0, height = 0, channels = 0;
  std::vector<uint8_t> pixels;  // PBM: 0 black, 255 white
};

// The generator's PGM, PPM and PBM files: plain headers without comments.
Picture read_pnm(const std::string& name) {
  const auto bytes = read_file(fixture(name));
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string magic;
  Picture p;
  // Read only to step over it in the header; P4 files have no such number.
  int maxval = 1;
  in >> magic >> p.width >> p.height;
  if (magic != "P4") in >> maxval;
  // Takes exactly the one whitespace byte that ends the header. Skipping whitespace in general
  // would also eat leading pixels with values such as 10 or 32.
  in.get();
  const auto body = bytes.begin() + in.tellg();
  if (magic == "P4") {
    p.channels = 1;
    // PBM rows are padded to whole bytes: a 61-pixel row takes 8 bytes, and its last 3 bits are
    // skipped because x stops at the width. The leftmost pixel is the top bit, so x = 10 tests
    // mask 0x20 of byte 1.
    const int row = (p.width + 7) / 8;
    for (int y = 0; y < p.height; ++y)
      for (int x = 0; x < p.width; ++x)
        p.pixels.push_back((body[y * row + x / 8] & (0x80 >> (x % 8))) ? 0 : 255);
  } else {
    p.channels = magic == "P6" ? 3 : 1;
    p.pixels.assign(body, body + p.width * p.height * p.channels);
  }
  return p;
}

// Keeps the file bytes together with the records, because a record's data_offset is a position in
// them; a Transaction without its buffer cannot yield image data.
struct Parsed {
  std::vector<uint8_t> bytes;
  transaction::Transaction t;
  int result = 0;
};

Parsed parse(const std::string& name) {
  Parsed p;
  p.bytes = read_file(fixture(name));
  p.result = transaction::parse_transaction(p.bytes.data(), p.bytes.size(), p.t);
  return p;
}

// Copies the bytes from data_offset up to data_offset + data_size. The range is not checked here,
// so r must come from the same p.
std::vector<uint8_t> data_of(const Parsed& p, const transaction::Record& r) {
  return {p.bytes.begin() + static_cast<std::ptrdiff_t>(r.data_offset),
          p.bytes.begin() + static_cast<std::ptrdiff_t>(r.data_offset + r.data_size)};
}

// The records make_fixtures.py writes into full.an2. ppi: binary records with
// resolution flag 0 take 1.012 = 19.69 px/mm (* 25.4 = 500.1), the Group 4
// signature's flag 1 takes 1.011 = 39.37 px/mm (1000.0); Type-14 NONE gives
// 200 px/cm (508 ppi); the JP2L latent 1000 px/in.
struct ListedRecord {
  // -1 marks a value the record does not give. 0 is a real value, as in the IDC of the Type-2
  // record and the position of the latent.
  int type, idc;
  Codec codec;
  const char* compression;
  int width, height, ppi, position;
  const char* payload;  // the bytes the generator stored, or nullptr
};
// Row order is file order, and the other tests pick records by this zero-based index: 3 is the
// second WSQ record, 7 the face. A row inserted in the middle shifts the later ones.
const ListedRecord kFull[] = {
    {1, -1, Codec::kNone, "", 0, 0, -1, -1, nullptr},
    {2, 0, Codec::kNone, "", 0, 0, -1, -1, nullptr},
    {4, 1, Codec::kWsq, "WSQ", 64, 80, 500, 1, "finger4.wsq"},
    {14, 2, Codec::kWsq, "WSQ20", 72, 64, 500, 1, "finger14.wsq"},
    {14, 3, Codec::kUncompressed, "NONE", 40, 30, 508, 13, nullptr},
    {8, 4, Codec::kType8Bits, "uncompressed bits", 61, 20, 500, -1, nullptr},
    {8, 5, Codec::kType8Group4, "Group 4", 100, 30, 1000, -1, "sig_g4.fax"},
    {10, 6, Codec::kPng, "PNG", 24, 32, -1, -1, "face.png"},
    {13, 7, Codec::kJpeg2000, "JP2L", 48, 40, 1000, 0, "latent.jp2"},
};

TEST(Transaction, ListsEveryRecordWithItsImageDescription) {
  const Parsed p = parse("full.an2");
  ASSERT_EQ(p.result, transaction::kOk) << p.t.problem;
  EXPECT_TRUE(p.t.complete) << p.t.problem;
  // Counts the records that 1.003 names after Type-1, so 8 here goes with 9 entries in records.
  EXPECT_EQ(p.t.listed, 8);
  ASSERT_EQ(p.t.records.size(), std::size(kFull));
  // Running end of the previous record. Each offset must equal it, and after the loop it must
  // equal the file size, so no byte lies between or after the records.
  size_t end = 0;
  for (size_t i = 0; i < std::size(kFull); ++i) {
    SCOPED_TRACE("record " + std::to_string(i + 1));
    const ListedRecord& e = kFull[i];
    const transaction::Record& r = p.t.records[i];
    EXPECT_EQ(r.type, e.type);
    EXPECT_EQ(r.idc, e.idc);
    EXPECT_EQ(r.codec, e.codec);
    EXPECT_EQ(r.compression, e.compression);
    EXPECT_EQ(r.width, e.width);
    EXPECT_EQ(r.height, e.height);
    EXPECT_EQ(r.ppi, e.ppi);
    EXPECT_EQ(r.position, e.position);
    EXPECT_EQ(r.note, "");
    EXPECT_EQ(r.offset, end) << "records follow each other";
    end = r.offset + r.length;
    if (e.payload) {
      EXPECT_EQ(data_of(p, r), read_file(fixture(e.payload)));
    }
  }
  EXPECT_EQ(end, p.bytes.size());
  // The uncompressed records hold exactly the pixels they were built from.
  EXPECT_EQ(data_of(p, p.t.records[4]), read_pnm("plain.pgm").pixels);
  EXPECT_EQ(p.t.records[7].image_kind, "FACE");
}

TEST(Transaction, TextFieldsKeepTheirValues) {
  const Parsed p = parse("full.an2");
  ASSERT_EQ(p.result, transaction::kOk);
  struct Case {
    size_t record;
    int field;
    const char* mnemonic;
    // Separator bytes appear here in readable form: the unit separator as a comma and the record
    // separator as a semicolon, so 1 US 8 RS 2 US 0 reads "1, 8; 2, 0".
    const char* shown;
  } cases[] = {
      {0, 1, "LEN", "171"},
      {0, 2, "VER", "0400"},
      {0, 3, "CNT", "1, 8; 2, 0; 4, 1; 14, 2; 14, 3; 8, 4; 8, 5; 10, 6; 13, 7"},
      {0, 4, "TOT", "CAR"},
      {0, 9, "TCN", "TCN-0001"},
      {0, 11, "NSR", "39.37"},
      {0, 12, "NTR", "19.69"},
      {1, 1, "LEN", "62"},
      {1, 2, "IDC", "00"},
      {1, 18, nullptr, "DOE,JANE"},
      {1, 31, nullptr, "A, 1; B, 2"},
      {3, 11, "CGA", "WSQ20"},
      {3, 13, "FGP", "1"},
      {7, 3, "IMT", "FACE"},
      {7, 12, "CSP", "SRGB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(p.t.records[c.record].type) + "." + std::to_string(c.field));
    const transaction::Record& r = p.t.records[c.record];
    const transaction::Field* f = r.field(c.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(transaction::display_value(f->value), c.shown);
    const char* m = transaction::field_mnemonic(r.type, c.field);
    // A std::string must not be built from a null pointer, so null becomes an empty string on both
    // sides; nullptr in the table stands for a field without a mnemonic.
    EXPECT_EQ(std::string(m ? m : ""), std::string(c.mnemonic ? c.mnemonic : ""));
  }
  // Field 999 is binary and last; the other fields come in file order.
  const transaction::Record& wsq14 = p.t.records[3];
  ASSERT_EQ(wsq14.fields.size(), 14u);
  EXPECT_EQ(wsq14.fields.back().number, 999);
  // The value stays empty although the record has image data; those bytes are reached through
  // data_offset and data_size.
  EXPECT_EQ(wsq14.fields.back().value, "");
}

// Peak signal-to-noise ratio in decibels for 8-bit samples. Identical input returns 99, because a
// zero error would mean dividing by zero. The loop runs over a, so b must be at least as long.
double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  return se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

TEST(Transaction, EveryImageRecordDecodesToThePixelsItWasBuiltFrom) {
  const Parsed p = parse("full.an2");
  ASSERT_EQ(p.result, transaction::kOk);
  struct Case {
    size_t record;
    const char* source;
    bool lossy;  // WSQ: equal to decoding its own stream, close to the source
  } cases[] = {
      {2, "finger4.pgm", true},  {3, "finger14.pgm", true}, {4, "plain.pgm", false},
      {5, "sig_bits.pbm", false}, {6, "sig_g4.pbm", false}, {8, "latent.pgm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const Picture source = read_pnm(c.source);
    transaction::DecodedImage image;
    std::string why;
    ASSERT_EQ(transaction::decode_record(p.bytes.data(), p.bytes.size(), p.t.records[c.record], image, why, kMaxImagePixels),
              transaction::kOk)
        << why;
    EXPECT_EQ(image.width, source.width);
    EXPECT_EQ(image.height, source.height);
    EXPECT_EQ(image.channels, 1);
    EXPECT_EQ(image.note, "");
    if (!c.lossy) {
      EXPECT_EQ(image.pixels, source.pixels);
      continue;
    }
    // The record's bytes are decoded again without the transaction around them. Equal pixels show
    // that decode_record worked on the right stream, which a loose comparison with the source
    // could not prove.
    const std::vector<uint8_t> stream = data_of(p, p.t.records[c.record]);
    wsq::decoded_image alone;
    ASSERT_EQ(wsq::wsq_decode_mem(alone, stream.data(), stream.size()), 0);
    EXPECT_EQ(image.pixels, alone.pixels);
    // 25 dB corresponds to a mean squared error of about 206, or some 14 grey levels, so WSQ loss
    // passes while an unrelated picture should not.
    EXPECT_GT(psnr(image.pixels, source.pixels), 25.0);
  }
  // Records without a raster, and the toolkit's formats.
  transaction::DecodedImage image;
  std::string why;
  EXPECT_EQ(transaction::decode_record(p.bytes.data(), p.bytes.size(), p.t.records[1], image, why, kMaxImagePixels),
            transaction::kNoImage);
  // Record 7 is the PNG face: parsing lists it with its size, but decode_record hands it back
  // undecoded with its own result code.
  EXPECT_EQ(transaction::decode_record(p.bytes.data(), p.bytes.size(), p.t.records[7], image, why, kMaxImagePixels),
            transaction::kNeedsToolkit);
  EXPECT_TRUE(image.pixels.empty());
}

// Damaged copies of full.an2. Offsets from the generator's layout: Type-1 is
// 171 bytes, then Type-2 62, Type-4 1248, Type-14 1350, Type-14 1357,
// Type-8 172, Type-8 241, so record 7 starts at 171 + 62 + 1248 + 1350 +
// 1357 + 172 = 4360.
TEST(Transaction, DamagedFilesKeepTheRecordsBeforeTheDamage) {
  struct Case {
    const char* file;
    // Records left in the list, Type-1 included. It is 9 for cnt_count.an2, where only the
    // announced count is wrong and nothing is lost.
    size_t kept;
    const char* problem;
    // Position in the whole file, not within the record: for no_fs.an2 it is 4188 - 1, the last
    // byte of record 5.
    size_t offset;
  } cases[] = {
      // Cut 20 bytes into record 7.
      {"cut.an2", 6, "record 7 (Type-8) runs past the end of the file: 241 bytes from offset 4360, the file ends at 4380",
       4360},
      // Record 6's length set to the file's size (6756).
      {"long.an2", 5, "record 6 (Type-8) runs past the end of the file: 6756 bytes from offset 4188", 4188},
      // Record 5 ends at 4188; without its FS the byte before is the next record's.
      {"no_fs.an2", 4, "record 5 (Type-14) does not end with FS at offset 4187", 4187},
      // 1.003's "14" for the Type-4 makes Type-1 one byte longer: record 3 at 172 + 62.
      {"cnt_type.an2", 2, "record 3 (Type-14): no length field 14.001 at offset 234", 234},
      // Three entries fewer (14 bytes): 157 + 62 + 1248 + 1350 + 1357 + 172 = 4346,
      // then the last three records of full.an2: 6756 - 4360 = 2396 bytes.
      {"cnt_short.an2", 6, "2396 bytes follow the last record 1.003 lists at offset 4346", 4346},
      // "1.001:171", GS, "1.002:0400", GS, "1.003:" puts the value at 27.
      {"cnt_count.an2", 9, "field 1.003 announces 9 records and lists 8 at offset 27", 27},
  };
  const Parsed full = parse("full.an2");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Parsed p = parse(c.file);
    // Damage behind a usable Type-1 record still gives kOk; complete is what tells a caller that
    // something is wrong with the list.
    ASSERT_EQ(p.result, transaction::kOk) << p.t.problem;
    EXPECT_FALSE(p.t.complete);
    EXPECT_NE(p.t.problem.find(c.problem), std::string::npos) << p.t.problem;
    EXPECT_EQ(p.t.problem_offset, c.offset);
    // Must stop the test on a mismatch, since the loop indexes up to kept. The loop starts at 1
    // because Type-1 itself differs in the fixtures with an altered 1.003.
    ASSERT_EQ(p.t.records.size(), c.kept);
    // What was kept is what the whole file holds.
    for (size_t i = 1; i < c.kept; ++i) {
      EXPECT_EQ(p.t.records[i].type, full.t.records[i].type);
      EXPECT_EQ(p.t.records[i].width, full.t.records[i].width);
      EXPECT_EQ(data_of(p, p.t.records[i]), data_of(full, full.t.records[i]));
    }
  }
}

// Small hand-made files for the checks before and inside Type-1.
TEST(Transaction, FilesThatAreNoTransaction) {
  // FS ends a record, GS separates fields, RS the entries of a field and US the items of an entry.
  // Kept as separate strings, they cannot merge with a following digit, which one literal would
  // read as part of the hex escape.
  const std::string gs = "\x1d", fs = "\x1c", us = "\x1f", rs = "\x1e";
  struct Case {
    std::string bytes;
    // kNotTransaction is expected where the Type-1 length is missing, unreadable or impossible.
    // Once Type-1 can be delimited the result is kOk, as with the length 20, which is exact: 8 + 1
    // + 10 + 1 bytes.
    int result;
    const char* problem;
  } cases[] = {
      {"P5\n1 1\n255\n\x80", transaction::kNotTransaction, "does not start with field 1.001"},
      {"1.001:99" + gs + "1.002:0400" + fs, transaction::kNotTransaction, "runs past the end of the file"},
      {"1.001:999999999999999999999" + gs + fs, transaction::kNotTransaction, "unreadable length"},
      {"1.001:4" + gs + fs, transaction::kNotTransaction, "shorter than its own length field"},
      // Type-1 alone, without 1.003.
      {"1.001:20" + gs + "1.002:0400" + fs, transaction::kOk, "no file content field 1.003"},
      // A binary record shorter than its own header.
      {"1.001:23" + gs + "1.003:1" + us + "1" + rs + "4" + us + "1" + fs + std::string("\0\0\0\x05\x01", 5),
       transaction::kOk, "record 2 (Type-4): length 5 is shorter than its 18-byte header at offset 23"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    transaction::Transaction t;
    const auto* d = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(transaction::parse_transaction(d, c.bytes.size(), t), c.result);
    EXPECT_NE(t.problem.find(c.problem), std::string::npos) << t.problem;
    EXPECT_FALSE(t.complete);
  }
}

// One record after Type-1, built here, for the forms the fixture does not hold.
std::string tagged(int type, const std::vector<std::pair<int, std::string>>& fields, const std::string* data) {
  // The record is put together as the length field, the given fields in their order, the optional
  // field 999 and a closing FS. The data goes in raw, without any escaping of separator bytes.
  const std::string t = std::to_string(type);
  const auto body = [&](size_t length) {
    std::string out = t + ".001:" + std::to_string(length);
    for (const auto& [n, v] : fields) {
      char tag[16];
      std::snprintf(tag, sizeof tag, ".%03d:", n);
      out.append("\x1d").append(t).append(tag).append(v);
    }
    if (data) out.append("\x1d").append(t).append(".999:").append(*data);
    return out.append("\x1c");
  };
  // The length counts its own digits, so it is found by repetition until it agrees with the size.
  // For a Type-1 listing one Type-14 record with IDC 3, the rest takes 22 bytes: length 0 gives
  // size 23, 23 gives 24, and 24 gives 24, which ends the loop.
  size_t length = 0;
  while (body(length).size() != length) length = body(length).size();
  return body(length);
}

std::string with_type1(int type, int idc, const std::string& record) {
  // The first pair says that one record follows Type-1. The literal is split because the digit 1
  // directly after \x1f would be taken into the escape. The idc written here is independent of the
  // one inside the record, which lets a case make them disagree.
  std::string cnt = "1\x1f" "1\x1e";
  cnt.append(std::to_string(type)).append("\x1f").append(std::to_string(idc));
  return tagged(1, {{3, cnt}}, nullptr) + record;
}

std::string image14(const std::string& cga, int w, int h, const std::string& data, const char* bpx = nullptr,
                    const char* idc = "03") {
  std::vector<std::pair<int, std::string>> f = {{2, idc}, {6, std::to_string(w)}, {7, std::to_string(h)}, {11, cga}};
  // With a null bpx, field 14.012 is left out and the channel count has to follow from the data
  // size.
  if (bpx) f.push_back({12, bpx});
  return tagged(14, f, &data);
}

TEST(Transaction, RecordFormsOutsideTheFixture) {
  // 18 bytes, 3 x 2 pixels of 3 channels. With one channel 6 bytes would do, which is how the size
  // tells RGB. The cases that decode use this string, so it is also the expected picture.
  const std::string rgb = "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x12";
  // The explicit length is needed because the literal starts with zero bytes, where a plain
  // conversion to std::string would stop. The first four bytes are the record length, 14.
  const std::string vector_sig = std::string("\0\0\0\x0e\x03\x00\x02\x00\x00\x05\x00\x05\xaa\xbb", 14);
  // 22 bytes are a 12-byte header and 10 bytes of code. 0x1f40 is 8000 for both width and height,
  // and 8000 rows at one bit each need 1000 bytes.
  const std::string g4_short = std::string("\0\0\0\x16\x03\x00\x01\x00\x1f\x40\x1f\x40", 12) + std::string(10, '\0');
  // 22 bytes are the 18-byte header and 4 bytes of data, so the record itself is well formed and
  // only its WSQ stream is bad.
  const std::string bad_wsq = std::string("\0\0\0\x16\x03\x00\x01\xff\xff\xff\xff\xff\x00\x00\x08\x00\x08\x01", 18) + "junk";
  struct Case {
    const char* what;
    std::string file;
    Codec codec;
    const char* compression;
    const char* note;
    // The huge case holds a single byte yet expects kTooLarge, not kBadImage: the pixel limit is
    // applied before the data is measured. Its 99999 x 99999 = 9999800001 pixels do not fit in 32
    // bits either.
    int decoded;      // decode_record's result
    const char* why;  // its reason on failure
  } cases[] = {
      // Older files name the compression by number; without 14.012 the size tells RGB.
      {"numeric code", with_type1(14, 3, image14("0", 3, 2, rgb)), Codec::kUncompressed, "NONE (0)", "", transaction::kOk, ""},
      {"unknown compression", with_type1(14, 3, image14("RLE", 3, 2, rgb, "8")), Codec::kUnsupported, "RLE",
       "compression \"RLE\" is not supported", transaction::kUnsupportedCoding, "compression \"RLE\" is not supported"},
      {"short data", with_type1(14, 3, image14("NONE", 3, 2, "12345", "8")), Codec::kUncompressed, "NONE", "",
       transaction::kBadImage, "the record holds 5 bytes; 3 x 2 pixels need 6"},
      {"huge size", with_type1(14, 3, image14("NONE", 99999, 99999, "1", "8")), Codec::kUncompressed, "NONE", "",
       transaction::kTooLarge, "an image of 99999 x 99999 pixels is too large"},
      {"IDC disagrees", with_type1(14, 3, image14("NONE", 3, 2, rgb, "24", "05")), Codec::kUncompressed, "NONE",
       "1.003 gives IDC 3", transaction::kOk, ""},
      {"vector signature", with_type1(8, 3, vector_sig), Codec::kVector, "vector data", "", transaction::kNoImage,
       "the signature is held as vector data, not as an image"},
      {"damaged WSQ", with_type1(4, 3, bad_wsq), Codec::kWsq, "WSQ", "", transaction::kBadImage,
       "the WSQ data cannot be decoded"},
      // The rule a .bin file obeys: Group 4 codes at least one bit per row.
      {"Group 4 too short", with_type1(8, 3, g4_short), Codec::kType8Group4, "Group 4", "", transaction::kBadImage,
       "the record holds 10 bytes of Group 4 code; 8000 x 8000 pixels need at least one bit per row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto* d = reinterpret_cast<const uint8_t*>(c.file.data());
    transaction::Transaction t;
    ASSERT_EQ(transaction::parse_transaction(d, c.file.size(), t), transaction::kOk);
    // Bad image data does not make the list incomplete. It shows up only in decode_record, while
    // an unknown compression or a differing IDC is already recorded in note.
    ASSERT_TRUE(t.complete) << t.problem;
    ASSERT_EQ(t.records.size(), 2u);
    const transaction::Record& r = t.records[1];
    EXPECT_EQ(r.codec, c.codec);
    EXPECT_EQ(r.compression, c.compression);
    EXPECT_EQ(r.note, c.note);
    transaction::DecodedImage image;
    std::string why;
    EXPECT_EQ(transaction::decode_record(d, c.file.size(), r, image, why, kMaxImagePixels), c.decoded);
    // Only the beginning is compared, so a reason may go on with details. For the cases that
    // decode, the expected text is empty and this check holds whatever why contains.
    EXPECT_EQ(why.substr(0, std::string(c.why).size()), c.why);
    if (c.decoded == transaction::kOk) {
      EXPECT_EQ(image.channels, 3);
      EXPECT_EQ(image.pixels, std::vector<uint8_t>(rgb.begin(), rgb.end()));
    }
  }
}

// A stem is the record number, the type and, where known, the position or image kind in lower case
// with hyphens. The number is padded to the digits of the total but to at least two: record 4 of 9
// gives 04, of 120 gives 004. A record with neither position nor kind ends after its type.
TEST(Transaction, RecordFileNames) {
  transaction::Record thumb;
  thumb.type = 14;
  thumb.position = 1;
  transaction::Record palm;
  palm.type = 15;
  palm.position = 22;
  transaction::Record face;
  face.type = 10;
  face.image_kind = "FACE";
  transaction::Record plain;
  plain.type = 16;
  EXPECT_EQ(transaction::record_file_stem(thumb, 4, 9), "04-type14-right-thumb");
  EXPECT_EQ(transaction::record_file_stem(thumb, 4, 120), "004-type14-right-thumb");
  EXPECT_EQ(transaction::record_file_stem(palm, 12, 12), "12-type15-right-writers-palm");
  EXPECT_EQ(transaction::record_file_stem(face, 8, 9), "08-type10-face");
  EXPECT_EQ(transaction::record_file_stem(plain, 3, 9), "03-type16");
  // A code without a name falls back to the number itself.
  EXPECT_EQ(transaction::position_name(99), "position 99");
}

}  // namespace
