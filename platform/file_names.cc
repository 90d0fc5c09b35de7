// DOS names on a POSIX file system: each component found in its directory, exact
// spelling first, then without regard to case; a drive letter through LT_DRIVE_x.
#include "platform/file_names.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_error.h"
#include "platform/process.h"

namespace platform {
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool HasWildcard(std::string_view s) {
  return s.find_first_of("*?") != std::string_view::npos;
}

// Case is folded for ASCII letters only: bytes above 127 are code page 437 in a DOS
// name but usually UTF-8 on the disk, and no fold would agree with both.
char FoldCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

// DOS wildcards: '*' any run of characters, '?' any one character, without regard to
// case. As in a DOS directory search, "NAME.*" also finds NAME without an extension.
bool WildcardMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  if (p == pattern.size()) return true;
  return pattern.substr(p) == ".*" && name.find('.') == std::string_view::npos;
}


// Finds name in dir: the exact spelling when it exists, else the first entry (in byte
// order, so that the choice is the same on every run) that differs only in case.
// Returns 0 with *found set, ENOENT when there is no such entry, or the errno of a
// directory that cannot be listed.
int FindEntry(const std::string& dir, std::string_view name, std::string* found) {
  struct stat st;
  std::string exact = JoinPath(dir, name);
  if (lstat(exact.c_str(), &st) == 0) {
    *found = std::string(name);
    return 0;
  }
  DIR* d = opendir(ListingDir(dir).c_str());
  if (d == nullptr) return errno;
  bool any = false;
  std::string best;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (SameIgnoringCase(entry, name) && (!any || entry < best)) {
      best = std::string(entry);
      any = true;
    }
  }
  closedir(d);
  if (!any) return ENOENT;
  *found = best;
  return 0;
}

}  // namespace

std::string JoinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

int SplitDosName(std::string_view dos, DosNameParts* out) {
  *out = DosNameParts{};
  if (dos.empty()) return kPathNotFound;
  std::string base;
  if (dos.size() >= 2 && dos[1] == ':') {
    char drive = FoldCase(dos[0]);
    if (drive < 'A' || drive > 'Z') return kPathNotFound;
    std::string root = GetEnv((std::string("LT_DRIVE_") + drive).c_str());
    if (root.empty()) return kPathNotFound;
    base = root;
    dos.remove_prefix(2);
  } else if (IsSeparator(dos[0])) {
    base = "/";
  }

  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= dos.size(); ++i) {
    if (i == dos.size() || IsSeparator(dos[i])) {
      if (i > start) parts.push_back(dos.substr(start, i - start));
      start = i + 1;
    }
  }

  std::string dir = base;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string_view part = parts[i];
    if (part == "." || part == "..") {
      dir = JoinPath(dir, part);
      continue;
    }
    std::string found;
    if (HasWildcard(part) || FindEntry(dir, part, &found) != 0) return kPathNotFound;
    dir = JoinPath(dir, found);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  }
  if (parts.empty()) {
    // A root ("\" or "C:\"), or a drive letter alone.
    out->dir = dir;
    return kOk;
  }
  // The directory itself must exist even when the last component does not.
  struct stat st;
  if (!dir.empty() && (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))) return kPathNotFound;
  out->dir = dir;
  out->last = std::string(parts.back());
  return kOk;
}

int ResolveDosName(std::string_view dosName, std::string* posixPath) {
  DosNameParts split;
  int err = SplitDosName(dosName, &split);
  if (err != kOk) return err;
  if (split.last.empty()) {
    *posixPath = split.dir.empty() ? "." : split.dir;
    return kOk;
  }
  std::string name = split.last;
  if (name != "." && name != "..") {
    std::string found;
    int e = FindEntry(split.dir, name, &found);
    if (e == 0) {
      name = found;
    } else {
      // The directory must still be there (it may have gone since it was found).
      struct stat st;
      if (stat(ListingDir(split.dir).c_str(), &st) != 0) return kPathNotFound;
    }
    // Otherwise the name is new (or its directory cannot be listed) and keeps its
    // spelling; opening it tells the rest.
  }
  *posixPath = JoinPath(split.dir, name);
  return kOk;
}

bool FileExists(std::string_view dosName) {
  DosNameParts split;
  if (SplitDosName(dosName, &split) != kOk) return false;
  struct stat st;
  if (split.last.empty()) return stat(ListingDir(split.dir).c_str(), &st) == 0;
  if (!HasWildcard(split.last)) {
    std::string path;
    if (ResolveDosName(dosName, &path) != kOk) return false;
    return stat(path.c_str(), &st) == 0;
  }
  DIR* d = opendir(ListingDir(split.dir).c_str());
  if (d == nullptr) return false;
  bool found = false;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (WildcardMatch(split.last, entry)) {
      found = true;
      break;
    }
  }
  closedir(d);
  return found;
}

std::vector<std::string> MatchingNames(std::string_view dosPattern) {
  std::vector<std::string> names;
  DosNameParts split;
  if (SplitDosName(dosPattern, &split) != kOk || split.last.empty()) return names;
  DIR* d = opendir(ListingDir(split.dir).c_str());
  if (d == nullptr) return names;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (entry == "." || entry == "..") continue;
    if (WildcardMatch(split.last, entry)) names.emplace_back(entry);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace platform
