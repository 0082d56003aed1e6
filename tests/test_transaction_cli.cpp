// Transaction files through the dispatch module and quorvel-convert, run as a
// user runs it: info, extract (stored bytes and converted), damaged files.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <set>

#include "dispatch/transaction_dispatch.h"
#include "imaging/imaging.h"
#include "imaging/wsq/wsq.h"
#include "support/test_support.h"

using testsupport::convert_cmd;
using testsupport::read_file;
using testsupport::run_command;
using testsupport::shell_quote;
using testsupport::TempDir;

namespace {

// Checks transaction files at two levels against one shared fixture set: the converter run as a
// child process, and the dispatch functions called in-process. Expected pixels and bytes come from
// the separate source pictures stored beside the transaction, so what was extracted is compared
// with what went in. The helpers reduce every picture to a plain byte vector, whatever format it
// was stored in. Later tests build a small transaction in memory to wrap a JPEG with too many
// scans. The library pixel limit is shared state, so the test that lowers it puts it back before
// going on.
std::string fixture(const std::string& name) { return testsupport::data_path("transaction/" + name); }

// Grey pixels of a picture (any channel of a grey image), or RGB triples.
std::vector<uint8_t> pixels_of(const QImage& image, bool rgb) {
  // Three bytes per pixel for any source format, so one index formula serves one-bit, grey and
  // colour pictures. Rows are fetched one at a time because QImage pads them to four bytes: a row
  // 61 wide has 183 bytes of pixels and one of padding, which must not enter the result.
  const QImage img = image.convertToFormat(QImage::Format_RGB888);
  std::vector<uint8_t> out;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      for (int c = 0; c < (rgb ? 3 : 1); ++c) out.push_back(img.constScanLine(y)[3 * x + c]);
  return out;
}

// A file that cannot be loaded is recorded as a failure and then yields an empty vector, so the
// caller still runs to its own comparison. For a colour picture both sides must pass rgb = true,
// otherwise only the red channel is compared.
std::vector<uint8_t> pixels_of(const std::string& path, bool rgb = false) {
  QImage image;
  EXPECT_TRUE(image.load(QString::fromStdString(path))) << path;
  return pixels_of(image, rgb);
}

// The expected pixels come from the library's own WSQ decoder, so a comparison with them shows
// that extraction carried the stream through unchanged, not that the decoder is right.
std::vector<uint8_t> wsq_pixels(const std::string& path) {
  const auto stream = read_file(path);
  wsq::decoded_image image;
  EXPECT_EQ(wsq::wsq_decode_mem(image, stream.data(), stream.size()), 0);
  return image.pixels;
}

// Directory order is unspecified, so the names go into a set that can be compared whole.
// Subdirectories are not entered, and a missing directory throws, which fails the test.
std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST(TransactionCli, InfoListsEveryRecord) {
  const auto r = run_command(convert_cmd("info " + shell_quote(fixture("full.an2"))));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string path = fixture("full.an2");
  // The numbers printed here start at 1, while decode_record_image counts from 0: the face listed
  // as 08 is index 7 in the tests further down.
  EXPECT_EQ(r.out, path + ": transaction of 9 records\n"
                   "  01  Type-1            version 0400, type of transaction CAR\n"
                   "  02  Type-2   IDC 0    5 fields\n"
                   "  03  Type-4   IDC 1    right thumb, WSQ, 64 x 80, 500 ppi\n"
                   "  04  Type-14  IDC 2    right thumb, WSQ20, 72 x 64, 500 ppi\n"
                   "  05  Type-14  IDC 3    plain right four fingers, NONE, 40 x 30, 508 ppi\n"
                   "  06  Type-8   IDC 4    signature, uncompressed bits, 61 x 20, 500 ppi\n"
                   "  07  Type-8   IDC 5    signature, Group 4, 100 x 30, 1000 ppi\n"
                   "  08  Type-10  IDC 6    face, PNG, 24 x 32\n"
                   "  09  Type-13  IDC 7    unknown finger, JP2L, 48 x 40, 1000 ppi\n");
}

// The stored bytes, unchanged: the payloads the generator put in; the
// uncompressed grey record behind a PGM header is its source file itself.
TEST(TransactionCli, ExtractWritesTheStoredBytes) {
  TempDir dir;
  // The directory "out" does not exist yet, so the command has to create it.
  const auto r = run_command(convert_cmd("extract " + shell_quote(fixture("full.an2")) + " " + shell_quote(dir.file("out"))));
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string out = dir.file("out");
  const std::set<std::string> expected = {
      "03-type4-right-thumb.wsq", "04-type14-right-thumb.wsq", "05-type14-plain-right-four-fingers.pgm",
      "06-type8-signature.bin",   "06-type8-signature.txt",    "07-type8-signature.bin",
      "07-type8-signature.txt",   "08-type10-face.png",        "09-type13-unknown-finger.jp2"};
  // Comparing the whole set also catches surplus files. Records 1 and 2 hold no image and leave a
  // gap, so names start at 03; each of the two Type-8 records gives a .bin and a .txt, which makes
  // nine names from seven images.
  EXPECT_EQ(names_in(out), expected);
  struct Same {
    const char* written;
    const char* source;
  } same[] = {{"03-type4-right-thumb.wsq", "finger4.wsq"},
              {"04-type14-right-thumb.wsq", "finger14.wsq"},
              {"05-type14-plain-right-four-fingers.pgm", "plain.pgm"},
              {"07-type8-signature.bin", "sig_g4.fax"},
              {"08-type10-face.png", "face.png"},
              {"09-type13-unknown-finger.jp2", "latent.jp2"}};
  for (const Same& s : same) EXPECT_EQ(read_file(out + "/" + s.written), read_file(fixture(s.source))) << s.written;
  // The side file has three CRLF lines: form, width, height. Form 0 is uncompressed and 1 is Group
  // 4, and the sizes match the info listing, 61 x 20 and 100 x 30.
  EXPECT_EQ(read_file(out + "/06-type8-signature.txt"), testsupport::bytes_of("0\r\n61\r\n20\r\n"));
  EXPECT_EQ(read_file(out + "/07-type8-signature.txt"), testsupport::bytes_of("1\r\n100\r\n30\r\n"));

  // The Type-8 files open as our own .bin files, with the signature's pixels.
  for (const char* stem : {"06", "07"}) {
    // The .bin alone does not tell its size, so it is converted where it lies, next to its .txt.
    // The result goes one level up, out of the extracted set.
    const std::string bin = out + "/" + stem + "-type8-signature.bin", pgm = dir.file(std::string(stem) + ".pgm");
    const auto c = run_command(convert_cmd("convert " + shell_quote(bin) + " " + shell_quote(pgm)));
    ASSERT_EQ(c.status, 0) << c.err;
    // Wrapping "06" in a std::string makes this a comparison of text; two plain char pointers
    // would be compared by address.
    EXPECT_EQ(pixels_of(pgm), pixels_of(fixture(stem == std::string("06") ? "sig_bits.pbm" : "sig_g4.pbm"))) << stem;
  }
}

TEST(TransactionCli, ExtractConvertsEveryImage) {
  TempDir dir;
  const auto r = run_command(convert_cmd("extract " + shell_quote(fixture("full.an2")) + " " + shell_quote(dir.path().string()) +
                                     " --to png"));
  // Here the output directory is the temporary directory itself, so the count below sees nothing
  // but what extract wrote.
  ASSERT_EQ(r.status, 0) << r.err;
  // The expected pixels are worked out while the table is built. Only the face is compared in
  // colour; the other pictures are grey or two-level, where one channel says everything.
  struct Case {
    const char* written;
    std::vector<uint8_t> expected;
    bool rgb;
  } cases[] = {
      {"03-type4-right-thumb.png", wsq_pixels(fixture("finger4.wsq")), false},
      {"04-type14-right-thumb.png", wsq_pixels(fixture("finger14.wsq")), false},
      {"05-type14-plain-right-four-fingers.png", pixels_of(fixture("plain.pgm")), false},
      {"06-type8-signature.png", pixels_of(fixture("sig_bits.pbm")), false},
      {"07-type8-signature.png", pixels_of(fixture("sig_g4.pbm")), false},
      {"08-type10-face.png", pixels_of(fixture("face.ppm"), true), true},
      {"09-type13-unknown-finger.png", pixels_of(fixture("latent.pgm")), false},
  };
  // Seven images, seven files: once a Type-8 record is converted there is no .txt side file beside
  // it.
  EXPECT_EQ(names_in(dir.path().string()).size(), std::size(cases));
  for (const Case& c : cases) EXPECT_EQ(pixels_of(dir.file(c.written), c.rgb), c.expected) << c.written;

  // WSQ output takes the record's resolution.
  const auto w = run_command(convert_cmd("extract " + shell_quote(fixture("full.an2")) + " " + shell_quote(dir.file("wsq")) +
                                     " --to WSQ"));
  // The format name was given in upper case, yet the file opened next has a lower-case extension.
  ASSERT_EQ(w.status, 0) << w.err;
  const auto i = run_command(convert_cmd("info " + shell_quote(dir.file("wsq/09-type13-unknown-finger.wsq"))));
  // Record 9 is a good probe: it is stored as JPEG 2000 at 1000 ppi, so neither a copied stream
  // nor a fixed 500 ppi could pass.
  EXPECT_NE(i.out.find("width 48, height 40, format WSQ, ppi 1000"), std::string::npos) << i.out;
}

TEST(TransactionCli, DamagedAndForeignFiles) {
  TempDir dir;
  // Status 1 stands for a file that cannot be read in full, status 2 for a wrong command line. The
  // err text may appear anywhere in the error output.
  struct Case {
    std::string args;
    int status;
    const char* err;
    size_t written;
  } cases[] = {
      // The records before the cut are written; the damage is reported.
      {"extract " + shell_quote(fixture("cut.an2")) + " " + shell_quote(dir.file("cut")), 1,
       "damaged: record 7 (Type-8) runs past the end of the file", 5},
      {"info " + shell_quote(fixture("no_fs.an2")), 1, "damaged: record 5 (Type-14) does not end with FS at offset 4187; 4 records read", 0},
      {"extract " + shell_quote(fixture("plain.pgm")) + " " + shell_quote(dir.file("foreign")), 1,
       "not a transaction file", 0},
      {"extract " + shell_quote(fixture("full.an2")) + " " + shell_quote(dir.file("bin")) + " --to bin", 2,
       "--to takes png", 0},
      {"extract " + shell_quote(fixture("full.an2")), 2, "extract takes FILE and OUTDIR", 0},
  };
  for (const Case& c : cases) {
    // Names the command in each failure message, since all the cases share the same checks.
    SCOPED_TRACE(c.args);
    const auto r = run_command(convert_cmd(c.args));
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  // 03 .wsq, 04 .wsq, 05 .pgm, 06 .bin + .txt
  EXPECT_EQ(names_in(dir.file("cut")).size(), 5u);
  // A file refused at opening must not leave an empty output directory behind.
  EXPECT_FALSE(std::filesystem::exists(dir.file("foreign")));
}

TEST(TransactionDispatch, ToolkitRecordsDecode) {
  const quorvel::TransactionFile file = quorvel::open_transaction(QString::fromStdString(fixture("full.an2")));
  ASSERT_TRUE(file.ok()) << file.error.toStdString();
  // Index 7 is the PNG face, the one colour picture in the fixture, hence the depth of 24 and the
  // comparison of all three channels.
  const quorvel::RecordImage png = quorvel::decode_record_image(file, 7);
  ASSERT_TRUE(png.ok()) << png.error.toStdString();
  EXPECT_EQ(png.depth, 24);
  EXPECT_EQ(pixels_of(png.image, true), pixels_of(fixture("face.ppm"), true));
  // Above the caller's pixel limit nothing is decoded.
  const quorvel::RecordImage refused = quorvel::decode_record_image(file, 7, 24 * 32 - 1);
  // The picture has 24 * 32 = 768 pixels and the limit passed was 767, the nearest value that must
  // refuse it.
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.error.toStdString(), "an image of 24 x 32 pixels is too large");
  const quorvel::RecordImage text = quorvel::decode_record_image(file, 1);
  EXPECT_EQ(text.error.toStdString(), "Type-2 records hold no image");
}

// Without a limit of its own, a record is held to the library's pixel limit
// (--max-pixels, the viewer's setting): one pixel below its size refuses it,
// for every codec the fixture holds (WSQ, raw grey, Type-8 bits and Group 4,
// JPEG 2000, PNG).
TEST(TransactionDispatch, RecordsHonourTheLibraryPixelLimit) {
  const quorvel::TransactionFile file = quorvel::open_transaction(QString::fromStdString(fixture("full.an2")));
  ASSERT_TRUE(file.ok()) << file.error.toStdString();
  // The limit belongs to the whole process, so the old value is kept here to stop this test from
  // changing the result of others.
  const int64_t before = get_max_image_pixels();
  // Indexes 0 and 1 are the Type-1 and Type-2 records, which hold no image to measure.
  for (size_t index : {2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(index);
    const quorvel::RecordImage full = quorvel::decode_record_image(file, index);
    ASSERT_TRUE(full.ok()) << full.error.toStdString();
    // The size is taken from a first decode under the old limit, so the loop needs no table of
    // sizes.
    const int64_t pixels = int64_t{full.image.width()} * full.image.height();
    set_max_image_pixels(pixels - 1);
    const quorvel::RecordImage refused = quorvel::decode_record_image(file, index);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.error.toStdString().find("too large"), std::string::npos) << refused.error.toStdString();
    // The limit is inclusive: for the 24 x 32 face, 767 refuses and 768 passes.
    set_max_image_pixels(pixels);
    EXPECT_TRUE(quorvel::decode_record_image(file, index).ok());
    // Restored on every pass, because the next record's first decode must run under the old limit.
    // The checks since the limit was lowered are EXPECT and not ASSERT, so a failure among them
    // cannot skip this line.
    set_max_image_pixels(before);
  }
  // The converter's option reaches the records too.
  TempDir dir;
  const auto r = run_command(
      convert_cmd("extract " + shell_quote(fixture("full.an2")) + " " + shell_quote(dir.file("x")) + " --to png --max-pixels 100"));
  // The smallest image in the fixture has 768 pixels, so a limit of 100 refuses every one of them.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("too large"), std::string::npos) << r.err;
}

// A transaction of Type-1 and one tagged record with the image `data`.
std::string one_record_transaction(int type, const std::vector<std::pair<int, std::string>>& fields,
                                   const std::string& data) {
  const auto tagged = [](int t, const std::vector<std::pair<int, std::string>>& f, const std::string* d) {
    // Builds the whole record for a claimed length: the length field first, then the other fields,
    // each led by the separator 0x1d, and 0x1c at the end. It is a function of the length so that
    // the caller can try values.
    const auto body = [&](size_t length) {
      std::string out = std::to_string(t) + ".001:" + std::to_string(length);
      for (const auto& [n, v] : f) {
        char tag[16];
        std::snprintf(tag, sizeof tag, ".%03d:", n);
        out.append("\x1d").append(std::to_string(t)).append(tag).append(v);
      }
      // The image goes last and is appended by size, so zero bytes and separator values inside it
      // are kept as they are.
      if (d) out.append("\x1d").append(std::to_string(t)).append(".999:").append(*d);
      return out.append("\x1c");
    };
    // The length counts its own digits, so it is repeated until it agrees with itself. With 98
    // bytes besides the digits it goes 0, 99, 100, 101 and stops, as a body claiming 101 is 101
    // bytes long.
    size_t length = 0;
    while (body(length).size() != length) length = body(length).size();
    return body(length);
  };
  // The literals are split because a hex escape takes every hex digit that follows: "\x1f1"
  // written in one piece would be read as a single escape.
  std::string cnt = "1\x1f" "1\x1e";  // appended piece by piece for gcc 12 at -O3
  cnt += std::to_string(type);
  cnt += "\x1f" "1";
  return tagged(1, {{3, cnt}}, nullptr) + tagged(type, fields, &data);
}

// The rule that protects a JPEG file protects the same bytes inside a
// transaction: more than 256 scans (each a pass over the picture) are
// refused before decoding, with the same reason, in the record and as a file.
TEST(TransactionDispatch, JpegRecordsKeepTheScanLimit) {
  TempDir dir;
  const auto made = run_command("convert -size 16x16 xc:gray -interlace Plane jpeg:-");
  ASSERT_EQ(made.status, 0) << made.err;
  // Searches from the end, since the marker to cut at is the one that closes the file.
  const size_t eoi = made.out.rfind("\xff\xd9");
  ASSERT_NE(eoi, std::string::npos);
  // The explicit length 11 is needed because the bytes contain zeros; a plain C string would stop
  // after the first two.
  const std::string empty_scan("\xff\xda\x00\x08\x01\x01\x00\x00\x00\x10\x00", 11);
  std::string flood = made.out.substr(0, eoi);
  // The 300 added scans alone exceed 256, so it does not matter how many the encoder wrote itself.
  for (int i = 0; i < 300; ++i) flood += empty_scan;
  flood += "\xff\xd9";
  // Fields 6 and 7 repeat the 16 x 16 size of the generated picture. The length and the image
  // field are added by one_record_transaction.
  const std::vector<std::pair<int, std::string>> fields = {{2, "01"}, {6, "16"}, {7, "16"}, {11, "JPEGB"}};

  const std::string an2 = dir.file("flood.an2"), jpg = dir.file("flood.jpg");
  testsupport::write_file(an2, one_record_transaction(10, fields, flood));
  testsupport::write_file(jpg, flood);
  const quorvel::TransactionFile file = quorvel::open_transaction(QString::fromStdString(an2));
  // Opening succeeds although the image is bad: the refusal belongs to decoding the record, index
  // 1 after the Type-1 record.
  ASSERT_TRUE(file.ok()) << file.error.toStdString();
  const quorvel::RecordImage record = quorvel::decode_record_image(file, 1);
  EXPECT_FALSE(record.ok());
  EXPECT_NE(record.error.toStdString().find("scans, more than the 256 a picture needs"), std::string::npos)
      << record.error.toStdString();
  const auto as_file = run_command(convert_cmd("convert " + shell_quote(jpg) + " " + shell_quote(dir.file("f.png"))));
  EXPECT_NE(as_file.status, 0);
  EXPECT_NE(as_file.err.find("scans, more than the 256 a picture needs"), std::string::npos) << as_file.err;
  const auto extracted = run_command(convert_cmd("extract " + shell_quote(an2) + " " +
                                                 shell_quote(dir.file("out")) + " --to png"));
  EXPECT_NE(extracted.status, 0);
  EXPECT_NE(extracted.err.find("scans, more than the 256 a picture needs"), std::string::npos) << extracted.err;

  // A normal progressive JPEG (about ten scans) still decodes in a record.
  testsupport::write_file(an2, one_record_transaction(10, fields, made.out));
  const quorvel::TransactionFile normal = quorvel::open_transaction(QString::fromStdString(an2));
  ASSERT_TRUE(normal.ok()) << normal.error.toStdString();
  // The control case: same wrapper and same fields, only without the added scans, so the refusals
  // above can come from nothing else in the record.
  EXPECT_TRUE(quorvel::decode_record_image(normal, 1).ok()) << quorvel::decode_record_image(normal, 1).error.toStdString();
}

}  // namespace

