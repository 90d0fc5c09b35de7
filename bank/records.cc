// Codecs of the bank's records: VORN.DAT accounts, the VORN.CFG configuration record
// and the BankBook.Dat journal entry. Each record's offsets are listed once, here,
// and every field is read and written explicitly, little-endian. The configuration
// record's offsets are a table of its fields (names, types, ranges), which the
// sysop's configuration tool reads and writes through as well.
#include "bank/records.h"

#include <cstring>

#include "base/coding.h"

namespace {

// AccountRecord, 1000 bytes: the offsets of records.h.
constexpr std::size_t kAccName = kAccountNameOffset;
constexpr std::size_t kAccTime = kAccountTimeBalanceOffset;
constexpr std::size_t kAccKBytes = kAccountKBytesBalanceOffset;
// The counters are 16-bit and lie two bytes apart. Their order is not grouped by unit: time
// deposited, kilobytes deposited, kilobytes withdrawn, and only then time withdrawn.
constexpr std::size_t kAccTimeDep = kAccountDailyOffset;  // the six daily counters ...
constexpr std::size_t kAccKDep = kAccountDailyOffset + 2;
constexpr std::size_t kAccKWdr = kAccountDailyOffset + 4;
constexpr std::size_t kAccTimeWdr = kAccountDailyOffset + 6;
constexpr std::size_t kAccTimeXfer = kAccountDailyOffset + 8;
constexpr std::size_t kAccKBuy = kAccountDailyOffset + 10;
constexpr std::size_t kAccYear = kAccountLastYearOffset;
constexpr std::size_t kAccMonth = kAccountLastMonthOffset;
constexpr std::size_t kAccDay = kAccountLastDayOffset;
constexpr std::size_t kAccTimeNotices = kAccountTimeNoticesOffset;
constexpr std::size_t kAccDeleted = kAccountDeletedOffset;
// The daily kilobyte transfer counter stands apart from the six above, between the deleted flag
// and the kilobyte notices, so a walk over the six consecutive counters does not reach it.
constexpr std::size_t kAccKXfer = kAccountKBytesTransferredOffset;
constexpr std::size_t kAccKNotices = kAccountKBytesNoticesOffset;
// The stamp takes 12 bytes in all: the low half of the claim at +0, the high half at +4 and the
// line number at +8.
constexpr std::size_t kAccStampClaim = kAccountStampOffset;      // two u32, low first
constexpr std::size_t kAccStampLine = kAccountStampOffset + 8;   // i32
// Each notice array must end exactly where the next field begins. Changing a slot count or the
// notice size without moving the offsets behind it therefore stops the build instead of letting
// fields overlap in the account file.
static_assert(kAccTimeNotices + kTimeNoticeSlots * kTransferNoticeSize == kAccDeleted);
static_assert(kAccKNotices + kKBytesNoticeSlots * kTransferNoticeSize == kAccStampClaim);
// This one is a bound, not an equality: the stamp is the last field, and whatever follows it up to
// the record size is written as zeros by EncodeAccount.
static_assert(kAccStampLine + 4 <= std::size_t{kAccountRecordSize});

// TransferNotice, 38 bytes.
constexpr std::size_t kNoticeSize = kTransferNoticeSize;
// A text[n] field takes n + 1 bytes, a length byte and then the characters. A name of 35 uses 36
// bytes, and the two-byte amount brings the notice to 38.
constexpr std::size_t kNoticeName = 0;       // text[35]
constexpr std::size_t kNoticeAmount = kTransferNoticeAmountOffset;  // u16

// BankConfigRecord, 1000 bytes: the field table below. Reserved: 239..242, 249..999.
constexpr int32_t kConfigTextMax = 69;

// Builds a table row for a text. Of the four member pointers only the one that matches Type is
// set, so code must look at Type before it follows one. For a text the upper limit is a length in
// characters, not a value: 69 characters and the length byte make 70 bytes, which is why the field
// after offset 0 starts at 70.
constexpr ConfigField TextField(const char* name, uint16_t offset,
                                Text<69> BankConfigRecord::*member, ConfigValueKind kind,
                                const char* meaning) {
  return {name, offset, ConfigFieldType::kText, kind, 0, kConfigTextMax,
          member, nullptr, nullptr, nullptr, meaning};
}
// Builds a row for a one-byte number or colour. The kind decides the range, so a caller of the
// table can check a colour without knowing the field.
constexpr ConfigField ByteField(const char* name, uint16_t offset,
                                uint8_t BankConfigRecord::*member, ConfigValueKind kind,
                                const char* meaning) {
  // Foreground colours run from 0 to 15 and background colours from 0 to 7; a plain number may use
  // the whole byte. LabelColour thus gets 15, MenuBackColour 7 and InactivityMinutes 255.
  const int32_t max = kind == ConfigValueKind::kForeground   ? 15
                      : kind == ConfigValueKind::kBackground ? 7
                                                             : 255;
  return {name, offset, ConfigFieldType::kByte, kind, 0, max,
          nullptr, member, nullptr, nullptr, meaning};
}
// An unsigned 16-bit field, for figures where a negative value has no meaning, such as the balance
// limits with their 0 for no limit.
constexpr ConfigField WordField(const char* name, uint16_t offset,
                                uint16_t BankConfigRecord::*member, const char* meaning) {
  return {name, offset, ConfigFieldType::kWord, ConfigValueKind::kNumber, 0, 65535,
          nullptr, nullptr, member, nullptr, meaning};
}
// A signed 16-bit field. Negative values are within its range because the daily limits treat 0 or
// less as switched off.
constexpr ConfigField IntegerField(const char* name, uint16_t offset,
                                   int16_t BankConfigRecord::*member, const char* meaning) {
  return {name, offset, ConfigFieldType::kInteger, ConfigValueKind::kNumber, -32768, 32767,
          nullptr, nullptr, nullptr, member, meaning};
}

// Builds a row for a byte that holds a position in a list of names. The upper limit is the last
// position, so three choices give 0 to 2, and choices must have at least count entries that
// outlive the table.
constexpr ConfigField ChoiceField(const char* name, uint16_t offset,
                                  uint8_t BankConfigRecord::*member,
                                  const char* const* choices, int32_t count, const char* meaning) {
  return {name,    offset,  ConfigFieldType::kByte, ConfigValueKind::kChoice, 0, count - 1,
          nullptr, member,  nullptr,                nullptr,                  meaning, choices};
}

// The position of a name in these lists is the value stored in the configuration record.
// Reordering or inserting names changes what existing records mean, so a new choice goes at the
// end. The first two lists also give the columns and rows of the pairing table in ConfigProblem.
constexpr const char* kDropFileChoices[] = {"DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS"};
constexpr const char* kReadBackChoices[] = {"DropFiles", "MODUSER.DAT", "DOOR.SYS", "Nothing"};
constexpr const char* kAccountNameChoices[] = {"RealName", "Alias"};
constexpr const char* kCharsetChoices[] = {"CP437", "UTF-8"};
// Takes the length from the array's type, so a list and the upper limit of its field cannot drift
// apart when a name is added.
template <std::size_t N>
constexpr int32_t CountOf(const char* const (&)[N]) {
  return static_cast<int32_t>(N);
}

using K = ConfigValueKind;
using C = BankConfigRecord;
// The one description of the configuration record: encoding, decoding, lookup by name and the
// choice check all loop over it, so a field added here is handled by each of them. Offsets are
// written out and need not be contiguous; MaxKBytesBalance ends at 238 and MaxKBytesTransfer
// starts at 243. A new field belongs in the reserved bytes, since moving an existing one would
// make stored records read wrongly.
constexpr ConfigField kConfigFields[] = {
    TextField("DropFileDirectory", 0, &C::DropFileDirectory, K::kDirectory,
              "directory of the BBS drop files DORINFO1.DEF and EXITINFO.BBS; "
              "empty: the bank directory"),
    TextField("ExtFileDirectory", 70, &C::ExtFileDirectory, K::kDirectory,
              "directory in which DEDIDIV.EXT, the automatic deposits, is looked for; "
              "empty: the bank directory"),
    WordField("MinSecurity", 140, &C::MinSecurity,
              "lowest security level admitted to the bank"),
    TextField("BankTitle", 142, &C::BankTitle, K::kText,
              "title centred on the first line of the account statement"),
    ByteField("InactivityMinutes", 212, &C::InactivityMinutes, K::kNumber,
              "minutes without a key before the caller is dropped"),
    IntegerField("MaxTimeDeposit", 213, &C::MaxTimeDeposit,
                 "minutes a caller may deposit per day; 0 or less switches time deposits off"),
    IntegerField("MaxTimeWithdraw", 215, &C::MaxTimeWithdraw,
                 "minutes a caller may withdraw per day; 0 or less switches time "
                 "withdrawals off"),
    IntegerField("MaxTimeTransfer", 217, &C::MaxTimeTransfer,
                 "minutes a caller may transfer per day; 0 or less switches time "
                 "transfers off"),
    ByteField("LabelColour", 219, &C::LabelColour, K::kForeground,
              "colour of the menu labels and of \"Returning to\""),
    ByteField("MenuBackColour", 220, &C::MenuBackColour, K::kBackground,
              "background colour of the menu items"),
    ByteField("KeyColour", 221, &C::KeyColour, K::kForeground,
              "colour of the menu key letters such as <D>"),
    ByteField("ValueColour", 222, &C::ValueColour, K::kForeground,
              "colour of the figures on the statement"),
    ByteField("ValueBackColour", 223, &C::ValueBackColour, K::kBackground,
              "background colour of the figures on the statement"),
    ByteField("RuleColour", 224, &C::RuleColour, K::kForeground,
              "colour of the statement's rules"),
    ByteField("MinMinutesToEnter", 225, &C::MinMinutesToEnter, K::kNumber,
              "minutes left that a caller needs to enter the bank"),
    ByteField("MinMinutesBeforeDeposit", 226, &C::MinMinutesBeforeDeposit, K::kNumber,
              "minutes the caller must have used on the BBS before deposits are allowed"),
    IntegerField("MaxKBytesPurchase", 227, &C::MaxKBytesPurchase,
                 "kilobytes a caller may buy per day; 0 or less switches buying off"),
    IntegerField("MinutesPerKByte", 229, &C::MinutesPerKByte,
                 "price of one kilobyte in minutes"),
    IntegerField("MaxKBytesDeposit", 231, &C::MaxKBytesDeposit,
                 "kilobytes a caller may deposit per day; 0 or less switches K-byte "
                 "deposits off"),
    IntegerField("MaxKBytesWithdraw", 233, &C::MaxKBytesWithdraw,
                 "kilobytes a caller may withdraw per day; 0 or less switches K-byte "
                 "withdrawals off"),
    WordField("MaxTimeBalance", 235, &C::MaxTimeBalance,
              "highest minute balance an account may keep; 0: no limit"),
    WordField("MaxKBytesBalance", 237, &C::MaxKBytesBalance,
              "highest kilobyte balance an account may keep; 0: no limit"),
    IntegerField("MaxKBytesTransfer", 243, &C::MaxKBytesTransfer,
                 "kilobytes a caller may transfer per day; 0 or less switches K-byte "
                 "transfers off"),
    ChoiceField("DropFile", 245, &C::DropFile, kDropFileChoices, CountOf(kDropFileChoices),
                "the drop file the BBS writes for the door in DropFileDirectory: DORINFO1.DEF "
                "with EXITINFO.BBS (RemoteAccess, QuickBBS), DOOR32.SYS or DOOR.SYS (the "
                "Linux hosts)"),
    ChoiceField("ReadBack", 246, &C::ReadBack, kReadBackChoices, CountOf(kReadBackChoices),
                "where the BBS takes back the minutes and kilobytes of the call when the door "
                "ends: DropFiles (EXITINFO.BBS and DORINFO1.DEF), MODUSER.DAT (Synchronet), "
                "DOOR.SYS (Synchronet's line 42, minutes only) or Nothing (every other Linux "
                "host: deposits, withdrawals and purchases are then not offered)"),
    ChoiceField("AccountName", 247, &C::AccountName, kAccountNameChoices,
                CountOf(kAccountNameChoices),
                "which of the caller's names names the account: RealName or Alias (the "
                "alias of DOOR32.SYS line 7 or DOOR.SYS line 36)"),
    ChoiceField("CallerCharset", 248, &C::CallerCharset, kCharsetChoices,
                CountOf(kCharsetChoices),
                "what the caller's terminal expects: CP437 (BBS terminals) or UTF-8 (a plain "
                "modern terminal behind telnet or ssh)"),
};

// BankBookEntry, 100 bytes.
constexpr std::size_t kBookName = 0;         // text[35]
// The three texts take 36, 9 and 6 bytes with their length bytes, 51 together, which is where the
// minute amount starts.
constexpr std::size_t kBookDate = kBankBookDateOffset;  // text[8]
constexpr std::size_t kBookTime = kBankBookTimeOffset;  // text[5]
constexpr std::size_t kBookTimeAmount = 51;  // i16
constexpr std::size_t kBookKAmount = 53;     // i16
constexpr std::size_t kBookDescription = kBankBookDescriptionOffset;  // text[20]
// The balances after the entry come in the opposite order to the amounts: kilobytes first, then
// minutes. They are 32 bits wide, while the amounts at 51 and 53 are 16.
constexpr std::size_t kBookKAfter = 76;      // i32
constexpr std::size_t kBookTimeAfter = 80;   // i32
constexpr std::size_t kBookDayNumber = 84;   // i16
// 86..99 reserved

void EncodeNotice(const TransferNotice& n, uint8_t* out) {
  // Offsets are relative to the slot, so out must already point at the notice within the account
  // record, not at the record's start.
  coding::PutText(out, kNoticeName, 35, n.FromName.view());
  coding::PutU16(out, kNoticeAmount, n.Amount);
}

// A text field straight into its Text, without a temporary string (a scan decodes
// every record of the file).
template <std::size_t Max>
void GetTextInto(Text<Max>& to, const uint8_t* p, std::size_t off) {
  // The length byte comes from the file and may exceed the field. It is cut to Max, so a stored
  // 200 in a 35-character field reads 35 characters and never runs into the bytes of the next
  // field.
  std::size_t len = p[off] > Max ? Max : p[off];
  to.assign(std::string_view(reinterpret_cast<const char*>(p + off + 1), len));
}

// Fills a notice that may still hold the contents of an earlier record, so each path has to leave
// both the name and the amount as this slot has them.
void DecodeNotice(const uint8_t* in, TransferNotice* n) {
  // Most slots are free: nothing to copy for them.
  if (in[kNoticeName] != 0) {
    GetTextInto(n->FromName, in, kNoticeName);
  } else if (!n->FromName.empty()) {
    // A free slot must drop the name left by the record decoded before, or that sender would
    // appear in this account. A name that is already empty is left alone.
    n->FromName = std::string_view();
  }
  // Read for free slots as well, so that no amount from a previously decoded record stays behind.
  n->Amount = coding::GetU16(in, kNoticeAmount);
}

}  // namespace

