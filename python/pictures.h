// What the Python module asks of the library, in plain C++ types. Every
// function keeps its state to itself (the per-call library and dispatch
// functions, never the output slots), so the module runs them with the
// interpreter lock released, several at once. Failures come back as values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {
struct TransactionFile;
}

namespace quorvel::python {

enum class Problem { None, File, Data };

struct Failure {
  Problem problem = Problem::None;
  int error_number = 0;  // File: errno when known
  std::string message;   // the library's reason
  explicit operator bool() const { return problem != Problem::None; }
};

// Rows top to bottom, `channels` bytes per pixel (1 grey, 3 RGB), no padding.
struct Picture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t channels = 1;
  std::vector<uint8_t> pixels;
};

// Auto: grey when every pixel has r = g = b, else RGB. Grey: one byte per
// pixel by the library's rule (r + g + b) / 3. Rgb: always three.
enum class ColourMode { Auto, Grey, Rgb };

// Any image file the converter reads, by the converter's rules (toolkit
// formats by lower-case extension, Type-8 ".bin" with its side text file).
Failure read_picture(const std::string& path, ColourMode mode, Picture& out);

struct WriteOptions {
  double bitrate = 0.75;
  int32_t ppi = 500;
  std::optional<std::string> comment;
  std::optional<int32_t> type8_form;  // 0 uncompressed, 1 Group 4
};

// The writer chosen by the name's extension as `quorvel-convert convert` does.
Failure write_picture(const std::string& path, const Picture& picture, const WriteOptions& options);

// WSQ streams in memory. `grey` has one channel.
Failure decode_wsq(const uint8_t* data, size_t size, Picture& out);
Failure encode_wsq(const Picture& grey, double bitrate, int32_t ppi, const std::optional<std::string>& comment,
                   std::vector<uint8_t>& stream);

// `quorvel-convert info --json`'s object for a file, as JSON text. Goes
// through the library's slot functions for some formats: call it holding the
// interpreter lock.
Failure describe_file(const std::string& path, std::string& json);
// The same keys for a WSQ stream held in memory (no "file").
Failure describe_wsq(const uint8_t* data, size_t size, std::string& json);

// The image of record `index` of a transaction file read by open_transaction
// (dispatch/transaction_dispatch.h), decoded by the library or, for JPEG and
// PNG records, the toolkit.
Failure decode_record_picture(const TransactionFile& file, size_t index, ColourMode mode, Picture& out);

// A File failure when `path` cannot be opened for reading (or is a folder).
Failure file_problem(const std::string& path);

}  // namespace quorvel::python
