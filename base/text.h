// Length-prefixed texts with a fixed maximum, the text type of every record and of
// the door layer's state. A value longer than the maximum is cut when assigned, so
// a long name can never overrun a field. Characters are bytes of code page 437.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

template <std::size_t Max>
class Text {
  static_assert(Max <= 255, "a length byte holds at most 255");

 public:
  static constexpr std::size_t kMax = Max;

  Text() = default;
  Text(std::string_view s) { assign(s); }            // NOLINT: texts convert freely
  Text(const char* s) { assign(std::string_view(s)); }  // NOLINT
  Text(const std::string& s) { assign(s); }           // NOLINT

  Text& operator=(std::string_view s) { assign(s); return *this; }
  Text& operator=(const char* s) { assign(std::string_view(s)); return *this; }
  Text& operator=(const std::string& s) { assign(s); return *this; }

  void assign(std::string_view s) { value_.assign(s.substr(0, Max)); }

  const std::string& str() const { return value_; }
  operator const std::string&() const { return value_; }  // NOLINT
  std::string_view view() const { return value_; }
  std::size_t size() const { return value_.size(); }
  bool empty() const { return value_.empty(); }
  const char* c_str() const { return value_.c_str(); }
  char operator[](std::size_t i) const { return value_[i]; }

  friend bool operator==(const Text& a, const Text& b) { return a.value_ == b.value_; }
  friend bool operator==(const Text& a, std::string_view b) { return a.value_ == b; }

 private:
  std::string value_;
};
