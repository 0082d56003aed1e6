#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

std::vector<uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<uint8_t>& bytes);
void write_file(const std::string& path, const std::string& text);
std::vector<uint8_t> bytes_of(const std::string& text);

// Files committed under tests/data.
std::string data_path(const std::string& name);
// The synthetic fingerprints beside the project, when present (not in a user's clone).
std::string shared_fixture(const std::string& name);
bool have_shared_fixture(const std::string& name);

// Runs a command line through the shell; returns its exit status and output.
struct CommandResult {
  int status = -1;
  std::string out;
  std::string err;
};
CommandResult run_command(const std::string& command_line);
std::string shell_quote(const std::string& s);

// The command line that runs the converter built beside the tests with `args`.
std::string convert_cmd(const std::string& args);

// Independent tools the tests compare against (ImageMagick, netpbm, OpenJPEG's
// tools): true when the shell command `probe` succeeds.
bool tool_available(const std::string& probe);
// The environment variable CI is set (and not "0" or "false"): every tool is
// installed there, so a missing one is a failure rather than a skip.
bool running_in_ci();

}  // namespace testsupport

// Fails the test naming the tool `probe` checks for when it is missing: the
// README's test command installs every tool, so a missing one is a broken
// setup, never a reason to pass quietly.
#define QUORVEL_REQUIRE_TOOL(probe, what)                                       \
  do {                                                                          \
    if (!::testsupport::tool_available(probe))                                  \
      FAIL() << (what) << " is missing; ./build.sh test installs it";           \
  } while (false)
