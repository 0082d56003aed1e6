// Small helpers for building WSQ byte sequences in tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "imaging/byte_cursor.h"

namespace wsqtest {

using Bytes = std::vector<uint8_t>;

// Sized first, then written: gcc 12 reports growth by push_back/insert on
// short vectors as out-of-bounds writes at -O3.
inline void add(Bytes& b, std::initializer_list<int> values) {
  size_t at = b.size();
  b.resize(at + values.size());
  for (int v : values) b[at++] = static_cast<uint8_t>(v);
}
inline void add16(Bytes& b, unsigned v) { add(b, {static_cast<int>(v >> 8), static_cast<int>(v & 0xFF)}); }
inline void add_text(Bytes& b, const std::string& s) {
  for (char c : s) b.push_back(static_cast<uint8_t>(c));
}

inline ByteCursor cursor_of(const Bytes& b) { return ByteCursor(b.data(), b.size()); }

// Runs f with stderr captured and returns what was written.
template <typename F>
std::string stderr_of(F&& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

}  // namespace wsqtest
