// Reading the record list of a transaction file (layout in transaction.h).
#include "imaging/transaction/transaction.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <string_view>

#include "imaging/byte_cursor.h"

namespace transaction {

namespace {

constexpr uint8_t kFS = 0x1C;
constexpr uint8_t kGS = 0x1D;
constexpr uint8_t kRS = 0x1E;
constexpr uint8_t kUS = 0x1F;

// 4 bytes of length, 1 IDC, 1 impression, 6 positions, 1 scale flag, 2 + 2 for the size and 1
// compression code.
constexpr size_t kFingerHeader = 18;     // types 3-6
// 4 bytes of length, 1 IDC, 1 signature type, 1 representation, 1 scale flag and 2 + 2 for the
// size.
constexpr size_t kSignatureHeader = 12;  // type 8
// Only the length and the IDC.
constexpr size_t kUserHeader = 5;        // type 7

// Anything longer in a length, size or number field is not a number we use.
constexpr size_t kMaxDigits = 12;

// Digits only: an empty string, a sign or a space gives no value. Twelve digits stay far below the
// limit of uint64_t, so the loop needs no overflow check.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
  if (s.empty() || s.size() > kMaxDigits) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  return v;
}

// A count or size that fits an int (values up to 99,999,999).
std::optional<int> parse_small(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  // Counted after the spaces are gone but with leading zeros, so "000000500" is refused. Eight
  // digits fit an int, which makes the cast below exact.
  if (s.size() > 8) return std::nullopt;
  const auto v = parse_unsigned(s);
  if (!v) return std::nullopt;
  return static_cast<int>(*v);
}

// "19.69" and the like, without the C library (whose decimal point follows the locale).
std::optional<double> parse_decimal(std::string_view s) {
  // Without a dot, npos makes `whole` the entire string and `frac` is empty.
  const size_t dot = s.find('.');
  const std::string_view whole = s.substr(0, dot);
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : s.substr(dot + 1);
  // "5." and ".5" are numbers, "." alone is not. Spaces are not trimmed here, and a second dot
  // fails the digit test below.
  if ((whole.empty() && frac.empty()) || whole.size() > 6 || frac.size() > 6) return std::nullopt;
  double v = 0;
  for (char c : whole) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  double scale = 0.1;
  for (char c : frac) {
    if (c < '0' || c > '9') return std::nullopt;
    // For "19.69", 19 gains 6 * 0.1 and then 9 * 0.01.
    v += (c - '0') * scale;
    scale /= 10;
  }
  return v;
}

// Splits at RS into subfields and each of those at US into items, so 1 US 2 RS 14 US 1 gives {1,
// 2} and {14, 1}. Even an empty value yields one subfield with one empty item, so callers may read
// [0][0] without a check. The views point into `value`, whose characters must outlive them.
std::vector<std::vector<std::string_view>> split_value(std::string_view value) {
  std::vector<std::vector<std::string_view>> subfields;
  size_t start = 0;
  while (true) {
    const size_t end = value.find(static_cast<char>(kRS), start);
    const std::string_view sub = value.substr(start, end == std::string_view::npos ? end : end - start);
    std::vector<std::string_view> items;
    size_t s = 0;
    while (true) {
      const size_t e = sub.find(static_cast<char>(kUS), s);
      // When no separator is left, npos as the count takes the rest. A separator at the very end
      // therefore adds an empty last item.
      items.push_back(sub.substr(s, e == std::string_view::npos ? e : e - s));
      if (e == std::string_view::npos) break;
      s = e + 1;
    }
    subfields.push_back(std::move(items));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return subfields;
}

// Tail of a message that names a byte position in the file.
std::string where(size_t offset) { return " at offset " + std::to_string(offset); }

// `number` counts from 1, with the Type-1 record as record 1.
std::string record_label(size_t number, int type) {
  return "record " + std::to_string(number) + " (" + type_name(type) + ")";
}

// A "T.NNN:" tag starting at the cursor. False when the bytes are not one.
bool read_tag(ByteCursor& c, size_t end, int* type, int* number) {
  const size_t start = c.position();
  size_t p = start;
  const uint8_t* d = c.data();
  // Reads at most 9 digits, which always fit an int. A longer number leaves a digit where the dot
  // or colon should be, and the tag is refused.
  auto digits = [&](int* out) {
    const size_t first = p;
    uint64_t v = 0;
    while (p < end && p - first < 9 && d[p] >= '0' && d[p] <= '9') v = v * 10 + (d[p++] - '0');
    if (p == first) return false;
    *out = static_cast<int>(v);
    return true;
  };
  if (!digits(type) || p >= end || d[p] != '.') return false;
  ++p;
  if (!digits(number) || p >= end || d[p] != ':') return false;
  // The cursor moves only here, so a refused tag leaves it at the start. "14.999:" gives 14 and
  // 999 with the cursor on the first byte of the value.
  return c.seek(p + 1);
}

struct Failure {
  std::string what;
  // Byte position in the file that the message refers to; it ends up in
  // Transaction::problem_offset.
  size_t offset;
};

// One tagged record at the cursor, of the type 1.003 lists. Leaves the cursor
// after the record.
std::optional<Failure> read_tagged(ByteCursor& c, size_t number, int type, Record& rec) {
  const size_t start = c.position();
  const uint8_t* d = c.data();
  int tag_type = 0, tag_number = 0;
  // A record must open with its length field, number 1, because the record's end is known only
  // from it.
  if (!read_tag(c, c.size(), &tag_type, &tag_number) || tag_number != 1)
    return Failure{record_label(number, type) + ": no length field " + std::to_string(type) + ".001" + where(start),
                   start};
  if (tag_type != type)
    return Failure{record_label(number, type) + ": the file holds a " + type_name(tag_type) +
                       " record here; 1.003 disagrees" + where(start),
                   start};
  // Scans for the separator but gives up after 13 characters. That is one more than parse_unsigned
  // takes, so an overlong number is refused and not read as its first digits.
  size_t p = c.position();
  while (p < c.size() && d[p] != kGS && d[p] != kFS && p - c.position() <= kMaxDigits) ++p;
  const auto length = parse_unsigned(std::string_view(reinterpret_cast<const char*>(d) + c.position(),
                                                      p - c.position()));
  if (!length || p >= c.size())
    return Failure{record_label(number, type) + ": unreadable length" + where(c.position()), c.position()};
  // The smallest length covers the tag, the digits and the separator. For 14.001:250 and its
  // separator that is 11 bytes.
  if (*length < p + 1 - start)
    return Failure{record_label(number, type) + ": length " + std::to_string(*length) +
                       " is shorter than its own length field" + where(start),
                   start};
  // Compares with the bytes left after `start`, so no sum of untrusted numbers can overflow.
  if (*length > c.size() - start)
    return Failure{record_label(number, type) + " runs past the end of the file: " + std::to_string(*length) +
                       " bytes from offset " + std::to_string(start) + ", the file ends at " +
                       std::to_string(c.size()),
                   start};
  const size_t end = start + static_cast<size_t>(*length);  // one past the FS
  // The length and the closing FS must agree; this catches a wrong length before the fields are
  // taken apart.
  if (d[end - 1] != kFS)
    return Failure{record_label(number, type) + " does not end with FS" + where(end - 1), end - 1};

  // `rec` is filled only from here on, once the record's bounds have been checked.
  rec.tagged = true;
  rec.type = type;
  rec.offset = start;
  rec.length = end - start;
  // The fields, the length field first; 999 takes the rest of the record.
  c.seek(start);
  // The closing FS belongs to no field, so the field loop stops before it.
  const size_t body_end = end - 1;
  while (c.position() < body_end) {
    const size_t field_start = c.position();
    int t = 0, n = 0;
    // A bad field is a note and not a failure: the record's end is already known, so the records
    // after it can still be read.
    if (!read_tag(c, body_end, &t, &n) || t != type) {
      rec.note = "unreadable field" + where(field_start) + "; the fields after it are not shown";
      break;
    }
    Field f;
    f.number = n;
    f.offset = c.position();
    // Image data may contain any byte, GS included, so it cannot be searched for a separator. Only
    // its offset and size are kept and `value` stays empty.
    if (n == 999) {
      f.size = body_end - f.offset;
    } else {
      size_t q = f.offset;
      while (q < body_end && d[q] != kGS) ++q;
      f.size = q - f.offset;
      f.value.assign(reinterpret_cast<const char*>(d) + f.offset, f.size);
    }
    rec.fields.push_back(std::move(f));
    // `f` has been moved from, so the position comes from the stored field. The + 1 steps over the
    // GS; the last field has none, hence the limit at body_end.
    c.seek(std::min(rec.fields.back().offset + rec.fields.back().size + 1, body_end));
    if (n == 999) break;
  }
  // Goes to the record's end even when the loop stopped early, so the next record starts in the
  // right place.
  c.seek(end);
  return std::nullopt;
}

// Takes a name or an older number in any case and with trailing spaces: "wsq20 " matches WSQ20,
// and "4" gives kJpeg2000 with the label "JP2 (4)". `label` is set on every path, also for codes
// that are not supported.
Codec tagged_codec(std::string_view stored, std::string& label) {
  std::string s(stored);
  for (char& ch : s)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  while (!s.empty() && s.back() == ' ') s.pop_back();
  // Names, and the numbers older files use in their place.
  struct Entry {
    const char* name;
    // Null for a name that has no number of its own; it is tested before the comparison.
    const char* code;
    Codec codec;
  };
  static constexpr Entry kNames[] = {
      {"NONE", "0", Codec::kUncompressed}, {"WSQ20", "1", Codec::kWsq},   {"WSQ", nullptr, Codec::kWsq},
      {"JPEGB", "2", Codec::kJpeg},        {"JPEGL", "3", Codec::kJpegLossless},
      {"JP2", "4", Codec::kJpeg2000},      {"JP2L", "5", Codec::kJpeg2000}, {"PNG", "6", Codec::kPng},
  };
  for (const Entry& e : kNames) {
    if (s == e.name) {
      label = e.name;
      return e.codec;
    }
    if (e.code && s == e.code) {
      label = std::string(e.name) + " (" + e.code + ")";
      return e.codec;
    }
  }
  label = s.empty() ? std::string("not given") : s;
  return Codec::kUnsupported;
}

// Fills the image description of a tagged record from its fields.
void describe_tagged_image(Record& rec) {
  const Field* data = rec.field(999);
  const Field* hll = rec.field(6);
  const Field* vll = rec.field(7);
  // Records without image data or without both sides carry no picture, and their image members
  // stay as they were.
  if (!data || !hll || !vll) return;
  const auto w = parse_small(hll->value), h = parse_small(vll->value);
  if (!w || !h) return;
  rec.width = *w;
  rec.height = *h;
  rec.data_offset = data->offset;
  rec.data_size = data->size;
  const Field* cga = rec.field(11);
  // Without field 11 an empty string is looked up, which gives the label "not given" and
  // kUnsupported.
  rec.codec = tagged_codec(cga ? std::string_view(cga->value) : std::string_view(), rec.compression);
  if (rec.codec == Codec::kUnsupported) rec.note = "compression \"" + rec.compression + "\" is not supported";

  if (const Field* bpp = rec.field(12)) {
    // Field 12 names a colour space in Type-10 records and gives the bits per pixel in the others.
    // An unknown colour space leaves the depth unset.
    if (rec.type == 10) {  // the colour space there
      const auto parts = split_value(bpp->value);
      const std::string_view csp = parts[0][0];
      if (csp == "GRAY") rec.bits_per_pixel = 8;
      else if (csp == "RGB" || csp == "SRGB") rec.bits_per_pixel = 24;
    } else if (const auto v = parse_small(bpp->value)) {
      rec.bits_per_pixel = *v;
    }
  }
  if (rec.codec == Codec::kUncompressed && rec.bits_per_pixel == 0) {
    // Without the depth field the data's size tells grey from RGB.
    const uint64_t pixels = static_cast<uint64_t>(rec.width) * static_cast<uint64_t>(rec.height);
    // A 640 x 480 picture has 307200 pixels: as many bytes mean grey, 921600 mean RGB. Any other
    // size leaves the depth at 0.
    if (rec.data_size == pixels) rec.bits_per_pixel = 8;
    else if (rec.data_size == 3 * pixels) rec.bits_per_pixel = 24;
  }
  const Field* slc = rec.field(8);
  const Field* hps = rec.field(9);
  if (slc && hps) {
    const auto units = parse_small(slc->value);
    const auto scale = parse_small(hps->value);
    if (units && scale && *scale > 0) {
      // Unit 1 counts per inch and unit 2 per centimetre: 197 per centimetre is 500.38, so 500
      // ppi. With other units ppi is not set.
      if (*units == 1) rec.ppi = *scale;
      if (*units == 2) rec.ppi = static_cast<int>(std::lround(*scale * 2.54));
    }
  }
  if (rec.type == 13 || rec.type == 14 || rec.type == 15) {
    if (const Field* fgp = rec.field(13)) {
      // Only the first position listed is kept; a value that is not a number leaves the member
      // alone.
      if (const auto v = parse_small(split_value(fgp->value)[0][0])) rec.position = *v;
    }
  }
  if (rec.type == 10) {
    if (const Field* imt = rec.field(3)) rec.image_kind = split_value(imt->value)[0][0];
  }
}

int ppi_of(int type, int flag, const std::optional<double>& nsr, const std::optional<double>& ntr) {
  std::optional<double> ppmm = flag == 1 ? nsr : std::nullopt;
  if (flag == 0) ppmm = ntr ? ntr : (type == 4 || type == 6 || type == 8) ? std::optional<double>(19.69) : std::nullopt;
  if (!ppmm || *ppmm <= 0) return -1;
  return static_cast<int>(std::lround(*ppmm * 25.4));
}

// Binary records have no tags: the header's layout follows from the type alone, which comes from
// 1.003 because the record itself does not state it. A failure leaves `rec` unfilled.
std::optional<Failure> read_binary(ByteCursor& c, size_t number, int type, Record& rec,
                                   const std::optional<double>& nsr, const std::optional<double>& ntr) {
  const size_t start = c.position();
  const size_t header = type == 8 ? kSignatureHeader : type == 7 ? kUserHeader : kFingerHeader;
  uint32_t length = 0;
  uint8_t idc = 0;
  if (!c.u32be(length))
    return Failure{record_label(number, type) + ": the file ends inside its length" + where(start), start};
  // The length includes the header. This check and the next ensure that the header's bytes are all
  // there, which is why the reads below ignore their results; data_size cannot wrap either.
  if (length < header)
    return Failure{record_label(number, type) + ": length " + std::to_string(length) + " is shorter than its " +
                       std::to_string(header) + "-byte header" + where(start),
                   start};
  if (length > c.size() - start)
    return Failure{record_label(number, type) + " runs past the end of the file: " + std::to_string(length) +
                       " bytes from offset " + std::to_string(start) + ", the file ends at " +
                       std::to_string(c.size()),
                   start};
  c.u8(idc);
  rec.type = type;
  rec.idc = idc;
  rec.offset = start;
  rec.length = length;
  rec.data_offset = start + header;
  rec.data_size = length - header;
  if (type >= 3 && type <= 6) {
    uint8_t impression = 0, flag = 0, gca = 0, fgp[6] = {};
    uint16_t w = 0, h = 0;
    c.u8(impression);
    // All six position bytes must be read to reach the fields behind them, though only the first
    // is used.
    c.read_bytes(fgp, sizeof fgp);
    c.u8(flag);
    c.u16be(w);
    c.u16be(h);
    c.u8(gca);
    rec.width = w;
    rec.height = h;
    rec.ppi = ppi_of(type, flag, nsr, ntr);
    // 255 marks an unused position.
    if (fgp[0] != 255) rec.position = fgp[0];
    // Types 3 and 4 hold grey pixels; 5 and 6 hold one bit per pixel and are described but never
    // given a codec that decodes.
    const bool grey = type == 3 || type == 4;
    if (gca == 0) {
      rec.compression = "none";
      rec.codec = grey ? Codec::kUncompressed : Codec::kUnsupported;
      rec.bits_per_pixel = grey ? 8 : 1;
    } else if (gca == 1 && grey) {
      rec.compression = "WSQ";
      rec.codec = Codec::kWsq;
      rec.bits_per_pixel = 8;
    } else {
      rec.compression = "code " + std::to_string(gca);
      rec.codec = Codec::kUnsupported;
    }
    // The bilevel note comes first because for those types the compression code makes no
    // difference.
    if (!grey) rec.note = "bilevel fingerprint images are not decoded";
    else if (rec.codec == Codec::kUnsupported) rec.note = "compression code " + std::to_string(gca) + " is not supported";
  } else if (type == 8) {
    uint8_t signature_type = 0, representation = 0, flag = 0;
    uint16_t w = 0, h = 0;
    c.u8(signature_type);
    c.u8(representation);
    c.u8(flag);
    c.u16be(w);
    c.u16be(h);
    rec.width = w;
    rec.height = h;
    rec.ppi = ppi_of(type, flag, nsr, ntr);
    rec.bits_per_pixel = 1;
    rec.image_kind = "signature";
    // The signature's representation takes the place of a compression code. Vector data gets its
    // own codec, since it holds no pixels.
    switch (representation) {
      case 0: rec.codec = Codec::kType8Bits; rec.compression = "uncompressed bits"; break;
      case 1: rec.codec = Codec::kType8Group4; rec.compression = "Group 4"; break;
      case 2: rec.codec = Codec::kVector; rec.compression = "vector data"; break;
      default:
        rec.codec = Codec::kUnsupported;
        rec.compression = "code " + std::to_string(representation);
        rec.note = "signature representation " + std::to_string(representation) + " is not supported";
    }
  }
  // Moves past the data to the next record, whatever part of the header was read. Type 7 gets here
  // with only its IDC, offset and sizes set.
  c.seek(start + length);
  return std::nullopt;
}

}  // namespace

// The first field with that number wins. The pointer leads into `fields`, so it is valid only
// while that vector and its record stay where they are.
const Field* Record::field(int number) const {
  for (const Field& f : fields)
    if (f.number == number) return &f;
  return nullptr;
}

// Reads the Type-1 record, then walks the others in the order 1.003 lists them. Only a missing or
// unreadable Type-1 gives kNotTransaction. Any later trouble returns kOk with the records read so
// far, a description in `problem` and `complete` not set, so callers must look at `complete` as
// well as the result.
int parse_transaction(const uint8_t* data, size_t size, Transaction& out) {
  out = Transaction();
  ByteCursor c(data, size);
  static constexpr char kStart[] = "1.001:";
  // sizeof counts the closing zero, hence the - 1. The size is tested before the bytes are looked
  // at.
  if (size < sizeof kStart - 1 || std::string_view(reinterpret_cast<const char*>(data), sizeof kStart - 1) != kStart) {
    out.problem = "not a transaction file: it does not start with field 1.001";
    return kNotTransaction;
  }
  Record type1;
  if (auto failure = read_tagged(c, 1, 1, type1)) {
    out.problem = "not a transaction file: " + failure->what;
    out.problem_offset = failure->offset;
    return kNotTransaction;
  }
  // Type-1 has no IDC; -1 stands for none.
  type1.idc = -1;
  out.records.push_back(type1);
  const Record& t1 = out.records.front();
  // Ends the parse but keeps what was read; used for every problem after Type-1.
  auto stop = [&out](std::string what, size_t offset) {
    out.problem = std::move(what);
    out.problem_offset = offset;
    return kOk;
  };

  // 1.003: "1" US count, then type US IDC per record.
  const Field* cnt = t1.field(3);
  if (!cnt) return stop("record 1 (Type-1) has no file content field 1.003", t1.offset);
  // The items are views into the Type-1 record's own text, so they must not be used once records
  // are added. Types and IDCs are copied to `listed` as numbers before that happens.
  const auto entries = split_value(cnt->value);
  // The first entry has to be "1" and the number of records that follow. For 1 US 2 RS 2 US 0 RS
  // 14 US 1, two records are announced, a Type-2 with IDC 0 and a Type-14 with IDC 1.
  const auto announced = entries[0].size() == 2 && entries[0][0] == "1" ? parse_small(entries[0][1]) : std::nullopt;
  if (!announced) return stop("field 1.003 does not start with 1 and the record count" + where(cnt->offset), cnt->offset);
  struct Listed {
    int type;
    int idc;
  };
  std::vector<Listed> listed;
  for (size_t i = 1; i < entries.size(); ++i) {
    const auto type = entries[i].size() == 2 ? parse_small(entries[i][0]) : std::nullopt;
    const auto idc = entries[i].size() == 2 ? parse_small(entries[i][1]) : std::nullopt;
    if (!type || !idc)
      return stop("field 1.003: entry " + std::to_string(i + 1) + " is not a record type and IDC" + where(cnt->offset),
                  cnt->offset);
    listed.push_back({*type, *idc});
  }
  out.listed = static_cast<int>(listed.size());
  // Read before the loop because the binary records state only a flag and depend on these values
  // for their resolution.
  std::optional<double> nsr, ntr;
  if (const Field* f = t1.field(11)) nsr = parse_decimal(f->value);
  if (const Field* f = t1.field(12)) ntr = parse_decimal(f->value);
  // Type-1 may move as records are added: keep what the checks after the loop need.
  const size_t cnt_offset = cnt->offset;

  for (size_t i = 0; i < listed.size(); ++i) {
    // listed[0] is the file's second record, after Type-1.
    const size_t number = i + 2;
    const int type = listed[i].type;
    if (c.at_end())
      return stop("the file ends before " + record_label(number, type) + ", which 1.003 lists", c.position());
    // Neither a second Type-1 nor a type above 99 is accepted, and without a known layout the end
    // of such a record cannot be found.
    if (type <= 1 || type > 99)
      return stop("field 1.003 lists a record of type " + std::to_string(type) + " as record " +
                      std::to_string(number) + "; no such record can be read" + where(c.position()),
                  c.position());
    Record rec;
    // Types 3 to 8 have fixed binary headers; the rest are tagged like Type-1.
    const bool binary = type >= 3 && type <= 8;
    auto failure = binary ? read_binary(c, number, type, rec, nsr, ntr) : read_tagged(c, number, type, rec);
    if (failure) return stop(failure->what, failure->offset);
    if (!binary) {
      if (const Field* idc = rec.field(2)) {
        if (const auto v = parse_small(split_value(idc->value)[0][0])) rec.idc = *v;
      }
      // Needs the fields that read_tagged collected, so it runs after it.
      describe_tagged_image(rec);
    }
    // A differing IDC is worth a note but does not stop the parse. A note already there says more
    // and is kept.
    if (rec.idc != listed[i].idc && rec.note.empty())
      rec.note = "1.003 gives IDC " + std::to_string(listed[i].idc);
    out.records.push_back(std::move(rec));
  }
  if (!c.at_end())
    return stop(std::to_string(c.remaining()) + " bytes follow the last record 1.003 lists" + where(c.position()),
                c.position());
  // Compared only after the loop, so that a wrong count still leaves every listed record readable.
  if (*announced != out.listed)
    return stop("field 1.003 announces " + std::to_string(*announced) + " records and lists " +
                    std::to_string(out.listed) + where(cnt_offset),
                cnt_offset);
  // Reached only when all records were read, no bytes are left over and the announced count
  // matches.
  out.complete = true;
  return kOk;
}

std::string type_name(int type) { return "Type-" + std::to_string(type); }

// Codes 0 to 15 index the finger table and 20 to 36 the palm table, so 25 is entry 5, "right lower
// palm". The gap between them, and anything else, comes back as a number.
std::string position_name(int code) {
  static constexpr const char* kFingers[] = {
      "unknown finger",      "right thumb",         "right index finger",       "right middle finger",
      "right ring finger",   "right little finger", "left thumb",               "left index finger",
      "left middle finger",  "left ring finger",    "left little finger",       "plain right thumb",
      "plain left thumb",    "plain right four fingers", "plain left four fingers", "left and right thumbs",
  };
  static constexpr const char* kPalms[] = {
      "unknown palm",       "right full palm",   "right writer's palm", "left full palm",
      "left writer's palm", "right lower palm",  "right upper palm",    "left lower palm",
      "left upper palm",    "right other",       "left other",          "right interdigital",
      "right thenar",       "right hypothenar",  "left interdigital",   "left thenar",
      "left hypothenar",
  };
  // The test for >= 0 matters because the code is signed and would otherwise index before the
  // table.
  if (code >= 0 && code < static_cast<int>(std::size(kFingers))) return kFingers[code];
  if (code >= 20 && code < 20 + static_cast<int>(std::size(kPalms))) return kPalms[code - 20];
  return "position " + std::to_string(code);
}

// Returns null for a field without a known short name, so callers must check before printing.
const char* field_mnemonic(int type, int number) {
  if (type == 1) {
    // Indexed by field number; entry 0 is a filler because the fields count from 1.
    static constexpr const char* kType1[] = {nullptr, "LEN", "VER", "CNT", "TOT", "DAT", "PRY", "DAI", "ORI",
                                             "TCN",   "TCR", "NSR", "NTR", "DOM", "GMT", "DCS"};
    return number >= 0 && number < static_cast<int>(std::size(kType1)) ? kType1[number] : nullptr;
  }
  // These three numbers mean the same in every record type but Type-1, so they are settled before
  // the type is looked at.
  if (number == 1) return "LEN";
  if (number == 2) return "IDC";
  if (number == 999) return "DATA";
  if (type == 10 || type == 13 || type == 14 || type == 15) {
    switch (number) {
      case 3: return type == 10 ? "IMT" : "IMP";
      case 4: return "SRC";
      case 6: return "HLL";
      case 7: return "VLL";
      case 8: return "SLC";
      case 9: return "HPS";
      case 10: return "VPS";
      case 11: return "CGA";
      case 12: return type == 10 ? "CSP" : "BPX";
      // Field 13 changes its meaning with the type, like 3 and 12 above.
      case 13: return type == 10 ? "SAP" : type == 15 ? "PLP" : "FGP";
      default: return nullptr;
    }
  }
  return nullptr;
}

// Makes a field's value printable on one line: 1 US 2 RS 14 US 1 becomes "1, 2; 14, 1". Other
// control characters become '?'.
std::string display_value(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (char ch : value) {
    // Unsigned, because where char is signed the bytes from 0x80 up would be negative and count as
    // control characters; this way UTF-8 text passes unchanged.
    const auto b = static_cast<uint8_t>(ch);
    if (b == kRS) out += "; ";
    else if (b == kUS) out += ", ";
    else if (b < 0x20 || b == 0x7F) out += '?';
    else out += ch;
  }
  return out;
}

}  // namespace transaction
