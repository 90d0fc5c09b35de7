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
//
//   account_scan_bench [--accounts N] [--runs R]
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/bank.h"
#include "bench/bench_util.h"
#include "door/door.h"

namespace {

std::string NameOf(int32_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Caller %06d", i + 1);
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

// The inner mode run under strace: one operation in dir, nothing printed.
int CountMode(const std::string& mode, const std::string& dir, int32_t n) {
  if (chdir(dir.c_str()) != 0) return 2;
  DoorStartup();
  try {
    if (mode == "scan") return ScanAll() == n ? 0 : 3;
    if (mode == "find") return FindLast(n) ? 0 : 3;
    if (mode == "update") return UpdateLast(n) ? 0 : 3;
  } catch (const ProgramHalt& halt) {
    return 10 + halt.Code;
  }
  return mode == "empty" ? 0 : 2;
}

void PrintRow(const char* what, const bench::Timing& t, double floor) {
  std::printf("  %-30s %9.1f ms %9.1f ms %8.2fx\n", what, t.best * 1e3, t.median * 1e3,
              t.best / floor);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--count") == 0) {
    return CountMode(argv[2], argv[3], std::atoi(argv[4]));
  }
  int32_t accounts = 100000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--accounts") == 0) accounts = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  if (accounts < 1 || runs < 1) bench::Fail("--accounts and --runs must be positive");

  bench::ScratchDir dir("scan");
  const std::string file = dir.File("VORN.DAT");
  MakeAccountFile(file, accounts);
  if (chdir(dir.path().c_str()) != 0) bench::Fail("cannot enter the scratch directory");
  DoorStartup();

  const int64_t size = bench::ReadSequentially(file);
  bench::ReadSequentially(file);
  if (ScanAll() != accounts) bench::Fail("the scan did not see every account");
  if (!FindLast(accounts)) bench::Fail("the last account was not found");

  std::vector<double> readTimes, scanTimes, findTimes, updateTimes;
  for (int r = 0; r < runs; ++r) {
    double t0 = bench::Seconds();
    if (bench::ReadSequentially(file) != size) bench::Fail("the file changed size");
    double t1 = bench::Seconds();
    if (ScanAll() != accounts) bench::Fail("the scan did not see every account");
    double t2 = bench::Seconds();
    if (!FindLast(accounts)) bench::Fail("the last account was not found");
    double t3 = bench::Seconds();
    if (!UpdateLast(accounts)) bench::Fail("the last account was not updated");
    double t4 = bench::Seconds();
    readTimes.push_back(t1 - t0);
    scanTimes.push_back(t2 - t1);
    findTimes.push_back(t3 - t2);
    updateTimes.push_back(t4 - t3);
  }

  const bench::Timing read = bench::Summarise(readTimes);
  const bench::Timing scan = bench::Summarise(scanTimes);
  const bench::Timing find = bench::Summarise(findTimes);
  const bench::Timing update = bench::Summarise(updateTimes);
  std::printf("VORN.DAT of %s accounts, %s bytes, page cache warm; %d runs\n",
              bench::Grouped(accounts).c_str(), bench::Grouped(size).c_str(), runs);
  std::printf("  %-30s %12s %12s %9s\n", "", "best", "median", "vs read");
  PrintRow("read() in 64 KB blocks", read, read.best);
  PrintRow("ScanAccounts, every record", scan, read.best);
  PrintRow("FindAccount, last account", find, read.best);
  PrintRow("UpdateAccountByName, last", update, read.best);
  const double worst = std::max({scan.best, find.best, update.best}) / read.best;
  std::printf("Target: a scan within 2x the sequential read: %s (worst %.2fx)\n",
              worst <= 2.0 ? "met" : "MISSED", worst);

  std::printf("\nSystem calls per record (strace -f -c of one operation, less an empty run)\n");
  const std::string self = bench::SelfPath();
  const std::string count = std::to_string(accounts);
  bool ok = false;
  const bench::CallCounts empty =
      bench::CountSystemCalls({self, "--count", "empty", dir.path(), count}, &ok);
  if (!ok) {
    std::printf("  strace is not installed or failed: no counts\n");
    return 0;
  }
  double worstPerRecord = 0;
  for (const char* mode : {"scan", "find", "update"}) {
    const bench::CallCounts counts =
        bench::CountSystemCalls({self, "--count", mode, dir.path(), count}, &ok);
    if (!ok) {
      std::printf("  %-7s the counted run failed\n", mode);
      continue;
    }
    const bench::CallCounts extra = bench::Difference(counts, empty);
    const double perRecord = static_cast<double>(bench::TotalCalls(extra)) / accounts;
    worstPerRecord = std::max(worstPerRecord, perRecord);
    std::printf("  %-7s %s calls, %.3f per record: %s\n", mode,
                bench::Grouped(bench::TotalCalls(extra)).c_str(), perRecord,
                bench::Describe(extra, accounts, 3).c_str());
  }
  std::printf("Target: a small fixed number of calls per record at most: %.3f per record\n",
              worstPerRecord);
  return 0;
}
