// The drop files the Linux BBS hosts write, kept byte for byte in
// tests/fixtures/hosts/<host>/, and the line-end conversions the tests read them in.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/files.h"

namespace host_fixtures {

// The bytes of tests/fixtures/hosts/<relative>; a missing or empty fixture is a failure.
inline std::string Read(const std::string& relative) {
  const std::string path = std::string(VORN_SOURCE_DIR) + "/tests/fixtures/hosts/" + relative;
  std::string bytes = support::ReadFile(path);
  EXPECT_FALSE(bytes.empty()) << "no fixture " << path;
  return bytes;
}

// Every CR LF as LF.
inline std::string WithLf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Every line end as CR LF.
inline std::string WithCrLf(const std::string& text) {
  std::string out;
  for (char c : WithLf(text)) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace host_fixtures
