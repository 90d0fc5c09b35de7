// The records of the bank's files, each a plain struct with an explicit codec
// (records.cc): an offset table, Encode into a fixed byte array, Decode from one.
// VORN.DAT's 1000-byte account record, VORN.CFG's 1000-byte configuration record with
// the table of its fields, and BankBook.Dat's 100-byte journal entry.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/text.h"

// ---------------------------------------------------------------------------------
// VORN.DAT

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

// The record's layout: every field's offset, the one table of it. The codec works
// from it, and so do the programs that look at a record's raw bytes (a length byte
// above its room, a deletion byte other than 0 or 1) or copy bytes of no known
// meaning from a record of release 1.0x, whose first 633 bytes lie the same.
constexpr std::size_t kAccountNameOffset = 0;            // text[35]
constexpr std::size_t kAccountNameRoom = 35;
constexpr std::size_t kAccountTimeBalanceOffset = 36;    // i32
constexpr std::size_t kAccountKBytesBalanceOffset = 40;  // i32
constexpr std::size_t kAccountDailyOffset = 44;          // i16 x 6, the daily counters ...
constexpr std::size_t kAccountLastYearOffset = 56;       // i16
constexpr std::size_t kAccountLastMonthOffset = 58;      // i16
constexpr std::size_t kAccountLastDayOffset = 60;        // i16
constexpr std::size_t kAccountTimeNoticesOffset = 62;    // 15 x TransferNotice
constexpr std::size_t kAccountDeletedOffset = 632;       // boolean
constexpr std::size_t kAccountKBytesTransferredOffset = 633;  // i16, the seventh counter
constexpr std::size_t kAccountKBytesNoticesOffset = 635; // 9 x TransferNotice
constexpr std::size_t kAccountStampOffset = 977;         // u64 claim, i32 line
// 989..999 reserved
// TransferNotice: a text[35] sender name at the start of the slot, a u16 amount.
constexpr std::size_t kTransferNoticeSize = 38;
constexpr std::size_t kTransferNoticeAmountOffset = 36;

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

// ---------------------------------------------------------------------------------
// VORN.CFG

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
  // How this node's BBS hands the door its caller and takes the call back, in bytes
  // the older release left as zeros (so that an older record means the RemoteAccess
  // drop files, as it always did). Each holds the number of a choice of the field's
  // table (`ConfigField::Choices`).
  uint8_t DropFile = 0;       // 0 DORINFO1.DEF, 1 DOOR32.SYS, 2 DOOR.SYS
  uint8_t ReadBack = 0;       // 0 the drop files, 1 MODUSER.DAT, 2 DOOR.SYS, 3 nothing
  uint8_t AccountName = 0;    // 0 the caller's real name, 1 the alias
  uint8_t CallerCharset = 0;  // 0 CP437, 1 UTF-8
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
  kChoice,      // one of named choices, stored as its number from 0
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
  // A choice's names, Max + 1 of them, for kChoice; nullptr otherwise.
  const char* const* Choices = nullptr;
};
std::span<const ConfigField> ConfigFields();
// The field of that name, without regard to case; nullptr when there is none.
const ConfigField* FindConfigField(std::string_view name);
// What is wrong with the record's choices of how the BBS hands over the caller and
// takes the call back, in one sentence naming the fields and what goes with what;
// empty when nothing is: a choice beyond its names, the drop files' read-back without
// DORINFO1.DEF, DOOR.SYS's read-back without DOOR.SYS. The door refuses to start and
// vorncfg to write such a record.
std::string ConfigProblem(const BankConfigRecord& cfg);
// A number field's value, and setting it (value within Min..Max).
int32_t ConfigNumber(const BankConfigRecord& cfg, const ConfigField& field);
void SetConfigNumber(BankConfigRecord& cfg, const ConfigField& field, int32_t value);

// ---------------------------------------------------------------------------------
// BankBook.Dat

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
