// Saves under faults, through the dispatch module, for every output kind: a
// full disk (a file-size limit in a child process), a folder that cannot be
// written, a target that is a directory, a failing rename, and encoders that
// refuse. Each time the failure is reported, an old file keeps its bytes and
// no temporary file is left in the folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "dispatch/image_dispatch.h"
#include "imaging/imaging.h"
#include "imaging/jpeg2000/jpeg2000.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

// Every rename in the process, ours and the toolkit's, comes through here:
// the fault table can make it fail.
namespace {
bool g_fail_rename = false;
}
extern "C" int rename(const char* from, const char* to) {
  if (g_fail_rename) {
    errno = EXDEV;
    return -1;
  }
  return static_cast<int>(syscall(SYS_rename, from, to));
}

namespace {

struct Output {
  const char* name;
  int32_t kind;
};

// Every output the viewer can write, by the name that selects it.
const Output kOutputs[] = {
    {"out.wsq", kSaveWsq},  {"out.rgb", kSaveRgb}, {"out.tga", kSaveTga},
    {"out.jp2", kSaveJp2},  {"out.jpc", kSaveJpc}, {"out.pbm", kSavePbm},
    {"out.pgm", kSavePgm},  {"out.ppm", kSavePpm}, {"out.bin", kSaveType8Uncompressed},
    {"g4.bin", kSaveType8Group4}, {"out.png", kSavePng}, {"out.jpg", kSaveJpg},
    {"out.bmp", kSaveBmp},  {"out.tif", kSaveTif}, {"out.pnm", kSavePng},
    {"out.ico", kSavePng},
};

QImage noise(int w, int h) {
  QImage image(w, h, QImage::Format_RGB888);
  std::mt19937 rng(5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) image.scanLine(y)[x] = static_cast<uint8_t>(rng());
  return image;
}

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the save in a child process (so that limits and faults stay there)
// and returns its outcome: 0 failure reported, 1 reported success, other
// values for a crash.
int save_in_child(const std::function<void()>& arrange, const fs::path& target, int32_t kind, const QImage& image) {
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    arrange();
    const quorvel::SaveOutcome out = quorvel::save_image(QString::fromStdString(target.string()), kind, image);
    _exit(out.ok ? 1 : (out.error.isEmpty() ? 3 : 0));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

void full_disk() {
  std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit limit{64, 64};
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

TEST(SaveFaults, EveryOutputKeepsTheOldFileAndLeavesNoTemporary) {
  const QImage image = noise(64, 64);
  const std::string old_bytes(300, 'o');
  struct Fault {
    const char* what;
    std::function<void()> arrange;
  };
  const Fault faults[] = {
      {"full disk", full_disk},
      {"failing rename", [] { g_fail_rename = true; }},
  };
  for (const Output& o : kOutputs) {
    for (const Fault& f : faults) {
      testsupport::TempDir dir;
      const fs::path folder(dir.path());
      const fs::path target = folder / o.name;
      { std::ofstream(target, std::ios::binary) << old_bytes; }
      const fs::path side = fs::path(target).replace_extension(".txt");
      if (o.kind >= kSaveType8Uncompressed) std::ofstream(side) << "0\n1\n1\n";
      const std::set<std::string> before = listing(folder);
      EXPECT_EQ(save_in_child(f.arrange, target, o.kind, image), 0) << o.name << ", " << f.what;
      EXPECT_EQ(bytes_of(target), old_bytes) << o.name << ", " << f.what;
      if (o.kind >= kSaveType8Uncompressed) {
        EXPECT_EQ(bytes_of(side), "0\n1\n1\n") << o.name;
      }
      EXPECT_EQ(listing(folder), before) << o.name << ", " << f.what;
    }
    // Without a fault the same save goes through: the faults above are what failed.
    testsupport::TempDir dir;
    EXPECT_EQ(save_in_child([] {}, fs::path(dir.path()) / o.name, o.kind, image), 1) << o.name;
  }
}

TEST(SaveFaults, FolderThatCannotHoldTheFileAndTargetThatIsAFolder) {
  const QImage image = noise(64, 64);
  for (const Output& o : kOutputs) {
    testsupport::TempDir dir;
    const fs::path folder(dir.path());
    // A "folder" that is a regular file cannot be written into, even by root.
    { std::ofstream(folder / "plain") << "x"; }
    EXPECT_EQ(save_in_child([] {}, folder / "plain" / o.name, o.kind, image), 0) << o.name;
    // The target is a folder: it stays, empty, and nothing appears beside it.
    fs::create_directory(folder / o.name);
    const std::set<std::string> before = listing(folder);
    EXPECT_EQ(save_in_child([] {}, folder / o.name, o.kind, image), 0) << o.name;
    EXPECT_TRUE(fs::is_directory(folder / o.name)) << o.name;
    EXPECT_TRUE(fs::is_empty(folder / o.name)) << o.name;
    EXPECT_EQ(listing(folder), before) << o.name;
  }
}

TEST(SaveFaults, RefusingEncodersLeaveTheOldFile) {
  struct Case {
    const char* name;
    int32_t kind;
    QImage image;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      // Wider than the WSQ subband tables reach: the encoder refuses.
      {"out.wsq", kSaveWsq, noise(40000, 1), [] {}},
      // The JPEG 2000 library cannot be set up.
      {"out.jp2", kSaveJp2, noise(16, 16), [] { jp2_fail_next_setup_for_testing(); }},
      {"out.jpc", kSaveJpc, noise(16, 16), [] { jp2_fail_next_setup_for_testing(); }},
      // Width beyond the 16-bit header fields of TGA and SGI.
      {"out.tga", kSaveTga, noise(70000, 1), [] {}},
      {"out.rgb", kSaveRgb, noise(70000, 1), [] {}},
      // ICO holds at most 256 x 256.
      {"out.ico", kSavePng, noise(300, 2), [] {}},
  };
  for (const Case& c : cases) {
    testsupport::TempDir dir;
    const fs::path folder(dir.path());
    { std::ofstream(folder / c.name, std::ios::binary) << "old"; }
    const std::set<std::string> before = listing(folder);
    EXPECT_EQ(save_in_child(c.arrange, folder / c.name, c.kind, c.image), 0) << c.name;
    EXPECT_EQ(bytes_of(folder / c.name), "old") << c.name;
    EXPECT_EQ(listing(folder), before) << c.name;
  }
}
