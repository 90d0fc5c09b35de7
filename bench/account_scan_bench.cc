// The cost of a scan of VORN.DAT against reading the file.
//
// Makes a VORN.DAT of --accounts records (100,000) in a scratch directory, warms the
// page cache with two sequential reads, then times, best and median of --runs runs:
//   the file read with read() in 64 KB blocks (the floor);
//   ScanAccounts visiting every record;
//   FindAccount of the last account (a scan that has to go to the end);
//   UpdateAccountByName of the last account (find, lock, read, write back).
// Then counts the system calls of one scan and of one find with strace (when it is
// installed), less those of a run that does everything but the scan, per record.
// Last, the built vorncheck's report on the same bank against cat of its VORN.DAT,
// each a fresh process with its output to /dev/null, best and median of the runs.
//
//   account_scan_bench [--accounts N] [--runs R] [--vorncheck PATH]
//
// PATH is the vorncheck to run, by default the one built beside the benchmarks.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/records.h"
#include "bench/bench_util.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "platform/files.h"

namespace {

// Names of 13 to 30 characters, as callers' names run: most are longer than a
// string keeps without a heap block.
std::string NameOf(int32_t i) {
  static const char* const kSurnames[] = {"", " Smith", " Fitzgerald", " van der Merwe"};
  char buf[64];
  std::snprintf(buf, sizeof buf, "Caller %06d%s", i + 1, kSurnames[i % 4]);
  return buf;
}

// Writes n accounts, 64 to a write.
void MakeAccountFile(const std::string& path, int32_t n) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) bench::Fail("cannot create " + path);
  constexpr int32_t kPerWrite = 64;
  std::vector<uint8_t> buf(static_cast<std::size_t>(kPerWrite) * kAccountRecordSize);
  for (int32_t first = 0; first < n; first += kPerWrite) {
    const int32_t count = std::min(kPerWrite, n - first);
    for (int32_t i = 0; i < count; ++i) {
      AccountRecord rec;
      rec.AccountName = NameOf(first + i);
      rec.TimeBalance = (first + i) % 500;
      rec.KBytesBalance = (first + i) % 900;
      rec.LastYear = 1991;
      rec.LastMonth = 11;
      rec.LastDay = 6;
      EncodeAccount(rec, buf.data() + static_cast<std::size_t>(i) * kAccountRecordSize);
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * kAccountRecordSize;
    if (write(fd, buf.data(), bytes) != static_cast<ssize_t>(bytes)) bench::Fail("short write");
  }
  close(fd);
}

// For comparison only (not the bank's code): the file read in 64 KB blocks with each
// record decoded, and with each record's name compared in place. They show how much
// of a scan the decoding of whole records costs.
int32_t ReadAndDecode(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) bench::Fail("cannot open " + path);
  static uint8_t block[64 * kAccountRecordSize];
  int32_t seen = 0;
  int64_t checksum = 0;
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got <= 0) break;
    for (ssize_t at = 0; at + kAccountRecordSize <= got; at += kAccountRecordSize) {
      AccountRecord rec = DecodeAccount(block + at);
      checksum += rec.TimeBalance + static_cast<int64_t>(rec.AccountName.size());
      ++seen;
    }
  }
  close(fd);
  return checksum >= 0 ? seen : -1;
}

int32_t ReadAndCompareName(const std::string& path, const std::string& name) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) bench::Fail("cannot open " + path);
  static uint8_t block[64 * kAccountRecordSize];
  int32_t index = 0, found = -1;
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got <= 0) break;
    for (ssize_t at = 0; at + kAccountRecordSize <= got; at += kAccountRecordSize, ++index) {
      // The name is the record's first field: a length byte and its characters.
      const uint8_t len = block[at];
      if (len == name.size() && std::memcmp(block + at + 1, name.data(), len) == 0) {
        found = index;
      }
    }
  }
  close(fd);
  return found;
}

// For comparison only: the bank's scan as it stands (a shared lock of a block of
// records, a check that the file is still VORN.DAT, one read, unlock), but with the
// block buffer and the records kept from block to block, and, for a find, the name
// compared in the record's bytes before anything is decoded.
int32_t LockedScan(int32_t block, const std::string& name, bool decode) {
  platform::File f;
  if (f.Open("VORN.DAT", platform::OpenMode::kReadWrite) != platform::kOk) {
    bench::Fail("cannot open VORN.DAT");
  }
  std::vector<uint8_t> buf(static_cast<std::size_t>(block) * kAccountRecordSize);
  std::vector<AccountRecord> recs(static_cast<std::size_t>(block));
  int32_t index = 0;
  int64_t checksum = 0;
  for (;;) {
    int64_t size = 0;
    f.Size(&size);
    const int32_t whole = static_cast<int32_t>(size / kAccountRecordSize);
    if (index >= whole) break;
    const int32_t count = std::min(block, whole - index);
    const int64_t offset = int64_t{index} * kAccountRecordSize;
    const int64_t length = int64_t{count} * kAccountRecordSize;
    if (f.TryLock(offset, length, false) != platform::kOk) bench::Fail("lock refused");
    if (!f.StillNames("VORN.DAT")) bench::Fail("VORN.DAT was replaced");
    std::size_t got = 0;
    f.ReadAt(offset, buf.data(), static_cast<std::size_t>(length), &got);
    f.Unlock(offset, length);
    for (std::size_t at = 0; at + kAccountRecordSize <= got; at += kAccountRecordSize, ++index) {
      const uint8_t* rec = buf.data() + at;
      if (decode) {
        AccountRecord& r = recs[at / kAccountRecordSize];
        r = DecodeAccount(rec);
        checksum += r.TimeBalance;
      } else if (rec[0] == name.size() && std::memcmp(rec + 1, name.data(), rec[0]) == 0) {
        return index;
      }
    }
  }
  return decode && checksum >= 0 ? index : -1;
}