// Writes a whole account record; out must have room for kAccountRecordSize bytes. It mirrors
// DecodeAccountInto field by field, and a field added to one has to be added to the other at the
// same offset and width.
void EncodeAccount(const AccountRecord& rec, uint8_t* out) {
  // Clearing comes first so that the bytes no field covers are zero in the file instead of
  // whatever the buffer held.
  std::memset(out, 0, kAccountRecordSize);
  coding::PutText(out, kAccName, 35, rec.AccountName.view());
  coding::PutI32(out, kAccTime, rec.TimeBalance);
  coding::PutI32(out, kAccKBytes, rec.KBytesBalance);
  coding::PutI16(out, kAccTimeDep, rec.TimeDepositedToday);
  coding::PutI16(out, kAccKDep, rec.KBytesDepositedToday);
  coding::PutI16(out, kAccKWdr, rec.KBytesWithdrawnToday);
  coding::PutI16(out, kAccTimeWdr, rec.TimeWithdrawnToday);
  coding::PutI16(out, kAccTimeXfer, rec.TimeTransferredToday);
  coding::PutI16(out, kAccKBuy, rec.KBytesPurchasedToday);
  coding::PutI16(out, kAccYear, rec.LastYear);
  coding::PutI16(out, kAccMonth, rec.LastMonth);
  coding::PutI16(out, kAccDay, rec.LastDay);
  for (int i = 0; i < kTimeNoticeSlots; ++i) {
    EncodeNotice(rec.TimeTransferNotices[i], out + kAccTimeNotices + i * kNoticeSize);
  }
  // Written as exactly 1 or 0, although decoding accepts any non-zero byte as set.
  coding::PutU8(out, kAccDeleted, rec.Deleted ? 1 : 0);
  coding::PutI16(out, kAccKXfer, rec.KBytesTransferredToday);
  for (int i = 0; i < kKBytesNoticeSlots; ++i) {
    EncodeNotice(rec.KBytesTransferNotices[i], out + kAccKNotices + i * kNoticeSize);
  }
  // The 64-bit claim goes out as two 32-bit halves, low half first. A claim of 0x0000000500000007
  // is stored as 7 and then 5; the cast keeps the low 32 bits.
  coding::PutU32(out, kAccStampClaim, static_cast<uint32_t>(rec.LastAutoDeposit.Claim));
  coding::PutU32(out, kAccStampClaim + 4, static_cast<uint32_t>(rec.LastAutoDeposit.Claim >> 32));
  coding::PutI32(out, kAccStampLine, rec.LastAutoDeposit.Line);
}

