// Transaction files on arbitrary bytes: the record list must describe only
// bytes inside the file, one record after the other; every image record goes
// through its decoder (images capped as in every harness), and a decoded image has
// the size it claims. The names and texts made from a record are built too.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_limits.h"
#include "imaging/transaction/transaction.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  transaction::Transaction t;
  const int r = transaction::parse_transaction(data, size, t);
  if (r != transaction::kOk) {
    if (r != transaction::kNotTransaction || !t.records.empty() || t.problem.empty()) std::abort();
    return 0;
  }
  if (t.records.empty() || t.records[0].type != 1) std::abort();
  if (t.complete != t.problem.empty()) std::abort();
  size_t end = 0;
  unsigned sum = 0;
  for (size_t i = 0; i < t.records.size(); ++i) {
    const transaction::Record& rec = t.records[i];
    if (rec.offset != end || rec.length == 0 || rec.length > size - rec.offset) std::abort();
    end = rec.offset + rec.length;
    for (const transaction::Field& f : rec.fields) {
      if (f.offset < rec.offset || f.offset > end || f.size > end - f.offset) std::abort();
      sum += static_cast<unsigned>(transaction::display_value(f.value).size());
      if (const char* m = transaction::field_mnemonic(rec.type, f.number)) sum += static_cast<unsigned>(m[0]);
    }
    if (!rec.is_image()) continue;
    if (rec.data_offset < rec.offset || rec.data_offset > end || rec.data_size > end - rec.data_offset) std::abort();
    sum += static_cast<unsigned>(transaction::record_file_stem(rec, i + 1, t.records.size()).size());
    sum += static_cast<unsigned>(transaction::stored_file(data, size, rec).size());
    transaction::DecodedImage image;
    std::string why;
    const int d = transaction::decode_record(data, size, rec, image, why, fuzz_limits::kMaxPixels);
    if (d != transaction::kOk) {
      if (d >= 0 || why.empty() || !image.pixels.empty()) std::abort();
      continue;
    }
    if (image.width < 1 || image.height < 1 || (image.channels != 1 && image.channels != 3) ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) *
                                   static_cast<size_t>(image.channels))
      std::abort();
    for (uint8_t v : image.pixels) sum += v;
  }
  if (t.complete && end != size) std::abort();
  return sum == 0xFFFFFFFFu ? 1 : 0;  // keeps the reads from being optimised away
}
