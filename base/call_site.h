// The place of a call, for the address of a run-time error: std::source_location
// where the standard library has it, the compiler's own builtins where it does not
// (clang 14 over this library, which builds the fuzz targets). Either way the file
// and the line of the call.
#pragma once

#include <source_location>

#if defined(__cpp_lib_source_location)
using CallSite = std::source_location;
#else
struct CallSite {
  static constexpr CallSite current(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return CallSite{file, line};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return line_; }
  const char* file_;
  unsigned line_;
};
#endif