// Decodes over an existing record, so that a scan can reuse one object for many accounts. That
// works because each field EncodeAccount writes is assigned here without exception; a field
// skipped for some input would carry over the previous account's value.
void DecodeAccountInto(const uint8_t* in, AccountRecord* out) {
  AccountRecord& rec = *out;
  GetTextInto(rec.AccountName, in, kAccName);
  rec.TimeBalance = coding::GetI32(in, kAccTime);
  rec.KBytesBalance = coding::GetI32(in, kAccKBytes);
  rec.TimeDepositedToday = coding::GetI16(in, kAccTimeDep);
  rec.KBytesDepositedToday = coding::GetI16(in, kAccKDep);
  rec.KBytesWithdrawnToday = coding::GetI16(in, kAccKWdr);
  rec.TimeWithdrawnToday = coding::GetI16(in, kAccTimeWdr);
  rec.TimeTransferredToday = coding::GetI16(in, kAccTimeXfer);
  rec.KBytesPurchasedToday = coding::GetI16(in, kAccKBuy);
  rec.LastYear = coding::GetI16(in, kAccYear);
  rec.LastMonth = coding::GetI16(in, kAccMonth);
  rec.LastDay = coding::GetI16(in, kAccDay);
  for (int i = 0; i < kTimeNoticeSlots; ++i) {
    DecodeNotice(in + kAccTimeNotices + i * kNoticeSize, &rec.TimeTransferNotices[i]);
  }
  // A boolean byte other than 0 counts as set.
  rec.Deleted = coding::GetU8(in, kAccDeleted) != 0;
  rec.KBytesTransferredToday = coding::GetI16(in, kAccKXfer);
  for (int i = 0; i < kKBytesNoticeSlots; ++i) {
    DecodeNotice(in + kAccKNotices + i * kNoticeSize, &rec.KBytesTransferNotices[i]);
  }
  // Each half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
  // undefined. The shift binds tighter than the |, so stored halves 7 and 5 give
  // 0x0000000500000007 again.
  rec.LastAutoDeposit.Claim = uint64_t{coding::GetU32(in, kAccStampClaim)} |
                              uint64_t{coding::GetU32(in, kAccStampClaim + 4)} << 32;
  rec.LastAutoDeposit.Line = coding::GetI32(in, kAccStampLine);
}

