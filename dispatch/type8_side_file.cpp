/*
 * Locates, reads and writes the three-integer text file that belongs to a ".bin" file. The
 * expected path comes from the binary's name; the search tries it first and then scans the folder
 * for another spelling of the extension. Reading loads a bounded prefix and hands it to the
 * parser, which accepts what the formatter produces. Parsing only checks that the numbers fit 32
 * bits, so their meaning must be checked separately with the validity function.
 */
#include "dispatch/type8_side_file.h"

#include <filesystem>
#include <fstream>
#include <limits>

#include "imaging/file_io.h"

namespace quorvel {

namespace {

// Only three short lines matter; a large file of the same name is not read whole.
constexpr std::streamsize kMaxRead = 64 * 1024;

bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// "800 px" gives 800 and "-5" gives -5; `value` is left alone on failure.
bool leading_integer(std::string_view line, int32_t* value) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  if (i >= line.size() || line[i] < '0' || line[i] > '9') return false;
  int64_t v = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
    v = v * 10 + (line[i] - '0');
    // Stopping here keeps the 64-bit sum from overflowing. The bound is one above the 32-bit
    // maximum so that -2147483648 passes; the same digits without a minus are refused below.
    if (v > static_cast<int64_t>(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  v = negative ? -v : v;
  if (v > std::numeric_limits<int32_t>::max()) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::string type8_side_file_path(const std::string& bin_path) {
  size_t name_start = 0;
  for (size_t i = bin_path.size(); i > 0; --i)
    if (is_separator(bin_path[i - 1])) {
      name_start = i;
      break;
    }
  // A dot in a folder name does not count as an extension: "a.b/scan" becomes "a.b/scan.txt".
  const size_t dot = bin_path.find_last_of('.');
  if (dot == std::string::npos || dot < name_start) return bin_path + ".txt";
  return bin_path.substr(0, dot) + ".txt";
}

std::string find_type8_side_file(const std::string& bin_path) {
  const std::string exact = type8_side_file_path(bin_path);
  std::error_code ec;
  if (std::filesystem::is_regular_file(std::filesystem::path(exact), ec)) return exact;
  const std::filesystem::path wanted(exact);
  const std::string stem = wanted.stem().string();
  const std::filesystem::path folder = wanted.has_parent_path() ? wanted.parent_path() : std::filesystem::path(".");
  std::string found;
  // The error-code overloads keep this from throwing; a folder that cannot be listed yields no
  // match, and the exact name is returned.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path name = it->path().filename();
    std::string ext = name.extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (name.stem().string() != stem || ext != ".txt" || !it->is_regular_file(ec)) continue;
    // The first in name order, so the choice does not depend on the listing's order.
    const std::string candidate = (wanted.has_parent_path() ? (folder / name) : name).string();
    if (found.empty() || candidate < found) found = candidate;
  }
  return found.empty() ? exact : found;
}

std::string format_type8_side_file(const Type8SideInfo& info) {
  return std::to_string(info.form) + "\r\n" + std::to_string(info.width) + "\r\n" + std::to_string(info.height) + "\r\n";
}

bool parse_type8_side_file(std::string_view text, Type8SideInfo* info, std::string* error) {
  static const char* const kWhat[] = {"form", "width", "height"};
  int32_t values[3] = {};
  size_t pos = 0;
  for (int line = 0; line < 3; ++line) {
    // Text that ends early is "missing", while an empty line in the middle is "not an integer".
    if (pos >= text.size()) {
      if (error) *error = "line " + std::to_string(line + 1) + " (" + kWhat[line] + ") is missing";
      return false;
    }
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    if (!leading_integer(text.substr(pos, end - pos), &values[line])) {
      if (error) *error = "line " + std::to_string(line + 1) + " (" + kWhat[line] + ") is not an integer";
      return false;
    }
    // After a last line without a line end this is one past the size, which the check at the top
    // of the loop catches before substr is called.
    pos = end + 1;
  }
  *info = {values[0], values[1], values[2]};
  return true;
}

SideFileRead read_type8_side_file(const std::string& side_path) {
  SideFileRead out;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::path(side_path), ec)) {
    out.status = SideFileStatus::Missing;
    out.error = side_path + ": no such file";
    return out;
  }
  std::ifstream in(side_path, std::ios::binary);
  std::string text(static_cast<size_t>(kMaxRead), '\0');
  if (in) in.read(text.data(), kMaxRead);
  // A file shorter than the buffer sets both the fail and the end-of-file flag, which is the
  // normal case. Failure without end of file means the file did not open or the read broke.
  if (!in && !in.eof()) {
    out.status = SideFileStatus::Unreadable;
    out.error = side_path + ": cannot be read";
    return out;
  }
  // Cuts the zero padding down to the bytes actually read.
  text.resize(static_cast<size_t>(in.gcount()));
  std::string why;
  if (!parse_type8_side_file(text, &out.info, &why)) {
    out.status = SideFileStatus::Malformed;
    out.error = side_path + ": " + why;
    return out;
  }
  out.status = SideFileStatus::Ok;
  return out;
}

int32_t write_type8_side_file(const std::string& side_path, const Type8SideInfo& info) {
  const std::string text = format_type8_side_file(info);
  return write_raw_from_memsize(side_path.c_str(), reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool type8_side_info_valid(const Type8SideInfo& info) {
  return (info.form == 0 || info.form == 1) && info.width >= 1 && info.height >= 1;
}

}  // namespace quorvel
