// The files a BBS and the sysop leave in a bank directory, built by hand for tests,
// and read back: the configuration record, DORINFO1.DEF, EXITINFO.BBS, VORN.DAT and
// BankBook.Dat.
//
// Every writer takes the file's path, by default its usual name in the current
// directory (a test that entered its scratch directory), or a path into a directory
// that a test of the built programs stays outside of. The drop files are built from
// their own offsets here, not with the door's codecs, so that a test of the door
// compares against bytes the door did not make.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/records.h"

namespace support {

// A configuration that admits everybody and switches every operation on: empty
// directories (the current one), MinSecurity 0, daily limits of 100 minutes and 500
// kilobytes, 100 kilobytes to buy at 2 minutes each, no ceilings, inactivity 5
// minutes, colours of an ordinary setup.
BankConfigRecord StandardConfig();
// Writes cfg (1000 bytes, EncodeConfig), e.g. as "VORN.CFG" or "VORN05.CFG".
void WriteConfig(const BankConfigRecord& cfg, const std::string& path = "VORN.CFG");

// The twelve lines of DORINFO1.DEF: a local caller John Smith with ANSI, security 100
// and 60 minutes.
struct DorInfo {
  std::string BbsName = "Brackwater BBS";
  std::string SysopFirst = "Sam";
  std::string SysopLast = "Sysop";
  std::string Port = "COM0";             // COM0: local caller; COM1..COM4: remote
  std::string Baud = "38400 BAUD,N,8,1";
  std::string Line6 = "0";
  std::string FirstName = "JOHN";
  std::string LastName = "SMITH";
  std::string Location = "Springfield";
  std::string Graphics = "1";            // "0": no ANSI
  std::string Security = "100";
  std::string Minutes = "60";
  std::string LineEnd = "\r\n";
};
std::string DorInfoText(const DorInfo& d);
void WriteDorInfo(const DorInfo& d, const std::string& path = "DORINFO1.DEF");

// The EXITINFO.BBS fields the door reads or changes; every other byte is zero.
struct ExitInfo {
  uint8_t Flags[4] = {0, 0, 0, 0};       // 361..364
  int16_t KBytesDownloadedToday = 0;     // 385
  int16_t MinutesUsedToday = 0;          // 387
  uint16_t ScreenLength = 24;            // 389
  std::string EventTime = "00:00";       // 400, text of 5
  uint8_t EventSwitch = 0;               // 408
  std::string LoginTime = "10:00";       // 420, text of 5
  uint16_t TimeLimit = 60;               // 435
  std::string SecondTime = "10:30";      // 453, text of 5
};
constexpr int kExitInfoSize = 1493;
// The record cut or padded with zeros to size bytes (a short or long file).
std::string ExitInfoBytes(const ExitInfo& e, int size = kExitInfoSize);
void WriteExitInfo(const ExitInfo& e, const std::string& path = "EXITINFO.BBS",
                   int size = kExitInfoSize);
// A file shorter than the record is a failure (and gives the defaults).
ExitInfo ReadExitInfo(const std::string& path = "EXITINFO.BBS");
// The offsets at which two EXITINFO.BBS images differ; a 16-bit field is named by its
// first byte (385, 387, 435).
std::vector<int> ChangedExitInfoFields(const std::string& a, const std::string& b);

// Accounts. MakeAccount dates the record 1991-11-06, the fake clock's start day.
AccountRecord MakeAccount(std::string_view name, int32_t time = 0, int32_t kbytes = 0);
void WriteAccounts(const std::vector<AccountRecord>& recs, const std::string& path = "VORN.DAT");
// Whole records of VORN.DAT in file order (a partial tail is not returned).
std::vector<AccountRecord> ReadAccounts(const std::string& path = "VORN.DAT");

// What another node does to VORN.DAT while a visit runs: on a descriptor of its own,
// under the record's lock, the first record of that name is read, changed and
// written back. False when there is no such record. Runs no program code, so it is
// safe in the middle of a visit.
bool ChangeAccountAsAnotherNode(std::string_view name,
                                const std::function<void(AccountRecord&)>& change,
                                const std::string& path = "VORN.DAT");

// Writes the entries (100 bytes each, EncodeBankBookEntry) as the whole journal.
void WriteJournal(const std::vector<BankBookEntry>& entries,
                  const std::string& path = "BankBook.Dat");
// The entries of BankBook.Dat in file order; a cut-off last entry is a failure and is
// not returned.
std::vector<BankBookEntry> ReadJournal(const std::string& path = "BankBook.Dat");

}  // namespace support
