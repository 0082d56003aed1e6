/*
 * Gives tests scratch folders, whole-file reads and writes, fixture paths and a way to run shell
 * commands. Commands go through run_command, which sends both output streams to files in its own
 * TempDir and reads them back before that folder is removed. File helpers throw on failure, while
 * a command's failure comes back in its status.
 */
#include "support/test_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace testsupport {

TempDir::TempDir() {
  std::random_device rd;
  auto base = std::filesystem::temp_directory_path();
  // create_directory returns false when the name already exists, so a clash just draws another
  // number.
  for (int i = 0; i < 100; ++i) {
    auto candidate = base / ("quorvel-test-" + std::to_string(rd()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission on anything a test locked, so it can go.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  // The walk above yields only what is inside the folder, so the folder itself needs its own grant
  // before its entries can be deleted.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void write_file(const std::string& path, const std::string& text) { write_file(path, bytes_of(text)); }

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

std::string data_path(const std::string& name) { return std::string(QUORVEL_TEST_DATA_DIR) + "/" + name; }

std::string shared_fixture(const std::string& name) { return std::string(QUORVEL_SHARED_FIXTURES_DIR) + "/" + name; }

bool have_shared_fixture(const std::string& name) { return std::filesystem::exists(shared_fixture(name)); }

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

CommandResult run_command(const std::string& command_line) {
  TempDir dir;
  const std::string out_file = dir.file("out"), err_file = dir.file("err");
  // The redirections bind to the last command, so for a pipeline only its final stage is captured.
  const std::string full = command_line + " >" + shell_quote(out_file) + " 2>" + shell_quote(err_file);
  CommandResult r;
  int raw = std::system(full.c_str());
  // A shell that did not exit normally gives -1, which no real exit code (0 to 255) can equal.
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  auto slurp = [](const std::string& p) {
    auto b = read_file(p);
    return std::string(b.begin(), b.end());
  };
  r.out = slurp(out_file);
  r.err = slurp(err_file);
  return r;
}

// args is appended unquoted, so callers quote each path themselves.
std::string convert_cmd(const std::string& args) { return shell_quote(QUORVEL_CONVERT_BIN) + " " + args; }

bool tool_available(const std::string& probe) { return run_command(probe).status == 0; }

bool running_in_ci() {
  const char* ci = std::getenv("CI");
  if (!ci) return false;
  const std::string v(ci);
  return !v.empty() && v != "0" && v != "false";
}

}  // namespace testsupport
