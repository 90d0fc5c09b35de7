// Peak memory of the scans of VORN.DAT and of the bank book's viewer, against a run
// that does nothing, at two sizes of the files.
//
// For each size (1,000 and 100,000 by default) a VORN.DAT of that many accounts and
// a BankBook.Dat of that many entries are made in a scratch directory. Each
// operation then runs in a fresh process of its own, which reports its peak resident
// set: getrusage's ru_maxrss and VmHWM of /proc/self/status.
//   empty        the door's start-up only
//   scan         ScanAccounts over every record
//   find         FindAccount of the last account
//   book-all     ViewBankBook of every entry, each page answered Y (local caller)
//   book-own     ViewBankBook of the caller's own entries (one in ten)
//
//   memory_bench [--sizes 1000,100000]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bank/account_file.h"
#include "bank/bank_book.h"
#include "bank/records.h"
#include "bench/bench_util.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "platform/console.h"

namespace {

std::string NameOf(int32_t i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Caller %06d", i + 1);
  return buf;
}

// Writes n fixed-size records made by encode(i, out), 64 to a write.
template <typename Encode>
void MakeRecordFile(const std::string& path, int32_t n, int recordSize, Encode encode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) bench::Fail("cannot create " + path);
  constexpr int32_t kPerWrite = 64;
  std::vector<uint8_t> buf(static_cast<std::size_t>(kPerWrite) * recordSize);
  for (int32_t first = 0; first < n; first += kPerWrite) {
    const int32_t count = std::min(kPerWrite, n - first);
    for (int32_t i = 0; i < count; ++i) {
      encode(first + i, buf.data() + static_cast<std::size_t>(i) * recordSize);
    }
    const std::size_t bytes = static_cast<std::size_t>(count) * recordSize;
    if (write(fd, buf.data(), bytes) != static_cast<ssize_t>(bytes)) bench::Fail("short write");
  }
  close(fd);
}

void MakeFiles(const std::string& dir, int32_t n) {
  MakeRecordFile(dir + "/VORN.DAT", n, kAccountRecordSize, [](int32_t i, uint8_t* out) {
    AccountRecord rec;
    rec.AccountName = NameOf(i);
    rec.TimeBalance = i % 500;
    rec.LastYear = 1991;
    rec.LastMonth = 11;
    rec.LastDay = 6;
    EncodeAccount(rec, out);
  });
  // One entry in ten is Caller 000001's, the rest spread over 500 callers.
  MakeRecordFile(dir + "/BankBook.Dat", n, kBankBookEntrySize, [](int32_t i, uint8_t* out) {
    BankBookEntry e;
    e.EntryName = i % 10 == 0 ? NameOf(0) : NameOf(1 + i % 500);
    e.EntryDate = "11-06-91";
    e.EntryTime = "10:30";
    e.TimeAmount = static_cast<int16_t>(i % 60);
    e.Description = "Time Deposit";
    e.TimeBalanceAfter = i % 1000;
    e.KBytesBalanceAfter = i % 700;
    EncodeBankBookEntry(e, out);
  });
}

// The sysop at the console who answers every question with Y; counts what is shown.
class AnswerYes : public platform::Console {
 public:
  void Output(const char*, std::size_t n) override { shown += static_cast<int64_t>(n); }
  void Present(const platform::ScreenImage&) override {}
  bool KeyWaiting() override { return true; }
  int ReadKey() override { return 'Y'; }
  int64_t shown = 0;
};

