// vorncheck: a read-only check of a bank directory, safe while nodes run, and the
// mend of an account the door cannot find.
//
//   vorncheck [DIR]                          the report: one finding a line, a summary
//   vorncheck --csv accounts|journal [DIR]   VORN.DAT or BankBook.Dat as CSV
//   vorncheck --mend RECORD [--name NAME] [DIR]   the record's account given back (mend.h)
//   vorncheck --help | --version
//
// DIR is the current directory unless named. The report and the CSV open every file
// for reading only and create nothing; they read VORN.DAT and BankBook.Dat under the
// same shared locks as the nodes' own scans (bank/account_store.h). It looks at: VORN.DAT's length and
// every record (checks.h), names held by more than one record, BankBook.Dat's length
// and entries, the remains of interrupted work (VORN.$$$ of a purge, VORN120.DAT of
// an upgrade and VORNUPG.$$$ of its copies, VORN.BAD, DEDIDIV files that a node claimed and did not finish), and
// the configuration files.
//
// Exit codes: 0 no findings, 1 findings, 2 the bank could not be checked (no such
// directory, a file that cannot be read, a lock held for over a minute, a bad
// command line). The mend: 0 mended or nothing to mend, 2 not mended.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "bank/account_store.h"
#include "bank/file_errors.h"
#include "bank/journal_store.h"
#include "bank/records.h"
#include "base/coding.h"
#include "base/version.h"
#include "platform/clock.h"
#include "platform/dos_error.h"
#include "platform/file_faults.h"
#include "platform/files.h"
#include "tools/vorncheck/checks.h"
#include "tools/vorncheck/csv.h"
#include "tools/vorncheck/mend.h"

