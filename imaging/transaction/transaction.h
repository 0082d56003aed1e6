// Transaction files: the record files agencies exchange fingerprints and
// signatures in (".an2", ".eft", ".nist", ".int"), traditional binary form.
//
// A file is a sequence of records. The first is a tagged Type-1 record whose
// field 1.003 lists every following record (type and IDC); binary records
// carry no type of their own, so that list is what tells how to read them.
//
// Tagged records (every type but 3-8): fields "T.NNN:value" separated by GS,
// the record ended by FS; subfields separated by RS, items by US. Field T.001
// is the record's length in bytes (FS included), T.002 its IDC. Field 999,
// when present, comes last and holds binary data up to the final FS.
// Image fields: 006 width, 007 height, 008 scale units (0 none, 1 per inch,
// 2 per cm), 009/010 horizontal/vertical pixel scale, 011 compression, 012
// bits per pixel (colour space in Type-10), 013 finger or palm position.
//
// Binary records, big-endian:
//   types 3-6  LEN(4) IDC(1) impression(1) positions(6) resolution flag(1)
//              width(2) height(2) compression(1: 0 none, 1 WSQ), image data
//   type 7     LEN(4) IDC(1) user-defined data
//   type 8     LEN(4) IDC(1) signature type(1) representation(1: 0 bits,
//              1 Group 4, 2 vector data) resolution flag(1) width(2)
//              height(2), data
// The resolution flag tells which resolution the image has: 0 the minimum
// scanning resolution, which Type-1 gives as the nominal transmitting
// resolution (1.012, pixels per mm; 19.69 for types 4, 6 and 8 when it is
// missing), 1 the native scanning resolution (1.011).
//
// Reading stops at the first record that cannot be read (a length past the
// end, a record that is not what 1.003 says, a missing FS, a type we cannot
// step over); every record before it is kept and the reason is reported.
// Everything here keeps its state per call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>


namespace transaction {

// How a record's image bytes are coded.
enum class Codec {
  kNone,            // not an image record
  kUncompressed,    // raw grey (8 bits) or RGB (24 bits) pixels
  kWsq,
  kJpeg,            // baseline JPEG: the toolkit decodes it
  kJpegLossless,    // lossless JPEG: the toolkit is asked and may refuse
  kJpeg2000,
  kPng,             // the toolkit decodes it
  kType8Bits,       // Type-8 uncompressed bits
  kType8Group4,     // Type-8 Group 4 code
  kVector,          // Type-8 vector data: no raster
  kUnsupported,     // a compression we do not know
};

struct Field {
  int number = 0;         // NNN of "T.NNN"
  std::string value;      // bytes between ':' and GS (RS and US kept); empty for 999
  size_t offset = 0;      // of the value in the file
  size_t size = 0;        // of the value (999: the binary data)
};

struct Record {
  int type = 0;           // from 1.003 (tagged records' own tag agrees)
  int idc = -1;           // -1 when the record does not give one
  bool tagged = false;
  size_t offset = 0;      // first byte in the file
  size_t length = 0;      // whole record, as its length field says
  std::vector<Field> fields;  // tagged records only, in file order

  Codec codec = Codec::kNone;
  std::string compression;    // label for people: "WSQ20", "none", "Group 4", ...
  int width = 0, height = 0;
  int bits_per_pixel = 0;     // 8 or 24 for uncompressed pixels; 1 for Type-8; 0 unknown
  int ppi = -1;               // -1 when the file does not say
  int position = -1;          // finger or palm position code; -1 none
  std::string image_kind;     // Type-10's image type ("FACE", ...), else empty
  size_t data_offset = 0;     // the image bytes in the file
  size_t data_size = 0;
  std::string note;           // what is odd about this record, empty when nothing

  bool is_image() const { return codec != Codec::kNone; }
  // The field's value, or nullptr when the record has no such field.
  const Field* field(int number) const;
};

struct Transaction {
  std::vector<Record> records;  // Type-1 first
  bool complete = false;        // every listed record read and nothing left over
  std::string problem;          // why reading stopped; empty when complete
  size_t problem_offset = 0;    // where in the file it stopped
  int listed = 0;               // records 1.003 lists after Type-1
};

// Results of parse_transaction and decode_record.
constexpr int kOk = 0;
constexpr int kNotTransaction = -1;   // no readable Type-1 record at the start
constexpr int kNoImage = -2;          // the record holds no raster image
constexpr int kUnsupportedCoding = -3;  // a coding we cannot decode
constexpr int kBadImage = -4;         // sizes, data or the codec refuse the image
constexpr int kTooLarge = -5;         // more pixels than the caller allows
constexpr int kNeedsToolkit = -6;     // JPEG or PNG: decode `data` with the toolkit

// Reads the record list. kOk when Type-1 was read (the file may still be
// damaged: see `complete` and `problem`); kNotTransaction otherwise, with the
// reason in out.problem. `out` is replaced either way.
int parse_transaction(const uint8_t* data, size_t size, Transaction& out);

struct DecodedImage {
  std::vector<uint8_t> pixels;  // width * height * channels, rows top to bottom, RGB interleaved
  int width = 0;
  int height = 0;
  int channels = 0;             // 1 grey, 3 RGB
  int wsq_software = -1;        // WSQ records: the frame header's implementation number
  std::string note;             // what disagrees with the record (size, damaged code), else empty
};

// Decodes the image of `record` (from parse_transaction over the same bytes).
// kOk with `out` set; otherwise a negative code, `out` untouched, and the
// reason in `why`. Images of more than `max_pixels` are refused before any
// image-sized allocation; callers pass the library's setting
// (get_max_image_pixels), so there is no default here.
int decode_record(const uint8_t* data, size_t size, const Record& record, DecodedImage& out, std::string& why,
                  int64_t max_pixels);

// "right thumb", "left full palm", ...; "position N" for codes without a name.
std::string position_name(int code);

// "Type-14", "Type-4", ...
std::string type_name(int type);

// Mnemonic of a tagged field ("CNT", "HLL", ...), empty when we know none.
const char* field_mnemonic(int type, int number);

// The field value for reading: RS shown as "; ", US as ", ", other control
// bytes as '?'.
std::string display_value(const std::string& value);

// What a record's stored image bytes are called on disk: ".wsq", ".jp2",
// ".jpc", ".png", ".jpg", ".bin" (Type-8), ".pgm"/".ppm" (uncompressed 8/24
// bits holding the whole image), ".raw" otherwise; empty for records without
// an image.
std::string stored_extension(const uint8_t* data, size_t size, const Record& record);

// The file holding the stored bytes unchanged: the bytes themselves, behind a
// PGM/PPM header for uncompressed pixels. Empty when stored_extension is.
std::vector<uint8_t> stored_file(const uint8_t* data, size_t size, const Record& record);

// "04-type14-right-thumb": record number (1-based, at least two digits, as
// many as the largest number needs), type and position or image type.
std::string record_file_stem(const Record& record, size_t number, size_t record_count);

}  // namespace transaction
