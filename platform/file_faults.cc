// Failing file calls on demand, for tests (file_faults.h): the table of calls made
// by kind, the faults armed, and their text form in VORN_FAULT.
#include "platform/file_faults.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/process.h"

namespace platform {
namespace {

// ---------------------------------------------------------------------------------
// The table of file calls that tests can make fail (file_faults.h). Counts are atomic
// because a test's helper threads may use files too; the faults themselves are only
// set while no program code runs.

constexpr int kCallKinds = static_cast<int>(FileCall::kCount);
// Indexed by the FileCall value. Counting goes on whether or not faults are armed.
std::atomic<int64_t> CallsMade[kCallKinds];
std::atomic<bool> FaultsArmed{false};
std::vector<FileFault> ArmedFaults;
bool ReportFaults = false;
// A short write that runs its course adds two here: one for the halved call and one for the
// failing call after it.
int64_t FaultsFired = 0;
// A short write has put half down: the next write of its kind fails with this errno.
int ShortWriteErrno[kCallKinds];

struct ErrnoNameEntry {
  const char* name;
  int value;
};
// Serves both directions: parsing turns a name into its errno, reporting turns the errno back into
// a name.
constexpr ErrnoNameEntry kErrnoNames[] = {
    {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EAGAIN", EAGAIN},
    {"ENOENT", ENOENT}, {"EROFS", EROFS},   {"EDQUOT", EDQUOT}, {"EMFILE", EMFILE},
    {"EXDEV", EXDEV},   {"EPERM", EPERM},   {"ENOMEM", ENOMEM}, {"EBUSY", EBUSY},
    {"EFBIG", EFBIG},
};

// An errno armed by number that has no entry in the table is reported as that number.
std::string ErrnoName(int err) {
  for (const ErrnoNameEntry& e : kErrnoNames) {
    if (e.value == err) return e.name;
  }
  return std::to_string(err);
}

void Report(FileCall call, int64_t nth, const std::string& what) {
  if (!ReportFaults) return;
  std::fprintf(stderr, "VORN_FAULT: %s %lld %s\n", FileCallName(call),
               static_cast<long long>(nth), what.c_str());
}

// The fate of the nth call of a kind while faults are armed: 0 to make it (a write's
// *len may have been halved), or the errno it fails with.
int DecideFault(FileCall call, int64_t nth, std::size_t* len) {
  const int kind = static_cast<int>(call);
  // The second half of a short write comes before the armed list. With "write:1:short,write:2:EIO"
  // the second write fails with ENOSPC, and the EIO entry never fires because the next write is
  // already the third.
  if (ShortWriteErrno[kind] != 0) {
    const int err = ShortWriteErrno[kind];
    ShortWriteErrno[kind] = 0;
    ++FaultsFired;
    Report(call, nth, "failed: " + ErrnoName(err));
    return err;
  }
  // The first matching entry in list order decides; later ones for the same call are not looked
  // at.
  for (const FileFault& f : ArmedFaults) {
    if (f.Call != call || !(nth == f.Nth || (f.AndAfter && nth > f.Nth))) continue;
    // A fault left at errno 0 becomes ENOSPC, since returning 0 would tell the caller to go ahead.
    const int err = f.Errno != 0 ? f.Errno : ENOSPC;
    ++FaultsFired;
    // A write of one byte, or a call that passes no length, cannot be halved, so it fails outright
    // with the errno.
    if (f.Short && len != nullptr && *len > 1) {
      *len /= 2;
      ShortWriteErrno[kind] = err;
      Report(call, nth, "put half down");
      return 0;
    }
    Report(call, nth, "failed: " + ErrnoName(err));
    return err;
  }
  return 0;
}

}  // namespace

int CountFileCall(FileCall call, std::size_t* len) {
  // fetch_add gives the count before this call, so adding 1 makes the first call number 1, as Nth
  // expects.
  const int64_t nth = CallsMade[static_cast<int>(call)].fetch_add(1, std::memory_order_relaxed) + 1;
  if (!FaultsArmed.load(std::memory_order_relaxed)) return 0;
  return DecideFault(call, nth, len);
}

const char* FileCallName(FileCall call) {
  switch (call) {
    case FileCall::kOpen: return "open";
    case FileCall::kRead: return "read";
    case FileCall::kWrite: return "write";
    case FileCall::kPwrite: return "pwrite";
    case FileCall::kFsync: return "fsync";
    case FileCall::kRename: return "rename";
    case FileCall::kUnlink: return "unlink";
    case FileCall::kTruncate: return "truncate";
    case FileCall::kLock: return "lock";
    case FileCall::kCount: break;
  }
  return "?";
}

// Disarms first and arms again last, so the flag is down while the list and counts are replaced.
// Clearing ShortWriteErrno keeps a half-finished short write from failing a call under the new
// faults.
void SetFileFaults(const std::vector<FileFault>& faults) {
  FaultsArmed.store(false, std::memory_order_relaxed);
  ArmedFaults = faults;
  FaultsFired = 0;
  for (int i = 0; i < kCallKinds; ++i) {
    CallsMade[i].store(0, std::memory_order_relaxed);
    ShortWriteErrno[i] = 0;
  }
  FaultsArmed.store(!faults.empty(), std::memory_order_relaxed);
}

// Setting an empty list does not touch the reporting flag, so it is switched off here.
void ClearFileFaults() {
  SetFileFaults({});
  ReportFaults = false;
}

int64_t FileCallsMade(FileCall call) {
  return CallsMade[static_cast<int>(call)].load(std::memory_order_relaxed);
}

int64_t FileFaultsFired() { return FaultsFired; }

bool ParseFileFaults(std::string_view text, std::vector<FileFault>* faults, std::string* error) {
  faults->clear();
  // Empties the list on every error, so that a text with one bad entry leaves none of the good
  // ones behind.
  auto fail = [&](std::string_view part, const char* why) {
    *error = "\"" + std::string(part) + "\": " + why;
    faults->clear();
    return false;
  };
  std::size_t start = 0;
  // Using <= allows one more pass after a trailing comma: that part is empty and ends the loop, as
  // does an empty text. An empty part before a comma is an error.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty()) {
      if (end == text.size()) break;
      return fail(part, "empty fault");
    }
    const std::size_t c1 = part.find(':');
    // For "write:3:ENOSPC" c1 is 5 and c2 is 7, giving "write", "3" and "ENOSPC". Without a first
    // colon c2 is npos as well, so one test covers both.
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : part.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return fail(part, "not call:N:ERR");
    const std::string_view callName = part.substr(0, c1);
    std::string_view count = part.substr(c1 + 1, c2 - c1 - 1);
    const std::string_view what = part.substr(c2 + 1);

