// The accounts and the journal as CSV (csv.h).
#include "tools/vorncheck/csv.h"

#include "bank/records.h"
#include "tools/vorncheck/checks.h"

namespace vorncheck {
namespace {

// The text is made printable first and its quotes are doubled after: in UTF-8 no byte of a longer
// sequence equals a quote, so none is broken. The name a"b comes out as "a""b", an empty text as
// two quotes.
std::string Quoted(std::string_view cp437) {
  std::string out = "\"";
  for (char c : Printable(cp437)) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The sign goes in front of the padding and does not count in width: Pad(7, 2) is 07 and Pad(-5,
// 2) is -05. A value wider than width is given whole, so a damaged date field stays visible.
std::string Pad(int value, int width) {
  std::string s = std::to_string(value < 0 ? -value : value);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return value < 0 ? "-" + s : s;
}

}  // namespace

std::string AccountCsvHeader() {
  return "Record,AccountName,TimeBalance,KBytesBalance,TimeDepositedToday,KBytesDepositedToday,"
         "KBytesWithdrawnToday,TimeWithdrawnToday,TimeTransferredToday,KBytesPurchasedToday,"
         "KBytesTransferredToday,LastDate,Deleted,TimeNotices,TimeNoticeMinutes,KBytesNotices,"
         "KBytesNoticeKBytes\n";
}

std::string AccountCsvLine(int32_t index, const uint8_t* rec) {
  const AccountRecord a = DecodeAccount(rec);
  int timeNotices = 0, kNotices = 0;
  int64_t timeNoticed = 0, kNoticed = 0;
  for (const TransferNotice& n : a.TimeTransferNotices) {
    // A slot without a sender counts as free: it is left out of both the count and the sum,
    // whatever amount it holds.
    if (n.FromName.empty()) continue;
    ++timeNotices;
    timeNoticed += n.Amount;
  }
  for (const TransferNotice& n : a.KBytesTransferNotices) {
    if (n.FromName.empty()) continue;
    ++kNotices;
    kNoticed += n.Amount;
  }
  std::string line = std::to_string(index + 1) + "," + Quoted(a.AccountName.view());
  // These follow the header's columns from TimeBalance to KBytesTransferredToday; a figure added
  // or moved here needs the same change in AccountCsvHeader.
  for (int64_t v : {int64_t{a.TimeBalance}, int64_t{a.KBytesBalance}, int64_t{a.TimeDepositedToday},
                    int64_t{a.KBytesDepositedToday}, int64_t{a.KBytesWithdrawnToday},
                    int64_t{a.TimeWithdrawnToday}, int64_t{a.TimeTransferredToday},
                    int64_t{a.KBytesPurchasedToday}, int64_t{a.KBytesTransferredToday}}) {
    line += "," + std::to_string(v);
  }
  // No check is made that this is a real date. It needs no quotes, since Pad gives only digits and
  // a sign.
  line += "," + Pad(a.LastYear, 4) + "-" + Pad(a.LastMonth, 2) + "-" + Pad(a.LastDay, 2);
  line += std::string(",") + (a.Deleted ? "1" : "0");
  line += "," + std::to_string(timeNotices) + "," + std::to_string(timeNoticed) + "," +
          std::to_string(kNotices) + "," + std::to_string(kNoticed) + "\n";
  return line;
}

std::string JournalCsvHeader() {
  return "Entry,EntryName,EntryDate,EntryTime,TimeAmount,KBytesAmount,Description,"
         "TimeBalanceAfter,KBytesBalanceAfter,EntryDayNumber\n";
}

std::string JournalCsvLine(int64_t index, const uint8_t* entry) {
  const BankBookEntry e = DecodeBankBookEntry(entry);
  // The date in the accounts' form; one that is no date keeps its stored text, quoted.
  int year = 0, month = 0, day = 0;
  // 01-03-27 becomes 2027-01-03 without quotes; 13-01-27 names no month and stays "13-01-27" in
  // quotes. The three numbers are used only when JournalDate succeeds.
  const std::string date = JournalDate(e.EntryDate.view(), &year, &month, &day)
                               ? Pad(year, 4) + "-" + Pad(month, 2) + "-" + Pad(day, 2)
                               : Quoted(e.EntryDate.view());
  return std::to_string(index + 1) + "," + Quoted(e.EntryName.view()) + "," + date +
         "," + Quoted(e.EntryTime.view()) + "," + std::to_string(e.TimeAmount) + "," +
         std::to_string(e.KBytesAmount) + "," + Quoted(e.Description.view()) + "," +
         std::to_string(e.TimeBalanceAfter) + "," + std::to_string(e.KBytesBalanceAfter) + "," +
         std::to_string(e.EntryDayNumber) + "\n";
}

}  // namespace vorncheck
