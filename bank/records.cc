// Codecs of the bank's records: VORN.DAT accounts, the VORN.CFG configuration record
// and the BankBook.Dat journal entry. Each record's offsets are listed once, here,
// and every field is read and written explicitly, little-endian.
#include <cstring>

#include "bank/bank.h"
#include "door/coding.h"

namespace {

// AccountRecord, 1000 bytes.
constexpr std::size_t kAccName = 0;          // text[35]
constexpr std::size_t kAccTime = 36;         // i32
constexpr std::size_t kAccKBytes = 40;       // i32
constexpr std::size_t kAccTimeDep = 44;      // i16, the seven daily counters ...
constexpr std::size_t kAccKDep = 46;
constexpr std::size_t kAccKWdr = 48;
constexpr std::size_t kAccTimeWdr = 50;
constexpr std::size_t kAccTimeXfer = 52;
constexpr std::size_t kAccKBuy = 54;
constexpr std::size_t kAccYear = 56;         // i16
constexpr std::size_t kAccMonth = 58;
constexpr std::size_t kAccDay = 60;
constexpr std::size_t kAccTimeNotices = 62;  // 15 x TransferNotice
constexpr std::size_t kAccDeleted = 632;     // boolean
constexpr std::size_t kAccKXfer = 633;       // i16
constexpr std::size_t kAccKNotices = 635;    // 9 x TransferNotice
// 977..999 reserved

// TransferNotice, 38 bytes.
constexpr std::size_t kNoticeSize = 38;
constexpr std::size_t kNoticeName = 0;       // text[35]
constexpr std::size_t kNoticeAmount = 36;    // u16

// BankConfigRecord, 1000 bytes.
constexpr std::size_t kCfgDropDir = 0;       // text[69]
constexpr std::size_t kCfgExtDir = 70;       // text[69]
constexpr std::size_t kCfgMinSecurity = 140; // u16
constexpr std::size_t kCfgTitle = 142;       // text[69]
constexpr std::size_t kCfgInactivity = 212;  // u8
constexpr std::size_t kCfgMaxTimeDep = 213;  // i16
constexpr std::size_t kCfgMaxTimeWdr = 215;  // i16
constexpr std::size_t kCfgMaxTimeXfer = 217; // i16
constexpr std::size_t kCfgLabel = 219;       // u8 colours ...
constexpr std::size_t kCfgMenuBack = 220;
constexpr std::size_t kCfgKey = 221;
constexpr std::size_t kCfgValue = 222;
constexpr std::size_t kCfgValueBack = 223;
constexpr std::size_t kCfgRule = 224;
constexpr std::size_t kCfgMinEnter = 225;    // u8
constexpr std::size_t kCfgMinBeforeDep = 226;// u8
constexpr std::size_t kCfgMaxKBuy = 227;     // i16
constexpr std::size_t kCfgPrice = 229;       // i16
constexpr std::size_t kCfgMaxKDep = 231;     // i16
constexpr std::size_t kCfgMaxKWdr = 233;     // i16
constexpr std::size_t kCfgMaxTimeBal = 235;  // u16
constexpr std::size_t kCfgMaxKBal = 237;     // u16
// 239..242 reserved
constexpr std::size_t kCfgMaxKXfer = 243;    // i16
// 245..999 reserved

// BankBookEntry, 100 bytes.
constexpr std::size_t kBookName = 0;         // text[35]
constexpr std::size_t kBookDate = 36;        // text[8]
constexpr std::size_t kBookTime = 45;        // text[5]
constexpr std::size_t kBookTimeAmount = 51;  // i16
constexpr std::size_t kBookKAmount = 53;     // i16
constexpr std::size_t kBookDescription = 55; // text[20]
constexpr std::size_t kBookKAfter = 76;      // i32
constexpr std::size_t kBookTimeAfter = 80;   // i32
constexpr std::size_t kBookDayNumber = 84;   // i16
// 86..99 reserved

void EncodeNotice(const TransferNotice& n, uint8_t* out) {
  coding::PutText(out, kNoticeName, 35, n.FromName.view());
  coding::PutU16(out, kNoticeAmount, n.Amount);
}

// A text field straight into its Text, without a temporary string (a scan decodes
// every record of the file).
template <std::size_t Max>
void GetTextInto(Text<Max>& to, const uint8_t* p, std::size_t off) {
  std::size_t len = p[off] > Max ? Max : p[off];
  to.assign(std::string_view(reinterpret_cast<const char*>(p + off + 1), len));
}

void DecodeNotice(const uint8_t* in, TransferNotice* n) {
  // Most slots are free: nothing to copy for them.
  if (in[kNoticeName] != 0) {
    GetTextInto(n->FromName, in, kNoticeName);
  } else if (!n->FromName.empty()) {
    n->FromName = std::string_view();
  }
  n->Amount = coding::GetU16(in, kNoticeAmount);
}

}  // namespace

