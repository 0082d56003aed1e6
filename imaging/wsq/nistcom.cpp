// NISTCOM text: entries "NAME value" separated by line feeds, the first being
// "NIST_COM <number of entries>". It travels in a COM segment before the
// first SOB. Parsing: a name runs to the first space or tab, the value to the
// end of the line; blanks and line feeds between entries are skipped.
#include "imaging/diagnostics.h"
#include "imaging/wsq/nistcom.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace wsq {

namespace {

// Exact, case-sensitive match through the index map, or -1. The map has to stay in step with
// names: updatefet_ret adds to it and resize_fet removes from it.
int find_entry(const fet& list, std::string_view name) {
  const auto it = list.index.find(std::string(name));
  return it == list.index.end() ? -1 : it->second;
}

// Sets the capacity to n and drops entries from the end when n is below num. alloc is written
// last, so after a failed growth it still gives a slot count that both vectors have.
int resize_fet(fet& list, int n) {
  // The names serve as keys here, so the index entries must go before the vectors shrink.
  for (; list.num > n; --list.num) list.index.erase(list.names[static_cast<size_t>(list.num - 1)]);
  try {
    list.names.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : reallocfet_ret : realloc : fet->names\n");
    return -2;
  }
  try {
    list.values.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : reallocfet_ret : realloc : fet->values");
    return -3;
  }
  list.alloc = n;
  return 0;
}

}  // namespace

// Makes n unused slots; alloc counts slots, num the entries in use. The list is built aside and
// replaces the caller's only on success. A negative n counts as 0.
int allocfet_ret(fet_ptr& list, int n) {
  if (n < 0) n = 0;
  fet_ptr f(new (std::nothrow) fet);
  if (!f) {
    quorvel::diagnostic("ERROR : allocfet_ret : malloc : fet\n");
    return -2;
  }
  try {
    f->names.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : allocfet_ret : calloc : fet->names\n");
    return -3;
  }
  try {
    f->values.resize(static_cast<size_t>(n));
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : allocfet_ret : calloc : fet->values\n");
    return -4;
  }
  f->alloc = n;
  list = std::move(f);
  return 0;
}

int reallocfet_ret(fet_ptr& list, int n) {
  // A null list or one without slots has no entries to keep, so a new one takes its place.
  if (!list || list->alloc == 0) return allocfet_ret(list, n);
  return resize_fet(*list, n < 0 ? 0 : n);
}

// A known name keeps its position and only its value changes; a new name goes to the end. A
// nullopt value stores the entry without a value.
int updatefet_ret(std::string_view name, std::optional<std::string_view> value, fet& list) {
  const int i = find_entry(list, name);
  if (i >= 0) {
    try {
      list.values[static_cast<size_t>(i)] =
          value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    } catch (const std::bad_alloc&) {
      quorvel::diagnostic("ERROR : updatefet_ret : malloc : fet->values[]\n");
      return -2;
    }
    return 0;
  }
  if (list.num >= list.alloc) {
    // Grows by a tenth but by at least 10 slots: 6 becomes 16, 100 becomes 110, 200 becomes 220.
    const int grow = std::max(10, list.alloc / 10);
    if (int ret = resize_fet(list, list.alloc + grow)) return ret;
  }
  const size_t slot = static_cast<size_t>(list.num);
  try {
    list.names[slot] = std::string(name);
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : updatefet_ret : malloc : fet->names[]\n");
    return -3;
  }
  try {
    list.values[slot] = value ? std::optional<std::string>(std::string(*value)) : std::nullopt;
    // num rises only after name, value and index entry are all stored. If one of the last two
    // fails, the handler empties the slot and the next append uses it again.
    list.index.emplace(list.names[slot], list.num);
  } catch (const std::bad_alloc&) {
    list.names[slot].clear();
    list.values[slot].reset();
    quorvel::diagnostic("ERROR : updatefet_ret : malloc : fet->values[]\n");
    return -4;
  }
  ++list.num;
  return 0;
}

// An absent name is a normal result here: 0, with value untouched. 1 says only that the name
// exists; its value may still be nullopt. extractfet_ret treats absence as an error instead.
int lookupfet(std::optional<std::string>& value, std::string_view name, const fet& list) {
  const int i = find_entry(list, name);
  if (i < 0) return 0;
  try {
    value = list.values[static_cast<size_t>(i)];
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : lookupfet : malloc : value\n");
    return -2;
  }
  return 1;
}

