// The bank: accounts, journal, configuration, and the state of one visit.
//
// The records of the bank's files are plain structs with an explicit codec each
// (records.cc): an offset table, Encode into a fixed byte array, Decode from one.
// The bank's state of the visit is declared here and owned by the files named
// beside each group; `BankReset` puts it to its start values.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/text.h"

// ---------------------------------------------------------------------------------
// VORN.DAT (account_file.cc)

constexpr int kAccountRecordSize = 1000;
constexpr int kTimeNoticeSlots = 15;
constexpr int kKBytesNoticeSlots = 9;

struct TransferNotice {
  Text<35> FromName;  // empty: a free slot
  uint16_t Amount = 0;
};

// The seven daily counters of an account: what was moved on the day of the account's
// last date. They are copied, reset and compared as one value (an assignment to the
// DailyFigures part, `==`), never field by field, so that none can be left out.
struct DailyFigures {
  int16_t TimeDepositedToday = 0;
  int16_t KBytesDepositedToday = 0;
  int16_t KBytesWithdrawnToday = 0;
  int16_t TimeWithdrawnToday = 0;
  int16_t TimeTransferredToday = 0;
  int16_t KBytesPurchasedToday = 0;
  int16_t KBytesTransferredToday = 0;

  friend bool operator==(const DailyFigures&, const DailyFigures&) = default;
};

// One record of VORN.DAT, its daily counters in the DailyFigures part (the codec
// places every field at its own offset).
struct AccountRecord : DailyFigures {
  Text<35> AccountName;
  int32_t TimeBalance = 0;
  int32_t KBytesBalance = 0;
  int16_t LastYear = 0;
  int16_t LastMonth = 0;
  int16_t LastDay = 0;
  TransferNotice TimeTransferNotices[kTimeNoticeSlots];
  bool Deleted = false;
  TransferNotice KBytesTransferNotices[kKBytesNoticeSlots];
};

// Offsets of the record's parts whose raw bytes can say more than a decoded record
// shows (a length byte above its room, a deletion byte other than 0 or 1), for the
// programs that check the file. The name's length byte is byte 0; a notice's sender
// name is at the start of its slot.
constexpr std::size_t kAccountTimeNoticesOffset = 62;
constexpr std::size_t kAccountDeletedOffset = 632;
constexpr std::size_t kAccountKBytesNoticesOffset = 635;
constexpr std::size_t kTransferNoticeSize = 38;

using AccountBytes = std::array<uint8_t, kAccountRecordSize>;
// Encode writes every field at its offset; bytes that carry no meaning (after a
// text's length, the reserved tail) are written as zeros.
void EncodeAccount(const AccountRecord& rec, uint8_t* out);
AccountRecord DecodeAccount(const uint8_t* in);
// The same into a record that is reused: every field is overwritten. A scan decodes
// every record of the file this way, without building a new record each time.
void DecodeAccountInto(const uint8_t* in, AccountRecord* rec);

// The caller's figures for the visit: the two balances and the daily counters.
struct WorkingFigures : DailyFigures {
  int32_t TimeBalance = 0;
  int32_t KBytesBalance = 0;

  friend bool operator==(const WorkingFigures&, const WorkingFigures&) = default;
};
extern WorkingFigures WorkingAccount;
// The balances as retrieval loaded them from the record, before any ceiling cut:
// the exit write-back adds the visit's change (working less loaded) to the record's
// balances as they stand then, so that credits from other nodes survive.
extern int32_t LoadedTimeBalance;
extern int32_t LoadedKBytesBalance;
// The working figures as retrieval left them: an end that does not close the visit
// (a refusal code, a lock refused, a run-time error) still writes the account back
// when the visit has moved anything since, so that no movement already made on the
// drop files and in the journal is lost.
extern WorkingFigures RetrievedFigures;

double JulianDay(int16_t year, int16_t month, int16_t day);
int16_t DayNumber(int16_t day, int16_t month, int16_t year);
int16_t TodayNumber();

