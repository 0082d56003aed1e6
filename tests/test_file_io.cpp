// Whole-file helpers: codes, messages and the atomic save.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "imaging/file_io.h"
#include "imaging/imaging.h"
#include "support/test_support.h"

using testsupport::TempDir;

namespace {

std::string captured(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST(FileHelpers, MissingFileCodesAndMessages) {
  TempDir dir;
  const std::string p = dir.file("missing.bin");
  std::string err = captured([&] { EXPECT_EQ(filesize(p.c_str()), -2); });
  EXPECT_EQ(err, "ERROR : filesize : file " + p + " could not be opened\n");
  std::vector<uint8_t> buf;
  err = captured([&] { EXPECT_EQ(read_raw_from_filesize(p.c_str(), buf), -2); });
  EXPECT_EQ(err, "ERROR : filesize : file " + p + " could not be opened\n");
}

TEST(FileHelpers, ReadsWholeFileIncludingEmpty) {
  TempDir dir;
  testsupport::write_file(dir.file("e"), std::string());
  testsupport::write_file(dir.file("f"), std::string("abc\0def", 7));
  std::vector<uint8_t> buf{1};
  EXPECT_EQ(read_raw_from_filesize(dir.file("e").c_str(), buf), 0);
  EXPECT_TRUE(buf.empty());
  EXPECT_EQ(read_raw_from_filesize(dir.file("f").c_str(), buf), 0);
  EXPECT_EQ(buf.size(), 7u);
  EXPECT_EQ(filesize(dir.file("f").c_str()), 7);
}

// Paths nobody can write, root included: each fails at creating the file,
// with -2 and the helper's message, and leaves nothing behind.
TEST(FileHelpers, UnwritablePathsFailWithCodeMinus2) {
  TempDir dir;
  testsupport::write_file(dir.file("plain.txt"), std::string("a regular file"));
  std::filesystem::create_directory(dir.file("folder.pgm"));
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"folder that does not exist", dir.file("nowhere/out.pgm")},
      {"folder that is a regular file", dir.file("plain.txt/out.pgm")},
      {"name longer than any file system allows", dir.file(std::string(300, 'n') + ".pgm")},
      {"target that is a folder", dir.file("folder.pgm")},
  };
  const uint8_t bytes[] = {1, 2, 3};
  for (const auto& c : cases) {
    const std::string err =
        captured([&] { EXPECT_EQ(write_raw_from_memsize(c.path.c_str(), bytes, 3), -2) << c.what; });
    EXPECT_EQ(err, "ERROR: write_raw_from_memsize : fopen : " + c.path + "\n") << c.what;
  }
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"folder.pgm", "plain.txt"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("folder.pgm")));
}

// A save that cannot complete keeps the old file and leaves nothing beside it.
TEST(AtomicSave, FailedSaveKeepsOldFileAndLeavesNoPartialFile) {
  TempDir dir;
  const std::string target = dir.file("keep.pgm");
  testsupport::write_file(target, std::string("old contents"));
  // Writing over a folder of the same name fails at the rename, after the data
  // went to the temporary file.
  std::filesystem::create_directory(dir.file("busy.pgm"));
  testsupport::write_file(dir.file("busy.pgm/inside"), std::string("x"));
  const uint8_t bytes[] = {9, 9, 9};
  captured([&] { EXPECT_LT(write_raw_from_memsize(dir.file("busy.pgm").c_str(), bytes, 3), 0); });
  // A file-size limit makes the write itself come up short.
  {
    const std::vector<uint8_t> big(1000, 7);
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 600;  // above the captured message, below the data
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::string err = captured([&] { EXPECT_EQ(write_raw_from_memsize(target.c_str(), big.data(), big.size()), -3); });
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(err, "ERROR: write_raw_from_memsize : fwrite : only 600 of 1000 bytes written from file " + target + "\n");
  }
  EXPECT_EQ(testsupport::read_file(target), testsupport::bytes_of("old contents"));
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2u) << "a temporary file was left behind";
}

TEST(AtomicSave, ReplacesExistingFileKeepingItsMode) {
  TempDir dir;
  const std::string target = dir.file("out.bin");
  testsupport::write_file(target, std::string("older and longer"));
  chmod(target.c_str(), 0640);
  const uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(write_raw_from_memsize(target.c_str(), bytes, 3), 0);
  EXPECT_EQ(testsupport::read_file(target), testsupport::bytes_of("new"));
  struct stat st {};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(Utf8ToWide, MalformedSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"a/b", u"a/b"},
      {"\xc3\xa9", u"\u00e9"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},   // surrogate pair
      {"\xc0\xaf", u"\uFFFD"},               // overlong
      {"\xed\xa0\x80", u"\uFFFD"},           // surrogate code point
      {"\xf4\x90\x80\x80", u"\uFFFD"},       // above U+10FFFF
      {"\xe2\x82", u"\uFFFD"},               // cut short
      {"\xff" "a", u"\uFFFDa"},              // invalid lead byte
      {"\xc3" "a", u"\uFFFDa"},              // bad continuation
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_to_wide_path(c.in), c.out);
}

}  // namespace
