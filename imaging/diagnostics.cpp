/*
 * Formats diagnostic lines and routes each to the innermost scope of the calling thread. Open
 * scopes form a per-thread stack linked through outer_: the constructor pushes, the destructor
 * pops, so they must close in reverse order on the thread that opened them.
 */
#include "imaging/diagnostics.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string_view>

namespace quorvel {

namespace {

thread_local DiagnosticScope* g_innermost = nullptr;
std::atomic<bool> g_echo{true};

std::string trimmed(std::string s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

void set_diagnostic_echo(bool echo) { g_echo.store(echo); }
bool diagnostic_echo() { return g_echo.load(); }

void diagnostic(const char* format, ...) {
  char buffer[1024];
  va_list args;
  va_start(args, format);
  // A line longer than 1023 characters is cut to fit; only a formatting error drops it.
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n < 0) return;
  DiagnosticScope* scope = g_innermost;
  // An open scope's own setting wins, so a later set_diagnostic_echo does not change it.
  if (scope ? scope->echo_ : diagnostic_echo()) {
    std::fputs(buffer, stderr);
    std::fflush(stderr);
  }
  // Warnings pass; the reason a call failed is its last error line.
  if (scope && std::string_view(buffer).starts_with("ERROR")) scope->last_ = trimmed(buffer);
}

DiagnosticScope::DiagnosticScope() : DiagnosticScope(diagnostic_echo()) {}

DiagnosticScope::DiagnosticScope(bool echo) : outer_(g_innermost), echo_(echo) { g_innermost = this; }

DiagnosticScope::~DiagnosticScope() {
  g_innermost = outer_;
  // An inner scope without an error leaves the outer one's earlier line in place.
  if (outer_ && !last_.empty()) outer_->last_ = last_;
}

std::string DiagnosticScope::last_reason() const {
  const size_t colon = last_.find_last_of(':');
  return trimmed(colon == std::string::npos ? last_ : last_.substr(colon + 1));
}

}  // namespace quorvel