// For a single record, where a fresh object costs nothing that matters; it shares
// DecodeAccountInto so that both ways read the same layout.
AccountRecord DecodeAccount(const uint8_t* in) {
  AccountRecord rec;
  DecodeAccountInto(in, &rec);
  return rec;
}

// The span refers to the static table, so it and pointers to its rows stay valid for the whole
// run.
std::span<const ConfigField> ConfigFields() { return kConfigFields; }

// Finds a field by its full name, ignoring the case of the letters, so "maxtimedeposit" finds
// MaxTimeDeposit. The result points into the table and is null when no name matches, so callers
// must test it.
const ConfigField* FindConfigField(std::string_view name) {
  // Folds only a to z, independent of the locale; other characters must match exactly.
  auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (const ConfigField& f : kConfigFields) {
    std::string_view have(f.Name);
    // Equal lengths are settled first, so the loop below can index both names with the same i, and
    // a mere beginning of a field name does not match.
    if (have.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < have.size() && same; ++i) same = fold(have[i]) == fold(name[i]);
    if (same) return &f;
  }
  return nullptr;
}

// Returns the first problem found as a text for the sysop, or an empty string when there is none.
// It checks two things, in an order that matters: that each choice byte names a choice, and then
// that ReadBack and DropFile go together. Ranges of other fields are not looked at.
std::string ConfigProblem(const BankConfigRecord& cfg) {
  for (const ConfigField& f : kConfigFields) {
    if (f.Kind != ConfigValueKind::kChoice) continue;
    const int32_t n = ConfigNumber(cfg, f);
    // Only the upper end needs a test, since a choice is stored in an unsigned byte. DropFile = 3
    // exceeds its limit of 2 and gives "DropFile is 3, which names none of its 3 choices".
    if (n > f.Max) {
      return std::string(f.Name) + " is " + std::to_string(n) + ", which names none of its " +
             std::to_string(f.Max + 1) + " choices";
    }
  }
  // Which read-back each host pairs with its drop file: RemoteAccess and QuickBBS read
  // their drop files back; Synchronet reads MODUSER.DAT after DOOR32.SYS and line 42
  // after its 52-line DOOR.SYS; the other hosts read nothing.
  static constexpr bool kGoesWith[4][3] = {
      // DORINFO1.DEF  DOOR32.SYS  DOOR.SYS
      {true, false, false},  // DropFiles
      {false, true, false},  // MODUSER.DAT
      {false, false, true},  // DOOR.SYS
      {false, true, true},   // Nothing
  };
  // Both indexes are within the table only because the loop above has already returned for a
  // choice beyond its list. With ReadBack 1 and DropFile 2 the entry is false, and the message
  // says that MODUSER.DAT goes with DOOR32.SYS only, not with DOOR.SYS.
  if (!kGoesWith[cfg.ReadBack][cfg.DropFile]) {
    // Says in words which columns are true in each row of kGoesWith, in the same row order; a
    // change to one needs the same change to the other.
    static constexpr const char* kWith[4] = {"DORINFO1.DEF", "DOOR32.SYS", "DOOR.SYS",
                                             "DOOR32.SYS or DOOR.SYS"};
    return std::string("ReadBack = ") + kReadBackChoices[cfg.ReadBack] +
           " goes with DropFile = " + kWith[cfg.ReadBack] + " only, not with DropFile = " +
           kDropFileChoices[cfg.DropFile];
  }
  return {};
}

