// The codecs' own diagnostic lines ("ERROR : wsq_decode_mem : ..."), kept as
// values for the caller instead of going straight to standard error.
//
// A codec reports each line with diagnostic(). The line goes to the innermost
// DiagnosticScope open on the calling thread, which keeps the last error
// line; it is echoed to standard error only when that scope echoes. With no
// scope open a line goes to standard error when the program has left echoing
// on (the default), as it always did.
//
// The library's calls (image_file.h) open a scope each and hand the last line
// back in their error slot (ImagingError::detail), so a caller learns why a
// codec failed from the call itself; the converter shows the lines
// themselves only with --verbose (set_diagnostic_echo).
#pragma once

#include <string>

namespace quorvel {

// printf-style; one line, its '\n' included as the codecs write it.
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Whether lines reach standard error (new scopes take it when they open). A
// program's choice, made once at start: true by default, so a program that
// never chooses sees the lines as before; the converter turns it off unless
// --verbose.
void set_diagnostic_echo(bool echo);
bool diagnostic_echo();

class DiagnosticScope {
 public:
  DiagnosticScope();  // echoes as diagnostic_echo() says
  explicit DiagnosticScope(bool echo);
  ~DiagnosticScope();
  DiagnosticScope(const DiagnosticScope&) = delete;
  DiagnosticScope& operator=(const DiagnosticScope&) = delete;

  // The last error line ("ERROR ...") reported while the scope was innermost
  // (or by a scope opened inside it), without its line end; empty when none.
  const std::string& last_line() const { return last_; }
  // The reason in that line: the text after its last ':' ("premature End Of
  // Buffer" from "ERROR : getc_byte : premature End Of Buffer").
  std::string last_reason() const;

 private:
  friend void diagnostic(const char* format, ...);
  DiagnosticScope* outer_;
  bool echo_;
  std::string last_;
};

}  // namespace quorvel
