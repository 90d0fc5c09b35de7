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

#include "base/text.h"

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

// The last automatic deposit posted into a record: the claim (the DEDIDIV.EXT file
// as one node took it, named by a number drawn for it) and the offset in that file
// of the line posted. It lies in the record's reserved tail, which the release's
// readers ignore, and is written in the same write as the deposit itself, so that a
// node finishing the posting of a claim whose node was killed tells exactly which
// of its lines are in (auto_deposits.cc). 0: none.
struct AutoDepositStamp {
  uint64_t Claim = 0;
  int32_t Line = 0;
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
  AutoDepositStamp LastAutoDeposit;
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
// Encode writes every field at its offset into the 1000 bytes of out; bytes that
// carry no meaning (after a text's length, the reserved tail after the stamp of the
// last automatic deposit) are written as zeros.
// Decode reads a record of 1000 bytes: a text's length byte above its maximum reads
// as the maximum, a `Deleted` byte other than 0 as set.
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
// The caller's figures for the whole visit (account_file.cc): loaded by the retrieval
// of `VornMain`, changed by the banking operations only (through `ApplyMovement`),
// written into VORN.DAT by each movement as it is made and, for what is left, by the
// exit hook.
extern WorkingFigures WorkingAccount;
// The balances of the caller's record as this visit last left them: as retrieval
// loaded them (before any ceiling cut), then as each write of the working figures
// made them. A write adds the visit's change since (working less loaded) to the
// record's balances as they stand then, so that credits from other nodes survive.
extern int32_t LoadedTimeBalance;
extern int32_t LoadedKBytesBalance;
// The working figures as retrieval left them, then as last written: each movement
// writes them at once, and an end that does not close the visit (a refusal code, a
// lock refused, a run-time error) still writes whatever differs from them, so that
// nothing the visit moved on the drop files and in the journal is lost.
extern WorkingFigures RetrievedFigures;
// Where retrieval found the caller's record in VORN.DAT (-1: not yet), the first
// place the writes of the working figures look.
extern int32_t CallerRecordIndex;

// The Julian day number of a date (a year below 100 is of the 1900s); -1 for a month
// or day of 0 or a day above 31, which no real date equals (an account's last date
// that was never set counts as another day).
double JulianDay(int16_t year, int16_t month, int16_t day);
// The journal's day number of a date, kept to 16 bits; `TodayNumber` of the clock's
// date.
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
// The 1000 bytes of the record (the reserved bytes written as zeros) and back.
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

extern BankConfigRecord BankConfig;  // as `ReadConfiguration` read it
extern Text<255> ExtFilePath;        // DEDIDIV.EXT in the configured directory
extern int MessageDelay;             // ms of the pause after most closing messages
extern bool ListingEnabled;          // not /NOLIST
extern bool InquiryMode;             // /I
extern bool IgnoreEvents;            // /E: time withdrawals ignore the BBS's event
extern bool NodeGiven;               // /Nnn: the node's own configuration file

// The switches of `vorn` (argv[1] on): /NOLIST, /Nnn (the node, one digit given a
// leading 0, into `ConfigNode`), /I and /E, each in capitals or lower case. Anything
// else is said on the local screen ("Invalid Commandline Parameter: " and the text)
// and ends the program with exit code 7.
void ParseCommandLine(int argc, char** argv);
// Reads VORN.CFG, or VORNnn.CFG for a node given, from the current directory into
// `BankConfig`, and sets what follows from it (the inactivity limit, `ExtFilePath`,
// the program's title, `MessageDelay`). A missing file or one shorter than the record
// is said on the local screen and ends the program with exit code 7; a file that
// cannot be opened or read is a run-time error.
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
// The 100 bytes of an entry (the reserved bytes written as zeros) and back.
void EncodeBankBookEntry(const BankBookEntry& e, uint8_t* out);
BankBookEntry DecodeBankBookEntry(const uint8_t* in);

// ---------------------------------------------------------------------------------
// The visit (vorn.cc)

extern bool CallerGreeted;      // the banner was shown: the closing lines are due
extern bool AccountLoaded;      // `WorkingAccount` holds the caller's account
extern bool StatementOnScreen;  // an ANSI statement is on the caller's screen

// The body of `vorn`, run by `RunProgram`: the door layer started, the bank's exit
// hook and sysop keys installed, the switches, the configuration and the drop files
// read; then either the inquiry (automatic deposits posted, VORN.TYM written, exit
// code 7) or the visit: the caller admitted (security, minutes left, banned list;
// exit code 7 for a refusal), automatic deposits posted, the account found or
// created and retrieved (transfer notices announced, the balance ceilings applied to
// the working copy, a new day's counters zeroed), and the transaction menu until Q.
// Every end passes through the exit hook.
void VornMain(int argc, char** argv);
// The lines of VORN.BUM (in the current directory) that name the caller: each line
// as the list holds it, compared without regard to letter case. A file that cannot
// be read is a run-time error.
int BannedListEntries(std::string_view userName);
// Puts the bank's state of the visit (the flags above, the working, loaded and
// retrieved figures, the configuration and the switches) to its start values.
void BankReset();

// ---------------------------------------------------------------------------------
// Number texts (numbers.cc)

// value in decimal right-justified in width characters; "ERROR" (right-justified, or
// cut to width) when it does not fit; width 0 gives the digits alone.
std::string FormatNumber(int32_t value, uint8_t width);
// 0 to 9 with a leading 0; larger values their first two digits.
std::string TwoDigits(uint16_t value);
// value in decimal, cut to 7 characters.
std::string ShortNumberText(int32_t value);
// value in decimal.
std::string WordText(uint16_t value);

// ---------------------------------------------------------------------------------
// The transaction menu and the statement (menu.cc, statement.cc)

// The menu loop: the statement (or, with an ANSI statement still on screen, only the
// selections), one menu key, its operation; until Q. A menu key typed while the
// statement is drawn (on an ANSI screen only H, L, Q and *) cuts it short and is the
// choice. "*" (the administration) is accepted from the sysop only, recognised by the
// exact name. Ends the program as `GetKey` and the operations do.
void TransactionMenu();
// Draws the whole statement (the balances, today's movements, the bank's limits) and
// the selections below it; with ANSI, `StatementOnScreen` is set.
void ShowStatement();
// Clears the work area and draws the selections alone.
void ShowSelections();
// Clears the work area below the statement (rows 19 to 23) and puts the cursor at
// its start; without ANSI, the whole screen.
void ClearWorkArea();
// Rewrites one figure of the statement in place (ANSI screens): row and column of
// the statement's figure table, the value in its 5-character field.
void UpdateStatementFigure(int row, int col, int32_t value);

// ---------------------------------------------------------------------------------
// The bank book (bank_book.cc)

// One journal entry of the caller's, as its 100 bytes: the description (cut to 20
// characters), the caller's name, the date and time as they are, the two amounts and
// the balances of `WorkingAccount` after the movement.
std::string JournalEntryBytes(std::string_view description, int16_t timeAmount,
                              int16_t kbytesAmount);
// Appends whole entries in one write (BankBook.Dat is created when missing). Nodes
// append one at a time; a journal that ends in part of an entry (a write cut short)
// has the entries written over that part. A write that fails takes back what it put
// down, so the journal still ends in whole entries; then the program ends with the
// error.
void AppendJournalEntries(std::string_view entries);
// Shows the journal's entries, paged by the caller's screen length: the caller's own
// (name equal to the caller's, without owner lines), all (empty or "ALL"), or those
// whose owner holds name (without regard to case, each under its owner's name). No
// journal: "No Previous Transactions Recorded" in the work area. A read failure is a
// run-time error.
void ViewBankBook(std::string_view name);

// ---------------------------------------------------------------------------------
// The sysop keys (sysop_keys.cc), installed in the door layer's key table

// Up and Down: five minutes more or less for the caller (`AddCallerMinutes`,
// `SubtractCallerMinutes`, with their exit codes when a drop file is gone).
void AddFiveMinutes();
void SubtractFiveMinutes();
// Alt-C: a chat between the sysop (light green) and the caller (light cyan) until the
// sysop presses Esc; the hot keys are suspended meanwhile, the statement is drawn
// again afterwards.
void SysopChat();
// Alt-R: ends the program with exit code 0 (the caller goes back to the BBS).
void ReturnToBbs();
// Alt-J: the sysop's command interpreter (COMSPEC, else SHELL, else /bin/sh) on the
// local console, the caller told to wait; the statement afterwards. No poll runs
// while it runs; one that cannot be started counts as one that returned at once.
void DosShell();
// Alt-H: drops a remote caller (`HangUp`; the next poll ends the program with exit
// code 1); in local mode ends the program with exit code 0.
void SysopHangUp();

// ---------------------------------------------------------------------------------
// The banking operations (deposits.cc, withdrawals.cc, transfers.cc, purchase.cc,
// listing.cc, sysop_admin.cc)

// The movements of the menu: deposits, withdrawals, transfers and the purchase. Each
// runs in the work area (after `ClearWorkArea`), tells the caller when it is disabled
// (a day limit below 1), refused or given an illegal value, and changes nothing then.
// A movement changes `WorkingAccount` and the caller's record in VORN.DAT, then the
// drop files (minutes and kilobytes of this call) or the receiver's record, then the
// journal, all before the caller is written to again (bank/movements.h). No offer
// and no credit takes a balance past the top of its signed 32-bit range. Each ends
// the program as `GetKey` does, with the exit codes of the drop files when one has
// gone (5 or 4 for minutes, 7 for kilobytes), with 9 when a VORN.DAT lock is
// refused; any other file failure is a run-time error.
//
// Minutes from the call into the account, within the day limit, the minutes left less
// 5, the balance ceiling and the minimum use of the BBS on this call; and kilobytes of
// today's download allowance (raising EXITINFO.BBS's kilobytes downloaded today).
void DepositTime();
void DepositKBytes();
// Tells the caller that a deposit needs more use of the BBS: VORNUSE.TXT when there
// is one, else the built-in sentence; then waits for a key.
void ShowMinimumUseNotice();
// Minutes from the account onto the call, within the day limit, the balance and the
// room before the BBS's next event (unless /E); and kilobytes into today's download
// allowance (lowering EXITINFO.BBS's kilobytes downloaded today).
void WithdrawTime();
void WithdrawKBytes();
// Minutes or kilobytes from the caller's account to another user's, found in VORN.DAT
// by any part of the name and confirmed by the caller: the receiver is credited at
// once under its record's lock, with a notice for its next visit. A receiver whose
// balance cannot take the amount is refused with "Unable to complete transfer to ".
void TransferTime();
void TransferKBytes();
// Download kilobytes for today bought with minutes of the account at the sysop's
// price, within the day's purchase limit; the kilobytes go into EXITINFO.BBS, not the
// account.
void PurchaseKBytes();
// The accounts of VORN.DAT, all or those whose name holds a typed text, paged; S
// stops the list. "This function is disabled" with /NOLIST.
void ListAccounts();
// The sysop's menu: change another account's balances, mark accounts for deletion,
// list the accounts, read anyone's bank book; Q purges the accounts marked during
// this use of the menu.
void SysopAdministration();

// Small pieces the operations share (movements.cc).
//
// A typed amount as a decimal number: optional leading spaces, an optional sign and
// digits only ("010" is 10); false for anything else or for more than 18 digits.
bool AmountFromText(std::string_view text, int64_t* value);
// Upper-cased keys from `GetKey` until one of keys; Enter (13) counts as enterAs when
// that is not 0. Returns the key (enterAs for Enter).
unsigned char ReadChoiceKey(std::string_view keys, unsigned char enterAs = 0);