// Reads a numeric field through the member pointer its Type selects. Bytes, unsigned words and
// signed integers all fit int32_t unchanged, so the result can be compared directly with the
// field's limits. A text field gives 0.
int32_t ConfigNumber(const BankConfigRecord& cfg, const ConfigField& field) {
  switch (field.Type) {
    case ConfigFieldType::kByte: return cfg.*field.ByteMember;
    case ConfigFieldType::kWord: return cfg.*field.WordMember;
    case ConfigFieldType::kInteger: return cfg.*field.IntegerMember;
    case ConfigFieldType::kText: break;
  }
  return 0;
}

// The counterpart of ConfigNumber. It does no range check of its own: value has to be within the
// field's range beforehand, because the cast keeps just the low bits, and 300 given to a byte
// field is stored as 44. A text field is left unchanged.
void SetConfigNumber(BankConfigRecord& cfg, const ConfigField& field, int32_t value) {
  switch (field.Type) {
    case ConfigFieldType::kByte: cfg.*field.ByteMember = static_cast<uint8_t>(value); break;
    case ConfigFieldType::kWord: cfg.*field.WordMember = static_cast<uint16_t>(value); break;
    case ConfigFieldType::kInteger: cfg.*field.IntegerMember = static_cast<int16_t>(value); break;
    case ConfigFieldType::kText: break;
  }
}