int extractfet_ret(std::optional<std::string>& value, std::string_view name, const fet& list) {
  const int i = find_entry(list, name);
  if (i < 0) {
    quorvel::diagnostic("ERROR : extractfet_ret : feature %.*s not found\n",
                 static_cast<int>(name.size()), name.data());
    return -2;
  }
  try {
    value = list.values[static_cast<size_t>(i)];
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : extractfet_ret : malloc : value\n");
    return -3;
  }
  return 0;
}

void free_fet(fet_ptr& list) { list.reset(); }

int fet2string(std::string& text, const fet& list) {
  try {
    std::string s;
    for (int i = 0; i < list.num; ++i) {
      if (i) s += '\n';
      s += list.names[static_cast<size_t>(i)];
      // Written even when there is no value: string2fet needs the blank to end the name, and then
      // reads the entry back as nullopt.
      s += ' ';
      if (const auto& v = list.values[static_cast<size_t>(i)]) s += *v;
    }
    text = std::move(s);
  } catch (const std::bad_alloc&) {
    quorvel::diagnostic("ERROR : fet2string : malloc : str\n");
    return -2;
  }
  return 0;
}

// "NIST_COM 2\nPPI 500" gives two entries, with values "2" and "500". The count in the text is
// stored like any other value and does not steer the parse. A repeated name overwrites the earlier
// value, and blanks inside a value are kept.
int string2fet(fet_ptr& list, std::string_view text) {
  fet_ptr f;
  int ret;
  if ((ret = allocfet_ret(f, 100))) return ret;
  size_t i = 0;
  const size_t n = text.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (i < n) {
    const size_t name_start = i;
    while (i < n && !blank(text[i])) ++i;
    const std::string_view name = text.substr(name_start, i - name_start);
    // Only a text that begins with a blank gets here, since the skip after each value leaves i on
    // a non-blank character or at the end.
    if (name.empty()) {
      quorvel::diagnostic("ERROR : string2fet : empty name string found\n");
      return -2;
    }
    while (i < n && blank(text[i])) ++i;
    const size_t value_start = i;
    while (i < n && text[i] != '\n') ++i;
    const std::string_view value = text.substr(value_start, i - value_start);
    while (i < n && (blank(text[i]) || text[i] == '\n')) ++i;
    if ((ret = updatefet_ret(name, value.empty() ? std::nullopt : std::optional(value), *f))) return ret;
  }
  list = std::move(f);
  return 0;
}

namespace {
int set_number(const char* name, long long v, fet& list) {
  const std::string s = std::to_string(v);
  return updatefet_ret(name, s, list);
}
// The count includes the NIST_COM entry itself, so this has to run after the other entries are in
// place.
int set_count(fet& list) { return set_number("NIST_COM", list.num, list); }

// Leading blanks and a sign allowed; stops at the first non-digit; 0 when
// no digit comes first. Clamped instead of overflowing.
int parse_decimal(const std::string& s) {
  errno = 0;
  long v = std::strtol(s.c_str(), nullptr, 10);
  // Matters where long is wider than int: 3000000000 becomes 2147483647. Beyond the range of long,
  // strtol itself returns the nearest limit.
  if (v > INT_MAX) v = INT_MAX;
  if (v < INT_MIN) v = INT_MIN;
  return static_cast<int>(v);
}
}  // namespace

// Creates the list when it is null, and then also frees it on failure. A list the caller brought
// is kept on failure, possibly with some entries already updated.
int combine_nistcom(fet_ptr& list, int width, int height, int depth, int ppi, int lossy) {
  const bool owned = !list;
  int ret = 0;
  auto fail = [&](int code) {
    if (owned) list.reset();
    return code;
  };
  if (owned) {
    if ((ret = allocfet_ret(list, 6))) return fail(ret);
    // Goes in first so that it heads the text; later updates change its value but not its
    // position.
    if ((ret = updatefet_ret("NIST_COM", "6", *list))) return fail(ret);
  }
  fet& f = *list;
  if ((ret = set_number("PIX_WIDTH", width, f))) return fail(ret);
  if ((ret = set_number("PIX_HEIGHT", height, f))) return fail(ret);
  if ((ret = set_number("PIX_DEPTH", depth, f))) return fail(ret);
  if ((ret = set_number("PPI", ppi, f))) return fail(ret);
  std::optional<std::string> old;
  ret = lookupfet(old, "LOSSY", f);
  if (ret < 0) return fail(ret);
  // Once lossy, an image stays so: an old "1" survives a request for 0. If the entry is absent,
  // has no value or parses as 0, the new setting is written.
  if (ret == 1 && old && parse_decimal(*old) != 0 && lossy == 0) {
    quorvel::diagnostic("WARNING : combine_nistcom : request to unset lossy flag ignored\n");
  } else if ((ret = set_number("LOSSY", lossy, f))) {
    return fail(ret);
  }
  if ((ret = set_count(f))) return fail(ret);
  return 0;
}