// ---------------------------------------------------------------------------------
// VORN.CFG (config.cc)

constexpr int kConfigRecordSize = 1000;

struct BankConfigRecord {
  Text<69> DropFileDirectory;
  Text<69> ExtFileDirectory;
  uint16_t MinSecurity = 0;
  Text<69> BankTitle;
  uint8_t InactivityMinutes = 0;
  int16_t MaxTimeDeposit = 0;
  int16_t MaxTimeWithdraw = 0;
  int16_t MaxTimeTransfer = 0;
  uint8_t LabelColour = 0;
  uint8_t MenuBackColour = 0;
  uint8_t KeyColour = 0;
  uint8_t ValueColour = 0;
  uint8_t ValueBackColour = 0;
  uint8_t RuleColour = 0;
  uint8_t MinMinutesToEnter = 0;
  uint8_t MinMinutesBeforeDeposit = 0;
  int16_t MaxKBytesPurchase = 0;
  int16_t MinutesPerKByte = 0;
  int16_t MaxKBytesDeposit = 0;
  int16_t MaxKBytesWithdraw = 0;
  uint16_t MaxTimeBalance = 0;
  uint16_t MaxKBytesBalance = 0;
  int16_t MaxKBytesTransfer = 0;
};
void EncodeConfig(const BankConfigRecord& cfg, uint8_t* out);
BankConfigRecord DecodeConfig(const uint8_t* in);
// Writes the fields at their offsets and leaves every other byte of out (the reserved
// ones) as it is: an editor that replaces a record keeps what it does not know.
void EncodeConfigFields(const BankConfigRecord& cfg, uint8_t* out);

// The fields of the configuration record, in record order: the one description of
// the record's layout, from which the codec above and the sysop's tools both work.
// Every field is a text of up to 69 characters, an unsigned byte, an unsigned 16-bit
// or a signed 16-bit number; the kind tells what the value means to the door.
enum class ConfigFieldType : uint8_t { kText, kByte, kWord, kInteger };
enum class ConfigValueKind : uint8_t {
  kNumber,
  kForeground,  // a text colour, 0 to 15
  kBackground,  // a background colour, 0 to 7
  kDirectory,   // empty, or ending in its separator: file names are appended to it
  kText,
};
struct ConfigField {
  const char* Name;
  uint16_t Offset;
  ConfigFieldType Type;
  ConfigValueKind Kind;
  // Numbers: the values the field may take (its type's range, or a colour's).
  // Texts: Min 0 and Max the most characters.
  int32_t Min;
  int32_t Max;
  // The member that holds the field; only the one of its type is set.
  Text<69> BankConfigRecord::*TextMember;
  uint8_t BankConfigRecord::*ByteMember;
  uint16_t BankConfigRecord::*WordMember;
  int16_t BankConfigRecord::*IntegerMember;
  const char* Meaning;  // one line, for the sysop
};
std::span<const ConfigField> ConfigFields();
// The field of that name, without regard to case; nullptr when there is none.
const ConfigField* FindConfigField(std::string_view name);
// A number field's value, and setting it (value within Min..Max).
int32_t ConfigNumber(const BankConfigRecord& cfg, const ConfigField& field);
void SetConfigNumber(BankConfigRecord& cfg, const ConfigField& field, int32_t value);

extern BankConfigRecord BankConfig;
extern Text<255> ExtFilePath;
extern int MessageDelay;
extern bool ListingEnabled;
extern bool InquiryMode;
extern bool IgnoreEvents;
extern bool NodeGiven;

void ParseCommandLine(int argc, char** argv);
void ReadConfiguration();

// ---------------------------------------------------------------------------------
// BankBook.Dat (bank_book.cc)

