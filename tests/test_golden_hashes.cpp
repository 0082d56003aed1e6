// Output bytes that must not move: the converter's WSQ streams, the images it
// decodes from them and its Type-8 files, as SHA-256 of files written by the
// build before any speed work (the values were recorded then and are checked
// against here, not produced by the code under test). Any change to the
// codecs' arithmetic, stream layout or defaults shows up as a changed hash.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <filesystem>
#include <ostream>
#include <string>

#include "support/test_support.h"

using testsupport::run_command;
using testsupport::shell_quote;

namespace {

struct Golden {
  const char* image;         // PGM input, without ".pgm"
  bool shared;               // in the shared fixtures (else tests/data)
  const char* wsq;           // convert IN.pgm X.wsq (defaults)
  const char* decoded;       // convert X.wsq X.pgm
  const char* group4_bin;    // convert IN.pgm X.bin --kind 14
  const char* group4_txt;
  const char* raw_bin;       // convert IN.pgm X.bin --kind 13
  const char* raw_txt;
};

constexpr Golden kGolden[] = {
    {"fp_small", false, "125c53f96807f84bb6bc75ef0d2edeb7aea783b9167473bcad7dadb1e2d48f0a",
     "5a6112669a4d4aae170abc8b20984f5f5918d8e0e175a82868a5c0e2900090e6",
     "f95c144d61e2c9ebb498b69d3004c2547326f1e3e95e2db96881b7f5162f0afc",
     "66a3f644e815b2df9bddeff110e66c8454ad68fe63653b5f6f35936dc0f082ae",
     "e9d03fcbf0bc6d7e2fda3f57ec60ef4172b9e6934fdfcc94f52ee0da0faf7d76",
     "2145209e91e9797777b0c41cf33e09d9507dbe7058f674bdd09475e93ce9a6f5"},
    {"fp_545x622", true, "b45527adc4350e089f472e00f70dc68e1aa5fc9b4bcfa36dedad159ea32cf86b",
     "ab00563ddd55473fd38c9b13896b60edbfce662e664fd9c11cef779db5be351d",
     "e9e1a6e04702890de3c97dcebf7311bd34f615a696638bc897c2ffba14cc35fb",
     "11a861db7782a71d2f7e1e74442b7fc6280dd89f79969083b51eb139f52b1c77",
     "b0667a4e3b136777947fc58e652c9472ba9875e6dca3c8f287fc616ee91fdabb",
     "828e1930105602f2299f84806c2a4c19edc2ad023b729bbd30f72e1a3cabb7ae"},
    {"fp_800x750", true, "af7e725c693d84bea446a84bfed422794c0f5b49640098fc55bbe8859dc05c4c",
     "66864a9f4b40e91ef71968bbd81075bfece13db93e937723ff7cd5ac89a7174d",
     "eb514ce53a01dfe6880e52930c146c1ecc2f911cdb550fa6f1b4678490f08a2b",
     "6f6b24164f2f2e377fff322bb760c9be2085717cead1f2f2bf6ae20fc08052b3",
     "f91966f7199a61c36261f05805a797f2285872f81990ab94805957596fa9f2db",
     "f26116558ba77c24d49acad060a7e3535b2f4127f4c9493b627abe0f628863d2"},
    {"fp_1600x1500", true, "12e9d058bdf4e330118b82303b3da2da03e0f804812d2c79f89f80b3f8af11da",
     "00b2cbd2e7b767b9cb469c748d92aa7d845587d0a720b4ea892fd8cb29f4b28f",
     "03a3b230372f16d51a79882784111e46b5d27452c4f4ca99c6ea5804e4f5bf6d",
     "d61e6efdfd315de5f40ecf1b0c5e5e176767880fa9b2d387166d22408edfba6d",
     "acb8b6fc97dc1334aacc81270b01fa72577ef4cdd559a5ae75ccbd3b5498795a",
     "7e2a41e42f98d2d5f99ad2816c3f37eb85b13525439b813db5cdb2db29db9d05"},
    {"fp_4000x2500", true, "c28e62585a3173c5d9d4952ce33cd6fd73cef58b279ced35e196d7a570810a84",
     "a6d1a7c0e14507dd16e966129829cb9c7fdb922ebad2b43a39b16502edddb041",
     "e2b08e4b05b30bfd894718050f6003abc6f686d85eef0ca91b3295f5fbb84664",
     "4beac8c6e94fcfd7c367f55a11a06804a4794b84981ec3cbb6c94ba52845ca69",
     "2f821f3ec00ee44dec20b0c94cdaae821487f1828d353563f2f9cde43c5471d1",
     "89db7d4b4846a795a79971b2eb7ddffbefeed96e0d9999ab487490adcf32160c"},
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.image; }

std::string sha256_of(const std::string& path) {
  const std::vector<uint8_t> bytes = testsupport::read_file(path);
  return QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

void convert(const std::string& args) {
  const auto r = run_command(testsupport::convert_cmd("convert " + args));
  ASSERT_EQ(r.status, 0) << args << "\n" << r.err;
}

class GoldenHashes : public testing::TestWithParam<Golden> {};

TEST_P(GoldenHashes, ConverterOutputUnchanged) {
  const Golden& g = GetParam();
  const std::string name = std::string(g.image) + ".pgm";
  const std::string in = g.shared ? testsupport::shared_fixture(name) : testsupport::data_path(name);
  if (g.shared && !std::filesystem::exists(QUORVEL_SHARED_FIXTURES_DIR)) {
    // A user's clone has no shared fixtures; the repository image always runs.
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(in)) << in << " missing from the fixtures folder";
  testsupport::TempDir dir;
  const std::string wsq = dir.file("x.wsq"), back = dir.file("x.pgm");
  const std::string g4 = dir.file("g4.bin"), raw = dir.file("raw.bin");
  ASSERT_NO_FATAL_FAILURE(convert(shell_quote(in) + " " + shell_quote(wsq)));
  ASSERT_NO_FATAL_FAILURE(convert(shell_quote(wsq) + " " + shell_quote(back)));
  ASSERT_NO_FATAL_FAILURE(convert(shell_quote(in) + " " + shell_quote(g4) + " --kind 14"));
  ASSERT_NO_FATAL_FAILURE(convert(shell_quote(in) + " " + shell_quote(raw) + " --kind 13"));
  EXPECT_EQ(sha256_of(wsq), g.wsq) << "WSQ stream of " << name;
  EXPECT_EQ(sha256_of(back), g.decoded) << "decoded image of " << name;
  EXPECT_EQ(sha256_of(g4), g.group4_bin) << "Group 4 Type-8 of " << name;
  EXPECT_EQ(sha256_of(dir.file("g4.txt")), g.group4_txt) << "Group 4 side file of " << name;
  EXPECT_EQ(sha256_of(raw), g.raw_bin) << "uncompressed Type-8 of " << name;
  EXPECT_EQ(sha256_of(dir.file("raw.txt")), g.raw_txt) << "uncompressed side file of " << name;
}

INSTANTIATE_TEST_SUITE_P(Images, GoldenHashes, testing::ValuesIn(kGolden),
                         [](const testing::TestParamInfo<Golden>& info) { return std::string(info.param.image); });

// WSQ streams at other bit rates, recorded with the encoder before it
// widened bins whose values leave 16 bits. No value of these prints ever
// did, so their bytes must not move either.
struct GoldenRate {
  const char* image;
  bool shared;
  const char* bitrate;
  const char* wsq;  // convert IN.pgm X.wsq --bitrate R
};

constexpr GoldenRate kGoldenRates[] = {
    {"fp_small", false, "0.1", "31efdb561c7d50e6dad7ab15f63c5f12d7b560fe5d0f0592a7bfc1382e0949bb"},
    {"fp_small", false, "2.25", "cd7995a50b43127fe5246080146bce183a93da152cb76bbd7824556a1878c02d"},
    {"fp_small", false, "6", "1b64f5d82086dc8e94779fc1cc16eed18eda1f979c766e5fb4456d15b1c64801"},
    {"fp_545x622", true, "0.1", "872c06ba23e38a8b714132f3947af366128585dae4ff147f7ead61da17213b04"},
    {"fp_545x622", true, "2.25", "caabfb6427f008543d33ef753711c7bef78e67bf87d514fbfd94e8cd65cdb0b4"},
    {"fp_545x622", true, "6", "ab55bcc4e5252096bd3ffcb1c8c4defe4660a72715b4e4f0a3543ede1b0c1f84"},
};

TEST(GoldenBitRates, WsqStreamsUnchanged) {
  testsupport::TempDir dir;
  for (const GoldenRate& g : kGoldenRates) {
    const std::string name = std::string(g.image) + ".pgm";
    if (g.shared && !std::filesystem::exists(QUORVEL_SHARED_FIXTURES_DIR)) continue;
    const std::string in = g.shared ? testsupport::shared_fixture(name) : testsupport::data_path(name);
    const std::string wsq = dir.file(std::string(g.image) + "_" + g.bitrate + ".wsq");
    ASSERT_NO_FATAL_FAILURE(convert(shell_quote(in) + " " + shell_quote(wsq) + " --bitrate " + g.bitrate));
    EXPECT_EQ(sha256_of(wsq), g.wsq) << name << " at bit rate " << g.bitrate;
  }
}

}  // namespace
