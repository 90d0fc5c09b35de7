// DOS names on a POSIX file system.
//
// The BBS world writes names like DORINFO1.DEF or ExitInfo.Bbs and matches them
// without regard to case. A name in its DOS form (a backslash is a path separator,
// "C:" is mapped through LT_DRIVE_C when that is set) is resolved component by
// component in its directory, exact spelling first, then without regard to case
// (ASCII letters only). A name that does not exist yet keeps the spelling it was
// given. Nothing here opens a file or counts as a file call of the fault seam.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The POSIX path for a DOS name. Existing components are found without regard to
// case; a last component that does not exist keeps its spelling. Returns kOk, or
// kPathNotFound for a directory that does not exist or an unmapped drive letter.
int ResolveDosName(std::string_view dosName, std::string* posixPath);

// Directory search: true when an entry matches the name; "*" and "?" match in the
// last component, which matches directories too.
bool FileExists(std::string_view dosName);
// The entries of a directory whose names match the last component of a DOS pattern
// ("*" and "?" as in FileExists), as the directory spells them, in name order. A
// directory that cannot be read lists nothing.
std::vector<std::string> MatchingNames(std::string_view dosPattern);

// A DOS name taken apart: the POSIX directory that holds the last component (found
// component by component), and the last component as it was written.
struct DosNameParts {
  std::string dir;   // "" for the current directory
  std::string last;  // "" when the name ends in a separator or is a root
};
// kOk, or kPathNotFound when a directory on the way (or the one that holds the last
// component) does not exist, or for an unmapped drive letter.
int SplitDosName(std::string_view dos, DosNameParts* out);
// dir and name with one "/" between them; name alone when dir is "".
std::string JoinPath(const std::string& dir, std::string_view name);
// The directory to list or open for a `DosNameParts::dir` ("." for "").
inline std::string ListingDir(const std::string& dir) { return dir.empty() ? "." : dir; }

}  // namespace platform