int32_t ScanAll() {
  int32_t seen = 0;
  ScanAccounts([&](int32_t, const AccountRecord&) {
    ++seen;
    return true;
  });
  return seen;
}

bool FindLast(int32_t n) {
  AccountRecord rec;
  return FindAccount(NameOf(n - 1), &rec) && rec.AccountName.view() == NameOf(n - 1);
}

bool UpdateLast(int32_t n) {
  return UpdateAccountByName(NameOf(n - 1), [](AccountRecord& rec) {
    rec.TimeBalance = rec.TimeBalance == 1 ? 2 : 1;
    return true;
  });
}

// One operation on the VORN.DAT of dir; false when it did not give the right result.
bool RunOp(const std::string& op, const std::string& file, int32_t n) {
  const std::string last = NameOf(n - 1);
  if (op == "empty") return true;
  if (op == "read") return bench::ReadSequentially(file) == int64_t{n} * kAccountRecordSize;
  if (op == "scan") return ScanAll() == n;
  if (op == "find") return FindLast(n);
  if (op == "update") return UpdateLast(n);
  if (op == "decode") return ReadAndDecode(file) == n;
  if (op == "compare") return ReadAndCompareName(file, last) == n - 1;
  if (op == "locked-scan") return LockedScan(64, "", true) == n;
  if (op == "locked-find") return LockedScan(64, last, false) == n - 1;
  if (op == "locked-find-256") return LockedScan(256, last, false) == n - 1;
  bench::Fail("no operation " + op);
}

// The inner modes, each in a process of its own so that one operation's heap does
// not change another's:
//   --count OP DIR N       one operation, nothing printed (run under strace)
//   --time OP DIR N RUNS   the operation RUNS times, the seconds of each printed
int InnerMode(const std::string& mode, const std::string& op, const std::string& dir, int32_t n,
              int runs) {
  if (chdir(dir.c_str()) != 0) return 2;
  DoorStartup();
  const std::string file = dir + "/VORN.DAT";
  try {
    if (mode == "--count") return RunOp(op, file, n) ? 0 : 3;
    for (int r = 0; r < runs; ++r) {
      const double t0 = bench::Seconds();
      if (!RunOp(op, file, n)) return 3;
      std::printf("%.9f\n", bench::Seconds() - t0);
    }
  } catch (const ProgramHalt& halt) {
    return 10 + halt.Code;
  }
  return 0;
}

bench::Timing TimeOp(const std::string& op, const std::string& dir, int32_t n, int runs) {
  int code = 0;
  const std::string out = bench::RunAndCapture(
      {bench::SelfPath(), "--time", op, dir, std::to_string(n), std::to_string(runs)}, &code);
  if (code != 0) bench::Fail(op + " failed with code " + std::to_string(code));
  std::vector<double> seconds;
  std::size_t at = 0;
  while (at < out.size()) {
    std::size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    seconds.push_back(std::atof(out.substr(at, end - at).c_str()));
    at = end + 1;
  }
  return bench::Summarise(seconds);
}

// The seconds of each of runs runs of argv (a full path first), its output to
// /dev/null; code: the exit code it must give.
bench::Timing TimeProgram(const std::vector<std::string>& argv, int runs, int code) {
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devNull < 0) bench::Fail("cannot open /dev/null");
  std::vector<double> seconds;
  for (int r = 0; r < runs; ++r) {
    const double t0 = bench::Seconds();
    const int got = bench::WaitChild(bench::Spawn(argv, -1, devNull));
    seconds.push_back(bench::Seconds() - t0);
    if (got != code) bench::Fail(argv[0] + " gave exit code " + std::to_string(got));
  }
  close(devNull);
  return bench::Summarise(seconds);
}

