// The side text file kept beside every Type-8 ".bin" file: same folder and
// base name, extension ".txt", three lines ended by CR LF holding the form
// (0 uncompressed bits, 1 Group 4), the width and the height in decimal.
// Shared by the converter and the viewer; no Qt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel {

struct Type8SideInfo {
  int32_t form = 0;  // 0 uncompressed, 1 Group 4
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Type8SideInfo&) const = default;
};

// "dir/name.bin" -> "dir/name.txt"; a name without an extension gets ".txt" appended.
std::string type8_side_file_path(const std::string& bin_path);

// The side file a read uses: "dir/name.txt" when it exists, else a file of
// the folder named "name" + ".txt" in any case ("name.TXT"); when there is
// none, "dir/name.txt", the name a message gives as the one looked for.
// Names on disk differ by case; users (and other systems) do not mind it.
std::string find_type8_side_file(const std::string& bin_path);

// "form\r\nwidth\r\nheight\r\n".
std::string format_type8_side_file(const Type8SideInfo& info);

// One integer from each of the first three lines: leading blanks skipped,
// anything after the integer ignored; CR LF or LF line ends. False, with a
// reason in `error`, when a line is missing or does not start with an integer.
bool parse_type8_side_file(std::string_view text, Type8SideInfo* info, std::string* error);

enum class SideFileStatus { Ok, Missing, Unreadable, Malformed };

struct SideFileRead {
  SideFileStatus status = SideFileStatus::Missing;
  Type8SideInfo info;
  std::string error;  // one line naming the file, empty when Ok
};

// Reads and parses the side file at `side_path` (UTF-8).
SideFileRead read_type8_side_file(const std::string& side_path);

// Creates or replaces the side file atomically. 0 on success, else the file
// helpers' -2 (cannot create) or -3 (short write).
int32_t write_type8_side_file(const std::string& side_path, const Type8SideInfo& info);

// Form 0 or 1; width and height at least 1 (further limits are the caller's).
bool type8_side_info_valid(const Type8SideInfo& info);

}  // namespace quorvel