constexpr int kBankBookEntrySize = 100;
// Offsets of the entry's texts (a length byte, then the characters), for the programs
// that check the file; the name's is byte 0.
constexpr std::size_t kBankBookDateOffset = 36;
constexpr std::size_t kBankBookTimeOffset = 45;
constexpr std::size_t kBankBookDescriptionOffset = 55;
// Nodes append one entry at a time under an exclusive lock of this byte of
// BankBook.Dat; a shared lock of it sees the file's length between two appends.
constexpr int64_t kJournalAppendLock = int64_t{1} << 40;

struct BankBookEntry {
  Text<35> EntryName;
  Text<8> EntryDate;
  Text<5> EntryTime;
  int16_t TimeAmount = 0;
  int16_t KBytesAmount = 0;
  Text<20> Description;
  int32_t KBytesBalanceAfter = 0;
  int32_t TimeBalanceAfter = 0;
  int16_t EntryDayNumber = 0;
};
void EncodeBankBookEntry(const BankBookEntry& e, uint8_t* out);
BankBookEntry DecodeBankBookEntry(const uint8_t* in);

// ---------------------------------------------------------------------------------
// The visit (vorn.cc)

extern bool CallerGreeted;
extern bool AccountLoaded;
extern bool StatementOnScreen;

// The body of `vorn`, run by `RunProgram`.
void VornMain(int argc, char** argv);
void BankReset();

// ---------------------------------------------------------------------------------
// Number texts (numbers.cc)

std::string FormatNumber(int32_t value, uint8_t width);
std::string TwoDigits(uint16_t value);
std::string ShortNumberText(int32_t value);
std::string WordText(uint16_t value);

// ---------------------------------------------------------------------------------
// The transaction menu and the statement (menu.cc, statement.cc)

void TransactionMenu();
void ShowStatement();
void ShowSelections();
void ClearWorkArea();
// Rewrites one figure of the statement in place (ANSI screens): row and column of
// the statement's figure table, the value in its 5-character field.
void UpdateStatementFigure(int row, int col, int32_t value);

// ---------------------------------------------------------------------------------
// The bank book (bank_book.cc)

// The description the next `RecordTransaction` journals (at most 20 characters).
extern Text<20> JournalDescription;
void RecordTransaction(int16_t timeAmount, int16_t kbytesAmount);
void ViewBankBook(std::string_view name);

// ---------------------------------------------------------------------------------
// The sysop keys (sysop_keys.cc), installed in the door layer's key table

void AddFiveMinutes();
void SubtractFiveMinutes();
void SysopChat();
void ReturnToBbs();
void DosShell();
void SysopHangUp();

// ---------------------------------------------------------------------------------
// The banking operations (deposits.cc, withdrawals.cc, transfers.cc, purchase.cc,
// listing.cc, sysop_admin.cc)

void DepositTime();
void DepositKBytes();
int16_t MinutesUsedThisCall();
void ShowMinimumUseNotice();
void AdjustDownloadedK(std::string_view direction, int16_t amount);
void WithdrawTime();
void WithdrawKBytes();
void TransferTime();
void TransferKBytes();
void PurchaseKBytes();
void ListAccounts();
void SysopAdministration();

// Small pieces the operations share (movements.cc).
//
// A typed amount as a decimal number: optional leading spaces, an optional sign and
// digits only ("010" is 10); false for anything else or for more than 18 digits.
bool AmountFromText(std::string_view text, int64_t* value);
// Upper-cased keys from `GetKey` until one of keys; Enter (13) counts as enterAs when
// that is not 0. Returns the key (enterAs for Enter).
unsigned char ReadChoiceKey(std::string_view keys, unsigned char enterAs = 0);
// Ends the program with missingCode when EXITINFO.BBS is not in the drop directory.
// Called again just before an amount typed by the caller changes the account: the
// file found when the offer was made may have gone while the caller typed.
void RequireExitInfo(int missingCode);
// How many kilobytes the downloaded-today field of EXITINFO.BBS (signed 16-bit) can
// still move upward (plus) or downward without leaving its range, so that no offer can
// wrap it. Ends the program with exit code 7 when EXITINFO.BBS is missing.
int32_t DownloadedKRoom(bool plus);