void PrintRow(const char* what, const bench::Timing& t, double floor) {
  std::printf("  %-32s %9.1f ms %9.1f ms %8.2fx\n", what, t.best * 1e3, t.median * 1e3,
              t.best / floor);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && (std::strcmp(argv[1], "--count") == 0 || std::strcmp(argv[1], "--time") == 0)) {
    return InnerMode(argv[1], argv[2], argv[3], std::atoi(argv[4]), argc > 5 ? std::atoi(argv[5]) : 1);
  }
  int32_t accounts = 100000;
  int runs = 7;
  std::string self = bench::SelfPath();
  std::string vorncheck = self.substr(0, self.rfind('/')) + "/../vorncheck";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--accounts") == 0) accounts = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--vorncheck") == 0) vorncheck = argv[i + 1];
  }
  if (accounts < 1 || runs < 1) bench::Fail("--accounts and --runs must be positive");

  bench::ScratchDir dir("scan");
  const std::string file = dir.File("VORN.DAT");
  MakeAccountFile(file, accounts);
  // The same warm-up for everything: the file is in the page cache.
  const int64_t size = bench::ReadSequentially(file);
  bench::ReadSequentially(file);

  std::printf("VORN.DAT of %s accounts, %s bytes, page cache warm; best and median of %d runs,\n"
              "each kind in a process of its own\n",
              bench::Grouped(accounts).c_str(), bench::Grouped(size).c_str(), runs);
  std::printf("  %-32s %12s %12s %9s\n", "", "best", "median", "vs read");
  const bench::Timing read = TimeOp("read", dir.path(), accounts, runs);
  PrintRow("read() in 64 KB blocks", read, read.best);
  double worst = 0;
  for (auto [op, what] : {std::pair{"scan", "ScanAccounts, every record"},
                          std::pair{"find", "FindAccount, last account"},
                          std::pair{"update", "UpdateAccountByName, last"}}) {
    const bench::Timing t = TimeOp(op, dir.path(), accounts, runs);
    PrintRow(what, t, read.best);
    worst = std::max(worst, t.best / read.best);
  }
  std::printf("  for comparison, not the bank's code:\n");
  for (auto [op, what] : {std::pair{"decode", "read() + DecodeAccount each"},
                          std::pair{"compare", "read() + name compared in place"},
                          std::pair{"locked-scan", "64-record locks, buffers kept"},
                          std::pair{"locked-find", "64-record locks, name in place"},
                          std::pair{"locked-find-256", "256-record locks, name in place"}}) {
    PrintRow(what, TimeOp(op, dir.path(), accounts, runs), read.best);
  }
  std::printf("Target: a scan within 2x the sequential read: %s (worst %.2fx)\n",
              worst <= 2.0 ? "met" : "MISSED", worst);

  // The report of the sysop's check on the same bank, which a configuration record
  // makes clean (exit code 0).
  {
    uint8_t cfg[kConfigRecordSize];
    EncodeConfig(BankConfigRecord{}, cfg);
    const int fd = open(dir.File("VORN.CFG").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, cfg, sizeof cfg) != static_cast<ssize_t>(sizeof cfg)) bench::Fail("cannot write VORN.CFG");
    close(fd);
  }
  const std::string cat = bench::FindProgram("cat");
  if (cat.empty() || access(vorncheck.c_str(), X_OK) != 0) {
    std::printf("\nno cat, or no vorncheck at %s: no figures of vorncheck\n", vorncheck.c_str());
  } else {
    std::printf("\nThe built vorncheck's report of the bank against cat of its VORN.DAT, each a fresh\n"
                "process with its output to /dev/null; best and median of %d runs\n", runs);
    std::printf("  %-32s %12s %12s %9s\n", "", "best", "median", "vs cat");
    const bench::Timing catTime = TimeProgram({cat, file}, runs, 0);
    PrintRow("cat VORN.DAT", catTime, catTime.best);
    const bench::Timing check = TimeProgram({vorncheck, dir.path()}, runs, 0);
    PrintRow("vorncheck DIR", check, catTime.best);
    std::printf("Target: vorncheck within 3x cat of the file: %s (%.2fx)\n",
                check.best <= 3 * catTime.best ? "met" : "MISSED", check.best / catTime.best);
  }

  std::printf("\nSystem calls per record (strace -f -c of one operation, less an empty run)\n");
  const std::string count = std::to_string(accounts);
  bool ok = false;
  const bench::CallCounts empty =
      bench::CountSystemCalls({self, "--count", "empty", dir.path(), count}, &ok);
  if (!ok) {
    std::printf("  strace is not installed or failed: no counts\n");
    return 0;
  }
  double worstPerRecord = 0;
  for (const char* op : {"scan", "find", "update"}) {
    const bench::CallCounts counts =
        bench::CountSystemCalls({self, "--count", op, dir.path(), count}, &ok);
    if (!ok) {
      std::printf("  %-7s the counted run failed\n", op);
      continue;
    }
    const bench::CallCounts extra = bench::Difference(counts, empty);
    const double perRecord = static_cast<double>(bench::TotalCalls(extra)) / accounts;
    worstPerRecord = std::max(worstPerRecord, perRecord);
    std::printf("  %-7s %s calls, %.3f per record: %s\n", op,
                bench::Grouped(bench::TotalCalls(extra)).c_str(), perRecord,
                bench::Describe(extra, accounts, 3).c_str());
  }
  std::printf("Target: a small fixed number of calls per record at most: %.3f per record\n",
              worstPerRecord);
  return 0;
}