// The inner mode: one operation, then "ru_maxrss VmHWM result" on standard output.
int MemoryMode(const std::string& op, const std::string& dir, int32_t n) {
  if (chdir(dir.c_str()) != 0) return 2;
  AnswerYes console;
  DoorStartup();
  platform::SetConsole(&console);
  CallerRecord caller;
  caller.LocalMode = true;
  caller.UserName = NameOf(0);
  caller.ScreenLines = 24;
  caller.MinutesLeft = 600;
  SetCaller(caller);
  int64_t result = 0;
  try {
    if (op == "scan") {
      ScanAccounts([&](int32_t, const AccountRecord&) {
        ++result;
        return true;
      });
      if (result != n) return 3;
    } else if (op == "find") {
      AccountRecord rec;
      if (!FindAccount(NameOf(n - 1), &rec)) return 3;
      result = 1;
    } else if (op == "book-all" || op == "book-own") {
      Visit visit;
      ViewBankBook(visit, op == "book-all" ? "" : NameOf(0));
      result = console.shown;
      if (result == 0) return 3;
    } else if (op != "empty") {
      return 2;
    }
  } catch (const ProgramHalt& halt) {
    return 10 + halt.Code;
  }
  platform::SetConsole(nullptr);
  std::printf("%ld %ld %lld\n", bench::MaxRssKb(), bench::HighWaterKb(),
              static_cast<long long>(result));
  return 0;
}

struct Peak {
  long maxRss = 0;
  long highWater = 0;
};

Peak Measure(const std::string& op, const std::string& dir, int32_t n) {
  int code = 0;
  const std::string out =
      bench::RunAndCapture({bench::SelfPath(), "--mem", op, dir, std::to_string(n)}, &code);
  if (code != 0) bench::Fail(op + " failed with code " + std::to_string(code));
  Peak p;
  std::istringstream in(out);
  if (!(in >> p.maxRss >> p.highWater)) bench::Fail(op + " printed no figures");
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--mem") == 0) {
    return MemoryMode(argv[2], argv[3], std::atoi(argv[4]));
  }
  std::vector<int32_t> sizes = {1000, 100000};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--sizes") == 0) {
      sizes.clear();
      std::stringstream list(argv[i + 1]);
      std::string item;
      while (std::getline(list, item, ',')) sizes.push_back(std::atoi(item.c_str()));
    }
  }
  for (int32_t n : sizes) {
    if (n < 1) bench::Fail("every size must be positive");
  }

  bench::ScratchDir scratch("memory");
  std::vector<std::string> dirs;
  for (int32_t n : sizes) {
    const std::string dir = scratch.File("n" + std::to_string(n));
    if (mkdir(dir.c_str(), 0755) != 0) bench::Fail("cannot make " + dir);
    MakeFiles(dir, n);
    dirs.push_back(dir);
  }

  std::printf("Peak resident set of one operation in a fresh process, KB: ru_maxrss / VmHWM\n");
  std::printf("(VORN.DAT of N accounts of 1000 bytes, BankBook.Dat of N entries of 100 bytes)\n");
  std::printf("  %-22s", "N =");
  for (int32_t n : sizes) std::printf(" %24s", bench::Grouped(n).c_str());
  std::printf("\n");
  std::vector<Peak> empty;
  for (std::size_t i = 0; i < sizes.size(); ++i) empty.push_back(Measure("empty", dirs[i], sizes[i]));
  long worstExtra = 0;
  for (auto [op, what] : {std::pair{"empty", "empty run"}, std::pair{"scan", "ScanAccounts, all"},
                          std::pair{"find", "FindAccount, last"},
                          std::pair{"book-all", "ViewBankBook, all"},
                          std::pair{"book-own", "ViewBankBook, own"}}) {
    std::printf("  %-22s", what);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const Peak p = std::strcmp(op, "empty") == 0 ? empty[i] : Measure(op, dirs[i], sizes[i]);
      const long extra = p.highWater - empty[i].highWater;
      worstExtra = std::max(worstExtra, extra);
      char cell[64];
      if (std::strcmp(op, "empty") == 0) {
        std::snprintf(cell, sizeof cell, "%ld / %ld", p.maxRss, p.highWater);
      } else {
        std::snprintf(cell, sizeof cell, "%ld / %ld (%+ld)", p.maxRss, p.highWater, extra);
      }
      std::printf(" %24s", cell);
    }
    std::printf("\n");
  }
  std::printf("Target: a few MB whatever the size: %s (at most %+ld KB above the empty run)\n",
              worstExtra <= 4096 ? "met" : "MISSED", worstExtra);
  return 0;
}