int combine_wsq_attributes(fet_ptr& list, int width, int height, int depth, int ppi, int lossy,
                           float r_bitrate) {
  const bool owned = !list;
  int ret;
  auto fail = [&](int code) {
    if (owned) list.reset();
    return code;
  };
  if ((ret = combine_nistcom(list, width, height, depth, ppi, lossy))) return fail(ret);
  fet& f = *list;
  if ((ret = updatefet_ret("COLORSPACE", "GRAY", f))) return fail(ret);
  if ((ret = updatefet_ret("COMPRESSION", "WSQ", f))) return fail(ret);
  char rate[64];
  // Six decimals: 0.75 is written as "0.750000". Even the largest finite float needs fewer than 64
  // characters.
  std::snprintf(rate, sizeof rate, "%f", static_cast<double>(r_bitrate));
  if ((ret = updatefet_ret("WSQ_BITRATE", rate, f))) return fail(ret);
  // Counted again because three names may have been added since combine_nistcom: a list created
  // there goes from 6 entries to 9.
  if ((ret = set_count(f))) return fail(ret);
  return 0;
}

int putc_nistcom_segments(const char* comment, int width, int height, int /*depth*/, int ppi,
                          int /*lossy*/, float r_bitrate, OutputBuffer& out) {
  fet_ptr list;
  const char* general = nullptr;
  int ret;
  if (comment) {
    // A comment with this prefix is merged into the NISTCOM entries and yields one segment. Other
    // text is written unchanged as a second comment segment after the NISTCOM one.
    if (std::strncmp(comment, "NIST_COM", 8) == 0) {
      if ((ret = string2fet(list, comment))) return ret;
    } else {
      general = comment;
    }
  }
  // The stream always describes 8-bit lossy data, whatever the caller passed.
  if ((ret = combine_wsq_attributes(list, width, height, 8, ppi, 1, r_bitrate))) return ret;
  std::string text;
  if ((ret = fet2string(text, *list))) return ret;
  list.reset();
  if ((ret = putc_comment_segment(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out)))
    return ret;
  if (general)
    return putc_comment_segment(reinterpret_cast<const uint8_t*>(general), std::strlen(general), out);
  return 0;
}

int read_nistcom_segment(fet_ptr& list, const uint8_t* data, size_t length) {
  ByteCursor cursor(data, length);
  uint16_t marker;
  int ret;
  if ((ret = getc_marker_wsq(marker, marker_kind::soi, cursor))) return ret;
  for (;;) {
    if ((ret = getc_marker_wsq(marker, marker_kind::any, cursor))) return ret;
    // Reaching the first block without a NISTCOM is not an error: the result is 0 with a null
    // list.
    if (marker == kSOB) {
      list.reset();
      return 0;
    }
    if (marker == kCOM) {
      static constexpr char kTag[] = "NIST_COM";
      // The two bytes skipped are the segment's length field. The cursor does not move during this
      // look ahead, so getc_comment or the skip below still starts at that field.
      const size_t avail = cursor.remaining() > 2 ? cursor.remaining() - 2 : 0;
      const size_t look = std::min<size_t>(8, avail);
      if (look == 8 && std::memcmp(cursor.here() + 2, kTag, 8) == 0) {
        std::string text;
        if ((ret = getc_comment(text, cursor))) return ret;
        fet_ptr parsed;
        if ((ret = string2fet(parsed, text))) return ret;
        list = std::move(parsed);
        return 0;
      }
    }
    if ((ret = getc_skip_marker_segment(marker, cursor))) return ret;
  }
}

int get_stream_ppi(int& ppi, const uint8_t* data, size_t length) {
  fet_ptr list;
  int ret;
  if ((ret = read_nistcom_segment(list, data, length))) return ret;
  if (!list) {
    ppi = -1;
    return 0;
  }
  std::optional<std::string> value;
  // A NISTCOM without a PPI entry is an error, whereas an entry without a value gives -1, as does
  // a stream without a NISTCOM.
  if ((ret = extractfet_ret(value, "PPI", *list))) return ret;
  ppi = value ? parse_decimal(*value) : -1;
  return 0;
}

}  // namespace wsq
