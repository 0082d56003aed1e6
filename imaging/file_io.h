// Whole-file helpers of the imaging library. 0 on success; -2..-4 on failure
// with one line on stderr naming the path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The file's size in bytes, or -2 (cannot open), -3 (seek failed), -4 (tell failed).
int64_t filesize(const char* path);

// Reads the whole file. -2 cannot open, -3 no memory, -4 short read.
int32_t read_raw_from_filesize(const char* path, std::vector<uint8_t>& buffer);

// Writes the bytes to a temporary file beside `path` and renames it into place,
// so a failed save leaves an existing file untouched and no partial file.
// -2 when the file cannot be created, -3 when not every byte was written.
// `flush_to_disk` false skips waiting for the disk before the rename, for
// files that are cheaper to make again than to wait for (thumbnails).
int32_t write_raw_from_memsize(const char* path, const uint8_t* data, size_t length, bool flush_to_disk = true);

// UTF-8 to UTF-16 with U+FFFD for every malformed sequence. Paths on this
// platform are opened as UTF-8; the conversion serves platforms whose open
// call takes UTF-16.
std::u16string utf8_to_wide_path(const std::string& path);