// Writes the table's fields into out without clearing it first. The reserved bytes keep what the
// buffer held, so a record read from a file can be updated in place.
void EncodeConfigFields(const BankConfigRecord& cfg, uint8_t* out) {
  for (const ConfigField& f : kConfigFields) {
    switch (f.Type) {
      case ConfigFieldType::kText:
        // For a text, Max is the capacity of the field, the same limit that decoding applies to
        // the length byte.
        coding::PutText(out, f.Offset, static_cast<std::size_t>(f.Max), (cfg.*f.TextMember).view());
        break;
      case ConfigFieldType::kByte: coding::PutU8(out, f.Offset, cfg.*f.ByteMember); break;
      case ConfigFieldType::kWord: coding::PutU16(out, f.Offset, cfg.*f.WordMember); break;
      case ConfigFieldType::kInteger: coding::PutI16(out, f.Offset, cfg.*f.IntegerMember); break;
    }
  }
}

// Builds a record from nothing: the reserved bytes become zero, unlike with EncodeConfigFields
// alone. out must have room for kConfigRecordSize bytes.
void EncodeConfig(const BankConfigRecord& cfg, uint8_t* out) {
  std::memset(out, 0, kConfigRecordSize);
  EncodeConfigFields(cfg, out);
}

// Takes numbers as they are stored, without holding them against the limits in the table. A choice
// byte beyond its list therefore arrives in the result unchanged, and ConfigProblem is what
// reports it before the value is used as an index.
BankConfigRecord DecodeConfig(const uint8_t* in) {
  BankConfigRecord cfg;
  for (const ConfigField& f : kConfigFields) {
    switch (f.Type) {
      case ConfigFieldType::kText: GetTextInto(cfg.*f.TextMember, in, f.Offset); break;
      case ConfigFieldType::kByte: cfg.*f.ByteMember = coding::GetU8(in, f.Offset); break;
      case ConfigFieldType::kWord: cfg.*f.WordMember = coding::GetU16(in, f.Offset); break;
      case ConfigFieldType::kInteger: cfg.*f.IntegerMember = coding::GetI16(in, f.Offset); break;
    }
  }
  return cfg;
}