namespace {

constexpr int kClean = 0;
constexpr int kFound = 1;
constexpr int kNotChecked = 2;

constexpr const char* kAccountFile = kAccountFileName;
constexpr const char* kJournalFile = kBankBookFileName;
constexpr const char* kPurgeFile = kAccountWorkFileName;
constexpr const char* kUpgradeFile = "VORN120.DAT";
constexpr const char* kUpgradeCopyFile = "VORNUPG.$$$";
constexpr const char* kDamagedTailFile = kDamagedTailFileName;
// A purge that keeps replacing VORN.DAT under the check: it is read again this often.
constexpr int kReadTries = 10;
// How long a claimed DEDIDIV file may take to be posted before it counts as left.
constexpr int kClaimWaitMs = 10000;

// A lock that another program holds is waited for, 2 ms between tries, for up to a
// minute (a purge of a large file holds everything that long at most).
const LockWait& ToolWait() {
  static const LockWait wait{INT_MAX, 2, 60000, {}};
  return wait;
}

std::string LockFailure(int err) {
  return err == platform::kLockViolation ? "a lock was held by another program for over a minute"
                                         : FileErrorWords(err);
}

void Usage(std::ostream& out) {
  out << "usage: vorncheck [DIR]\n"
         "       vorncheck --csv accounts|journal [DIR]\n"
         "       vorncheck --mend RECORD [--name NAME] [DIR]\n"
         "       vorncheck --help | --version\n"
         "DIR is the bank directory, the current directory unless named. See vorncheck(1).\n";
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The names in a directory (regular files only), sorted so that reports come out in
// the same order on every run.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    if (it->is_regular_file(typeError)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct AccountSummary {
  bool present = false;
  int64_t accounts = 0;
  int64_t deleted = 0;
  int64_t minutes = 0;
  int64_t kbytes = 0;
};

// VORN.DAT: every record, the names held twice, a partial record at the end. False
// (with the reason printed) when the file could not be checked.
bool CheckAccountFile(const std::string& here, AccountSummary* summary, vorncheck::Findings* findings) {
  for (int attempt = 0; attempt < kReadTries; ++attempt) {
    AccountStore store;
    const int err = store.Open(platform::OpenMode::kRead);
    if (err == platform::kFileNotFound) return true;
    if (err != platform::kOk) {
      std::cerr << "vorncheck: cannot read VORN.DAT: " << FileErrorWords(err) << "\n";
      return false;
    }
    *summary = AccountSummary{};
    summary->present = true;
    vorncheck::Findings records;
    vorncheck::NameIndex names;
    int64_t size = 0;
    if (store.Size(&size) == platform::kOk) names.Reserve(static_cast<std::size_t>(size / kAccountRecordSize));
    int64_t partial = 0;
    int32_t next = 0;
    const int end = ScanAccountRecords(
        store, 0, ToolWait(),
        [&](int32_t index, const uint8_t* rec) {
          vorncheck::CheckAccount(index, rec, here, &records);
          names.Add(index, rec);
          ++summary->accounts;
          if (rec[kAccountDeletedOffset] != 0) ++summary->deleted;
          summary->minutes += coding::GetI32(rec, kAccountTimeBalanceOffset);
          summary->kbytes += coding::GetI32(rec, kAccountKBytesBalanceOffset);
          return true;
        },
        &next, &partial);
    if (end == kAccountFileReplaced) continue;  // a purge ran: read the new file
    if (end != platform::kOk) {
      std::cerr << "vorncheck: cannot check VORN.DAT: " << LockFailure(end) << "\n";
      return false;
    }
    findings->insert(findings->end(), records.begin(), records.end());
    names.ReportDuplicates(findings);
    if (partial != 0) {
      size = summary->accounts * kAccountRecordSize + partial;
      std::string finding = "VORN.DAT: " + std::to_string(size) +
                            " bytes, not a whole number of 1000-byte records: the last " +
                            std::to_string(partial) +
                            " bytes are part of a record (the next new account copies them to "
                            "VORN.BAD and takes their place)";
      if (size % 633 == 0) finding += "; or a file of release 1.0x, which vornupg converts";
      findings->push_back(finding);
    }
    return true;
  }
  std::cerr << "vorncheck: VORN.DAT was replaced " << kReadTries
            << " times while it was read; check again later\n";
  return false;
}

// BankBook.Dat: every entry and a cut-off one at the end. -1 entries: no journal yet.
bool CheckJournal(int64_t* entries, vorncheck::Findings* findings) {
  *entries = -1;
  platform::File file;
  const int err = file.Open(kJournalFile, platform::OpenMode::kRead);
  if (err == platform::kFileNotFound) return true;
  if (err != platform::kOk) {
    std::cerr << "vorncheck: cannot read BankBook.Dat: " << FileErrorWords(err) << "\n";
    return false;
  }
  int64_t count = 0, partial = 0;
  const int end = ReadBankBook(
      file, ToolWait(),
      [&](int64_t index, const uint8_t* entry) {
        vorncheck::CheckJournalEntry(index, entry, findings);
        ++count;
      },
      &partial);
  if (end != platform::kOk) {
    std::cerr << "vorncheck: cannot check BankBook.Dat: " << LockFailure(end) << "\n";
    return false;
  }
  *entries = count;
  if (partial != 0) {
    findings->push_back("BankBook.Dat: ends in " + std::to_string(partial) +
                        " bytes of an entry that was cut off (the next entry is written over them)");
  }
  return true;
}

// The configuration files the doors read: VORN.CFG and VORNnn.CFG. Returns the
// directories their ExtFileDirectory names.
std::vector<std::string> CheckConfigFiles(vorncheck::Findings* findings) {
  std::vector<std::string> extDirs;
  bool any = false;
  for (const std::string& name : FilesIn(".")) {
    const std::string upper = Upper(name);
    if (upper.size() < 8 || upper.size() > 10 || upper.compare(0, 4, "VORN") != 0 ||
        upper.compare(upper.size() - 4, 4, ".CFG") != 0 ||
        upper.substr(4, upper.size() - 8).find('.') != std::string::npos) {
      continue;
    }
    any = true;
    const std::size_t before = findings->size();
    vorncheck::CheckConfigFile(name, findings);
    if (findings->size() > before) continue;
    std::string bytes;
    if (platform::ReadWholeFile(name, &bytes) == platform::kOk && bytes.size() >= kConfigRecordSize) {
      extDirs.push_back(DecodeConfig(reinterpret_cast<const uint8_t*>(bytes.data())).ExtFileDirectory.str());
    }
  }
  if (!any) {
    findings->push_back("no configuration file: the door needs VORN.CFG (or VORNnn.CFG for a node "
                        "started with /Nnn); vorncfg write makes one");
  }
  return extDirs;
}

// DEDIDIV files that a node claimed (DEDIDIV. and sixteen hexadecimal digits, or eight
// from a door of before the stamps of automatic deposits) and has not finished
// posting: a node at work on one finishes within moments, so each is given
// kClaimWaitMs to go before it counts.
void CheckClaimedDeposits(std::vector<std::string> extDirs, vorncheck::Findings* findings) {
  extDirs.push_back("");  // the bank directory itself
  std::set<std::string> dirs;
  for (const std::string& dir : extDirs) {
    std::string path = ".";
    if (!dir.empty() && platform::ResolveDosName(dir, &path) != platform::kOk) continue;
    std::error_code ec;
    dirs.insert(std::filesystem::weakly_canonical(path, ec).string());
  }
  std::vector<std::string> claimed;
  for (const std::string& dir : dirs) {
    for (const std::string& name : FilesIn(dir)) {
      const std::string upper = Upper(name);
      if ((upper.size() != 16 && upper.size() != 24) || upper.compare(0, 8, "DEDIDIV.") != 0 ||
          !std::all_of(upper.begin() + 8, upper.end(), IsHex)) {
        continue;
      }
      claimed.push_back((std::filesystem::path(dir) / name).string());
    }
  }
  platform::Clock& clock = platform::CurrentClock();
  const int64_t began = clock.MonotonicMs();
  while (!claimed.empty()) {
    std::error_code ec;
    claimed.erase(std::remove_if(claimed.begin(), claimed.end(),
                                 [&](const std::string& p) { return !std::filesystem::exists(p, ec); }),
                  claimed.end());
    if (claimed.empty() || clock.MonotonicMs() - began >= kClaimWaitMs) break;
    clock.Delay(20);
  }
  for (const std::string& path : claimed) {
    // A claim of sixteen digits is finished by the next door that posts: its records
    // tell which of its lines are in. One of eight digits cannot be told apart so.
    if (std::filesystem::path(path).filename().string().size() == 24) {
      findings->push_back(path + ": automatic deposits that a node claimed and did not finish "
                                 "posting (the next door that posts finishes them)");
    } else {
      findings->push_back(path + ": automatic deposits that a node claimed and did not finish "
                                 "posting (some lines may be in VORN.DAT already: compare before "
                                 "renaming it back to DEDIDIV.EXT)");
    }
  }
}

void CheckLeftovers(vorncheck::Findings* findings) {
  switch (LookForPurgeWork(ToolWait())) {
    case PurgeWork::kNone:
      break;
    case PurgeWork::kRunning:
      findings->push_back("VORN.$$$: a purge has held VORN.DAT for over a minute");
      break;
    case PurgeWork::kLeftOver:
      findings->push_back(
          std::string("VORN.$$$: ") + std::to_string(platform::FileSizeOf(kPurgeFile)) +
          " bytes left by a purge that did not finish" +
          (platform::FileExists(kAccountFile)
               ? "; VORN.DAT is the file the doors use, delete VORN.$$$"
               : "; VORN.DAT is missing: VORN.$$$ holds the accounts, rename it to VORN.DAT"));
      break;
  }
  if (platform::FileExists(kUpgradeFile)) {
    findings->push_back("VORN120.DAT: " + std::to_string(platform::FileSizeOf(kUpgradeFile)) +
                        " bytes left by an upgrade (vornupg) that did not finish; running vornupg "
                        "again finishes it");
  }
  if (platform::FileExists(kUpgradeCopyFile)) {
    findings->push_back("VORNUPG.$$$: " + std::to_string(platform::FileSizeOf(kUpgradeCopyFile)) +
                        " bytes of a copy that an upgrade (vornupg) was keeping when it was cut "
                        "off; running vornupg again finishes it, or delete the file");
  }
  if (platform::FileExists(kDamagedTailFile)) {
    findings->push_back("VORN.BAD: " + std::to_string(platform::FileSizeOf(kDamagedTailFile)) +
                        " bytes that were cut off the end of VORN.DAT after a write that failed; "
                        "look at them, then delete the file");
  }
}

int Check() {
  std::string here;
  platform::CurrentDirectory(&here);
  vorncheck::Findings findings;
  AccountSummary accounts;
  int64_t entries = -1;
  // The remains of interrupted work first: a purge that runs now is waited for here,
  // and the accounts are then read from the file it leaves.
  vorncheck::Findings leftovers;
  CheckLeftovers(&leftovers);
  if (!CheckAccountFile(here, &accounts, &findings)) return kNotChecked;
  if (!CheckJournal(&entries, &findings)) return kNotChecked;
  findings.insert(findings.end(), leftovers.begin(), leftovers.end());
  CheckClaimedDeposits(CheckConfigFiles(&findings), &findings);

  std::cout << "Bank directory " << here << "\n";
  for (const std::string& f : findings) std::cout << f << "\n";
  if (accounts.present) {
    std::cout << "Accounts: " << accounts.accounts << ", marked for deletion: " << accounts.deleted << "\n"
              << "Minutes in the accounts: " << accounts.minutes << "\n"
              << "K-bytes in the accounts: " << accounts.kbytes << "\n";
  } else {
    std::cout << "Accounts: none (no VORN.DAT yet: the first visit makes it)\n";
  }
  if (entries >= 0) {
    std::cout << "Journal entries: " << entries << "\n";
  } else {
    std::cout << "Journal entries: none (no BankBook.Dat yet)\n";
  }
  if (findings.empty()) {
    std::cout << "No findings.\n";
    return kClean;
  }
  std::cout << findings.size() << (findings.size() == 1 ? " finding.\n" : " findings.\n");
  return kFound;
}

int Csv(const std::string& what) {
  const bool accounts = what == "accounts";
  const char* name = accounts ? kAccountFile : kJournalFile;
  AccountStore store;
  platform::File journal;
  const int err = accounts ? store.Open(platform::OpenMode::kRead)
                           : journal.Open(name, platform::OpenMode::kRead);
  if (err != platform::kOk && err != platform::kFileNotFound) {
    std::cerr << "vorncheck: cannot read " << name << ": " << FileErrorWords(err) << "\n";
    return kNotChecked;
  }
  std::cout << (accounts ? vorncheck::AccountCsvHeader() : vorncheck::JournalCsvHeader());
  if (err == platform::kFileNotFound) return kClean;  // nothing yet: the header alone
  int64_t partial = 0;
  int end;
  if (accounts) {
    int32_t next = 0;
    end = ScanAccountRecords(
        store, 0, ToolWait(),
        [](int32_t index, const uint8_t* rec) {
          std::cout << vorncheck::AccountCsvLine(index, rec);
          return true;
        },
        &next, &partial);
  } else {
    end = ReadBankBook(
        journal, ToolWait(),
        [](int64_t index, const uint8_t* entry) { std::cout << vorncheck::JournalCsvLine(index, entry); },
        &partial);
  }
  std::cout.flush();
  if (end == kAccountFileReplaced) {
    std::cerr << "vorncheck: VORN.DAT was replaced by a purge while it was read; run again\n";
    return kNotChecked;
  }
  if (end != platform::kOk) {
    std::cerr << "vorncheck: cannot read " << name << ": " << LockFailure(end) << "\n";
    return kNotChecked;
  }
  return kClean;
}

}  // namespace

