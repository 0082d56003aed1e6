// NISTCOM: a comment segment whose text is lines of "NAME value", the first
// being NIST_COM with the number of entries. A FET list holds such entries in
// insertion order with unique names; values may be absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "imaging/wsq/wsq_stream.h"

namespace wsq {

struct fet {
  int alloc = 0;  // capacity: names and values have this many slots
  int num = 0;    // entries in use
  std::vector<std::string> names;
  std::vector<std::optional<std::string>> values;
  // Name -> entry, so that long lists are not searched name by name; change
  // entries only through the functions below, which keep it in step.
  std::unordered_map<std::string, int> index;
};
using fet_ptr = std::unique_ptr<fet>;

int allocfet_ret(fet_ptr& list, int n);
// Capacity becomes n; no list or capacity 0 allocates anew. Shrinking below
// num drops the last entries.
int reallocfet_ret(fet_ptr& list, int n);
// Replaces the value of an existing name in place, or appends, growing a full
// list by max(10, alloc / 10). value == nullopt stores an entry without value.
int updatefet_ret(std::string_view name, std::optional<std::string_view> value, fet& list);
// 1 and the value when present, 0 when absent (value untouched).
int lookupfet(std::optional<std::string>& value, std::string_view name, const fet& list);
// The value, or -2 with a message when the name is absent.
int extractfet_ret(std::optional<std::string>& value, std::string_view name, const fet& list);
void free_fet(fet_ptr& list);

// "name value" lines joined by line feeds; an entry without value is written
// as "name ". The empty list gives the empty text.
int fet2string(std::string& text, const fet& list);
// A new list of capacity 100 from the text; names and values of any length.
int string2fet(fet_ptr& list, std::string_view text);

// Sets PIX_WIDTH, PIX_HEIGHT, PIX_DEPTH, PPI, LOSSY and NIST_COM. With no list
// a new one is made (and released again on failure).
int combine_nistcom(fet_ptr& list, int width, int height, int depth, int ppi, int lossy);
// combine_nistcom, then COLORSPACE, COMPRESSION, WSQ_BITRATE and NIST_COM.
int combine_wsq_attributes(fet_ptr& list, int width, int height, int depth, int ppi, int lossy,
                           float r_bitrate);
// The encoder's comment segments: the NISTCOM text (merged with `comment`
// when it starts with NIST_COM), then `comment` as a segment of its own when
// it is any other text. comment == nullptr: none. The entries always say
// PIX_DEPTH 8 and LOSSY 1: depth and lossy are accepted and not used.
int putc_nistcom_segments(const char* comment, int width, int height, int depth, int ppi,
                          int lossy, float r_bitrate, OutputBuffer& out);
// The parsed NISTCOM comment found before the first SOB, or an empty pointer.
int read_nistcom_segment(fet_ptr& list, const uint8_t* data, size_t length);
// ppi from the NISTCOM PPI entry; -1 without NISTCOM or without a value.
int get_stream_ppi(int& ppi, const uint8_t* data, size_t length);

}  // namespace wsq