// Writes one journal entry of kBankBookEntrySize bytes. The clearing makes the reserved tail zero,
// and the text capacities 35, 8, 5 and 20 must equal those in DecodeBankBookEntry, since the
// offsets leave room for exactly these lengths.
void EncodeBankBookEntry(const BankBookEntry& e, uint8_t* out) {
  std::memset(out, 0, kBankBookEntrySize);
  coding::PutText(out, kBookName, 35, e.EntryName.view());
  coding::PutText(out, kBookDate, 8, e.EntryDate.view());
  coding::PutText(out, kBookTime, 5, e.EntryTime.view());
  coding::PutI16(out, kBookTimeAmount, e.TimeAmount);
  coding::PutI16(out, kBookKAmount, e.KBytesAmount);
  coding::PutText(out, kBookDescription, 20, e.Description.view());
  coding::PutI32(out, kBookKAfter, e.KBytesBalanceAfter);
  coding::PutI32(out, kBookTimeAfter, e.TimeBalanceAfter);
  coding::PutI16(out, kBookDayNumber, e.EntryDayNumber);
}

// Reads the same offsets and widths as the encoder. The amounts come back signed, which keeps the
// direction of a movement: minutes paid for a purchase are negative.
BankBookEntry DecodeBankBookEntry(const uint8_t* in) {
  BankBookEntry e;
  e.EntryName = coding::GetText(in, kBookName, 35);
  e.EntryDate = coding::GetText(in, kBookDate, 8);
  e.EntryTime = coding::GetText(in, kBookTime, 5);
  e.TimeAmount = coding::GetI16(in, kBookTimeAmount);
  e.KBytesAmount = coding::GetI16(in, kBookKAmount);
  e.Description = coding::GetText(in, kBookDescription, 20);
  e.KBytesBalanceAfter = coding::GetI32(in, kBookKAfter);
  e.TimeBalanceAfter = coding::GetI32(in, kBookTimeAfter);
  e.EntryDayNumber = coding::GetI16(in, kBookDayNumber);
  return e;
}