void EncodeAccount(const AccountRecord& rec, uint8_t* out) {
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
  coding::PutU8(out, kAccDeleted, rec.Deleted ? 1 : 0);
  coding::PutI16(out, kAccKXfer, rec.KBytesTransferredToday);
  for (int i = 0; i < kKBytesNoticeSlots; ++i) {
    EncodeNotice(rec.KBytesTransferNotices[i], out + kAccKNotices + i * kNoticeSize);
  }
}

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
}

AccountRecord DecodeAccount(const uint8_t* in) {
  AccountRecord rec;
  DecodeAccountInto(in, &rec);
  return rec;
}

void EncodeConfig(const BankConfigRecord& cfg, uint8_t* out) {
  std::memset(out, 0, kConfigRecordSize);
  coding::PutText(out, kCfgDropDir, 69, cfg.DropFileDirectory.view());
  coding::PutText(out, kCfgExtDir, 69, cfg.ExtFileDirectory.view());
  coding::PutU16(out, kCfgMinSecurity, cfg.MinSecurity);
  coding::PutText(out, kCfgTitle, 69, cfg.BankTitle.view());
  coding::PutU8(out, kCfgInactivity, cfg.InactivityMinutes);
  coding::PutI16(out, kCfgMaxTimeDep, cfg.MaxTimeDeposit);
  coding::PutI16(out, kCfgMaxTimeWdr, cfg.MaxTimeWithdraw);
  coding::PutI16(out, kCfgMaxTimeXfer, cfg.MaxTimeTransfer);
  coding::PutU8(out, kCfgLabel, cfg.LabelColour);
  coding::PutU8(out, kCfgMenuBack, cfg.MenuBackColour);
  coding::PutU8(out, kCfgKey, cfg.KeyColour);
  coding::PutU8(out, kCfgValue, cfg.ValueColour);
  coding::PutU8(out, kCfgValueBack, cfg.ValueBackColour);
  coding::PutU8(out, kCfgRule, cfg.RuleColour);
  coding::PutU8(out, kCfgMinEnter, cfg.MinMinutesToEnter);
  coding::PutU8(out, kCfgMinBeforeDep, cfg.MinMinutesBeforeDeposit);
  coding::PutI16(out, kCfgMaxKBuy, cfg.MaxKBytesPurchase);
  coding::PutI16(out, kCfgPrice, cfg.MinutesPerKByte);
  coding::PutI16(out, kCfgMaxKDep, cfg.MaxKBytesDeposit);
  coding::PutI16(out, kCfgMaxKWdr, cfg.MaxKBytesWithdraw);
  coding::PutU16(out, kCfgMaxTimeBal, cfg.MaxTimeBalance);
  coding::PutU16(out, kCfgMaxKBal, cfg.MaxKBytesBalance);
  coding::PutI16(out, kCfgMaxKXfer, cfg.MaxKBytesTransfer);
}

BankConfigRecord DecodeConfig(const uint8_t* in) {
  BankConfigRecord cfg;
  cfg.DropFileDirectory = coding::GetText(in, kCfgDropDir, 69);
  cfg.ExtFileDirectory = coding::GetText(in, kCfgExtDir, 69);
  cfg.MinSecurity = coding::GetU16(in, kCfgMinSecurity);
  cfg.BankTitle = coding::GetText(in, kCfgTitle, 69);
  cfg.InactivityMinutes = coding::GetU8(in, kCfgInactivity);
  cfg.MaxTimeDeposit = coding::GetI16(in, kCfgMaxTimeDep);
  cfg.MaxTimeWithdraw = coding::GetI16(in, kCfgMaxTimeWdr);
  cfg.MaxTimeTransfer = coding::GetI16(in, kCfgMaxTimeXfer);
  cfg.LabelColour = coding::GetU8(in, kCfgLabel);
  cfg.MenuBackColour = coding::GetU8(in, kCfgMenuBack);
  cfg.KeyColour = coding::GetU8(in, kCfgKey);
  cfg.ValueColour = coding::GetU8(in, kCfgValue);
  cfg.ValueBackColour = coding::GetU8(in, kCfgValueBack);
  cfg.RuleColour = coding::GetU8(in, kCfgRule);
  cfg.MinMinutesToEnter = coding::GetU8(in, kCfgMinEnter);
  cfg.MinMinutesBeforeDeposit = coding::GetU8(in, kCfgMinBeforeDep);
  cfg.MaxKBytesPurchase = coding::GetI16(in, kCfgMaxKBuy);
  cfg.MinutesPerKByte = coding::GetI16(in, kCfgPrice);
  cfg.MaxKBytesDeposit = coding::GetI16(in, kCfgMaxKDep);
  cfg.MaxKBytesWithdraw = coding::GetI16(in, kCfgMaxKWdr);
  cfg.MaxTimeBalance = coding::GetU16(in, kCfgMaxTimeBal);
  cfg.MaxKBytesBalance = coding::GetU16(in, kCfgMaxKBal);
  cfg.MaxKBytesTransfer = coding::GetI16(in, kCfgMaxKXfer);
  return cfg;
}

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