    FileFault f;
    bool known = false;
    for (int i = 0; i < kCallKinds; ++i) {
      if (callName == FileCallName(static_cast<FileCall>(i))) {
        f.Call = static_cast<FileCall>(i);
        known = true;
      }
    }
    if (!known) return fail(part, "unknown call");
    // "2+" sets AndAfter and leaves "2"; a lone "+" leaves nothing and is refused below.
    if (!count.empty() && count.back() == '+') {
      f.AndAfter = true;
      count.remove_suffix(1);
    }
    // Twelve digits at most, so the sum below cannot overflow int64_t.
    if (count.empty() || count.size() > 12) return fail(part, "bad count");
    f.Nth = 0;
    for (char ch : count) {
      if (ch < '0' || ch > '9') return fail(part, "bad count");
      f.Nth = f.Nth * 10 + (ch - '0');
    }
    if (f.Nth < 1) return fail(part, "counts start at 1");
    if (what == "short") {
      if (f.Call != FileCall::kWrite && f.Call != FileCall::kPwrite) {
        return fail(part, "only write and pwrite can be short");
      }
      f.Short = true;
      f.Errno = ENOSPC;
    } else {
      for (const ErrnoNameEntry& e : kErrnoNames) {
        if (what == e.name) f.Errno = e.value;
      }
      // Reached with 0 when no name matched. A number may have up to four digits; "0" is still
      // refused below, because 0 means success.
      if (f.Errno == 0 && !what.empty() && what.size() < 5 &&
          what.find_first_not_of("0123456789") == std::string_view::npos) {
        f.Errno = std::atoi(std::string(what).c_str());
      }
      if (f.Errno <= 0) return fail(part, "unknown error");
    }
    faults->push_back(f);
  }
  return true;
}

// With an empty text this succeeds and leaves the present faults as they are.
bool ArmFileFaultsFromEnvironment() {
  const std::string text = GetEnv("VORN_FAULT");
  if (text.empty()) return true;
  std::vector<FileFault> faults;
  std::string error;
  if (!ParseFileFaults(text, &faults, &error)) {
    std::fprintf(stderr, "VORN_FAULT cannot be read: %s\n", error.c_str());
    return false;
  }
  SetFileFaults(faults);
  ReportFaults = true;
  return true;
}

}  // namespace platform
