// The release of Vornex, one for every program: the project's version, which the
// build passes in as VORN_VERSION ("1.20"). The door calls itself V1.20 on its
// screens; the programs' --version answers and the manual pages name the same
// release.
#pragma once

#include <string>
#include <string_view>

#ifndef VORN_VERSION
#error "VORN_VERSION is set by the build from the project's version"
#endif

inline constexpr char kVornVersion[] = VORN_VERSION;

// The answer to --version: "vorncfg (Vornex) 1.20".
inline std::string VersionLine(std::string_view program) {
  return std::string(program) + " (Vornex) " + kVornVersion;
}