int main(int argc, char** argv) {
  if (!platform::ArmFileFaultsFromEnvironment()) return kNotChecked;
  std::string csv;
  std::string dir;
  std::string mend, name;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(std::cout);
      return kClean;
    }
    if (a == "--version") {
      std::cout << VersionLine("vorncheck") << "\n";
      return kClean;
    }
    if (a == "--csv" || a.rfind("--csv=", 0) == 0) {
      if (a == "--csv" && i + 1 >= argc) {
        Usage(std::cerr);
        return kNotChecked;
      }
      csv = a == "--csv" ? argv[++i] : a.substr(6);
      if (csv != "accounts" && csv != "journal") {
        std::cerr << "vorncheck: --csv takes accounts or journal\n";
        Usage(std::cerr);
        return kNotChecked;
      }
    } else if (a == "--mend" || a == "--name") {
      if (i + 1 >= argc) {
        Usage(std::cerr);
        return kNotChecked;
      }
      (a == "--mend" ? mend : name) = argv[++i];
    } else if (a.size() > 1 && a[0] == '-') {
      std::cerr << "vorncheck: unknown option " << a << "\n";
      Usage(std::cerr);
      return kNotChecked;
    } else if (dir.empty()) {
      dir = a;
    } else {
      std::cerr << "vorncheck: one directory at most\n";
      Usage(std::cerr);
      return kNotChecked;
    }
  }
  char* end = nullptr;
  const long record = mend.empty() ? 0 : std::strtol(mend.c_str(), &end, 10);
  if (!mend.empty() && (*end != '\0' || record < 1 || record > INT32_MAX || !csv.empty())) {
    std::cerr << "vorncheck: --mend takes the number of a record of VORN.DAT, as the report gives it\n";
    Usage(std::cerr);
    return kNotChecked;
  }
  if (!name.empty() && mend.empty()) {
    std::cerr << "vorncheck: --name goes with --mend\n";
    Usage(std::cerr);
    return kNotChecked;
  }
  if (!dir.empty() && platform::ChangeDirectory(dir) != platform::kOk) {
    std::cerr << "vorncheck: " << dir << ": no such directory\n";
    return kNotChecked;
  }
  if (!mend.empty()) return vorncheck::MendRecord(static_cast<int32_t>(record), name, std::cout, std::cerr);
  return csv.empty() ? Check() : Csv(csv);
}
