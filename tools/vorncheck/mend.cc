// vorncheck --mend (mend.h).
#include "tools/vorncheck/mend.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string_view>
#include <vector>

#include "bank/account_store.h"
#include "bank/dates.h"
#include "bank/journal_store.h"
#include "bank/records.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "tools/vorncheck/checks.h"

namespace vorncheck {
namespace {

// Also the result for a record whose name is sound, where nothing is written.
constexpr int kMended = 0;
constexpr int kNotMended = 2;
// A file that keeps being replaced under the mend is taken again this often.
constexpr int kLockTries = 10;

const LockWait& ToolWait() {
  static const LockWait wait{INT_MAX, 2, 60000, {}};
  return wait;
}

bool IsControl(uint8_t b) { return b < 0x20 || b == 0x7F; }

std::string Quoted(std::string_view cp437) { return "\"" + Printable(cp437) + "\""; }

// The name a damaged record was written with: its 35 positions up to the zeros that
// follow a name as the door writes it. False when they hold no such name.
bool NameOfDamaged(const uint8_t* rec, std::string* name) {
  // The length byte is not consulted, as it is the damaged part. JOHN followed by 31 zeros gives a
  // length of 4.
  std::size_t len = kAccountNameRoom;
  while (len > 0 && rec[len] == 0) --len;
  if (len == 0) return false;
  for (std::size_t i = 1; i <= len; ++i) {
    // This also refuses a zero between characters: only the zeros at the end were trimmed, so text
    // left behind after a gap is not taken into the name.
    if (IsControl(rec[i])) return false;
  }
  name->assign(reinterpret_cast<const char*>(rec + 1), len);
  return true;
}

// A name from the command line (UTF-8) in code page 437, as the door holds names.
// False when it is no name the door can hold: empty, longer than 35 characters, a
// control code, a character the code page does not have.
bool NameFromCommandLine(const std::string& utf8, std::string* cp437) {
  // Decodes one UTF-8 sequence a turn and converts it at once, so the limit of 35 at the end
  // counts characters of the code page and not UTF-8 bytes.
  cp437->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                     : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // Refuses a byte that cannot begin a sequence and a sequence cut off by the end of the word,
    // before the loop below reads its further bytes.
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= utf8.size()) return false;
    // The mask keeps the lead byte's own bits: 0x1F, 0x0F or 0x07 for one, two or three further
    // bytes. For C3 A9 that is 3, then 3 * 64 + 0x29 = 0xE9, an e with an acute accent.
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto b = static_cast<uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    i += 1 + static_cast<std::size_t>(extra);
    const int ch = cp < 0x80 ? static_cast<int>(cp) : platform::UnicodeToCp437(cp);
    // Looked at after the conversion, so that a character which the code page keeps at a control
    // code's place is refused too.
    if (ch < 0 || IsControl(static_cast<uint8_t>(ch))) return false;
    cp437->push_back(static_cast<char>(ch));
  }
  return !cp437->empty() && cp437->size() <= kAccountNameRoom;
}

bool NameIs(const uint8_t* rec, std::string_view name) {
  // A record with a damaged length never matches, even with the same characters: its length byte
  // is above 35 and name is at most 35 long.
  return rec[0] == name.size() && std::memcmp(rec + 1, name.data(), name.size()) == 0;
}

// The first record after the damaged one's that the door finds by name (a sound
// record of that name, whatever its deletion mark), read under the whole file's lock;
// -1 when there is none.
int FindHolder(AccountStore& store, int32_t whole, int32_t damaged, std::string_view name,
               AccountBytes* holder, int* error) {
  std::vector<uint8_t> buf(std::size_t{kAccountScanBlock} * kAccountRecordSize);
  // The scan begins at the first record and passes over only the damaged one, so the holder may
  // lie on either side of it. The result is -1 for a failed read as well, so the caller must look
  // at *error before it takes -1 for "no holder".
  for (int32_t first = 0; first < whole; first += kAccountScanBlock) {
    int32_t got = 0;
    *error = store.ReadRecords(first, std::min(kAccountScanBlock, whole - first), buf.data(), &got);
    if (*error != platform::kOk) return -1;
    for (int32_t i = 0; i < got; ++i) {
      const uint8_t* rec = buf.data() + static_cast<std::size_t>(i) * kAccountRecordSize;
      if (first + i == damaged || !NameIs(rec, name)) continue;
      std::copy(rec, rec + kAccountRecordSize, holder->begin());
      return first + i;
    }
  }
  return -1;
}

// The damaged record's waiting transfer notices into the free slots of the holder's;
// the number that found no room.
int MoveNotices(const TransferNotice* from, TransferNotice* to, int slots) {
  int left = 0;
  for (int i = 0; i < slots; ++i) {
    if (from[i].FromName.empty()) continue;
    // The search starts from the first slot each time; a slot just filled has a sender now and is
    // passed over. With two notices waiting and one free slot, the first is moved and 1 is
    // returned.
    TransferNotice* free = std::find_if(to, to + slots, [](const TransferNotice& n) { return n.FromName.empty(); });
    if (free == to + slots) {
      ++left;
    } else {
      *free = from[i];
    }
  }
  return left;
}

std::string Two(int n) {
  char buf[8];
  // The remainder cuts a year to its last two digits, 2027 to 27, and leaves months, days, hours
  // and minutes as they are.
  std::snprintf(buf, sizeof buf, "%02d", n % 100);
  return buf;
}

// The journal's entries of the mend: the amounts moved into the holder's account, in
// entries whose amounts fit the journal's 16 bits, and the balances after each.
std::string JournalEntries(int32_t record, const std::string& name, int64_t time, int64_t kbytes,
                           int64_t timeBefore, int64_t kbytesBefore) {
  const platform::DateTime now = platform::CurrentClock().Now();
  BankBookEntry e;
  e.EntryName = name;
  e.EntryDate = Two(now.month) + "-" + Two(now.day) + "-" + Two(now.year);
  e.EntryTime = Two(now.hour) + ":" + Two(now.minute);
  e.Description = "Mended record " + std::to_string(record);
  e.EntryDayNumber = TodayNumber();
  std::string bytes;
  // Runs at least once, so that a mend that moves no amount still leaves an entry. 70000 minutes
  // onto a balance of 100 make three entries, of 32767, 32767 and 4466, with balances after of
  // 32867, 65634 and 70100. When one amount is used up first, its later entries carry 0. The
  // balances in between lie between the first and the last, so they fit 32 bits when those two do.
  do {
    const int64_t t = std::clamp<int64_t>(time, INT16_MIN, INT16_MAX);
    const int64_t k = std::clamp<int64_t>(kbytes, INT16_MIN, INT16_MAX);
    time -= t;
    kbytes -= k;
    timeBefore += t;
    kbytesBefore += k;
    e.TimeAmount = static_cast<int16_t>(t);
    e.KBytesAmount = static_cast<int16_t>(k);
    e.TimeBalanceAfter = static_cast<int32_t>(timeBefore);
    e.KBytesBalanceAfter = static_cast<int32_t>(kbytesBefore);
    uint8_t entry[kBankBookEntrySize];
    EncodeBankBookEntry(e, entry);
    bytes.append(reinterpret_cast<const char*>(entry), sizeof entry);
  } while (time != 0 || kbytes != 0);
  return bytes;
}

}  // namespace

int MendRecord(int32_t record, const std::string& givenName, std::ostream& out, std::ostream& err) {
  std::string name;
  if (!givenName.empty() && !NameFromCommandLine(givenName, &name)) {
    err << "vorncheck: --name " << givenName
        << ": not a name the door can hold (1 to 35 characters of code page 437, no control codes)\n";
    return kNotMended;
  }
  AccountStore store;
  int error = store.Open(platform::OpenMode::kReadWrite);
  if (error != platform::kOk) {
    err << "vorncheck: cannot open VORN.DAT: " << FileErrorWords(error) << "\n";
    return kNotMended;
  }
  // record counts from 1, as the report prints it; the store counts from 0.
  const int32_t damaged = record - 1;
  for (int attempt = 0; attempt < kLockTries; ++attempt) {
    // The record, its holder and the new file are all handled under this one lock, so that the
    // balances added up are still those in the file when it is replaced.
    HeldLock all(store, 0, kAccountWholeFileLength);
    error = all.Take(true, ToolWait());
    if (error == kAccountFileReplaced) {
      error = store.Open(platform::OpenMode::kReadWrite);
      if (error != platform::kOk) break;
      // error is kOk here after a good reopening. When the last try ends this way the loop runs
      // out with kOk, which is why the test after the loop takes kOk for a replaced file.
      continue;
    }
    if (error == platform::kLockViolation) {
      err << "vorncheck: VORN.DAT was held by another program for over a minute; nothing mended\n";
      return kNotMended;
    }
    int32_t whole = 0;
    if (error == platform::kOk) error = store.WholeRecords(&whole);
    if (error != platform::kOk) break;
    if (damaged >= whole) {
      err << "vorncheck: VORN.DAT has " << whole << " records: there is no record " << record << "\n";
      return kNotMended;
    }
    AccountBytes bytes;
    if ((error = store.ReadRecord(damaged, bytes.data())) != platform::kOk) break;
    const std::string_view stored(reinterpret_cast<const char*>(bytes.data() + 1),
                                  std::min<std::size_t>(bytes[0], kAccountNameRoom));
    // Only a length above the room is mended here; a name of sound length with control codes in it
    // is left alone.
    if (bytes[0] <= kAccountNameRoom) {
      out << "VORN.DAT record " << record << " " << Quoted(stored)
          << " has a sound name: nothing to mend\n";
      return kMended;
    }
    // A name given with --name goes before the record's own characters, even when those are
    // readable.
    if (name.empty() && !NameOfDamaged(bytes.data(), &name)) {
      err << "vorncheck: VORN.DAT record " << record << " " << Quoted(stored)
          << ": its characters are no name as the door writes one; give the caller's name with "
             "--name NAME\n";
      return kNotMended;
    }

    const AccountRecord lost = DecodeAccount(bytes.data());
    AccountBytes holderBytes;
    const int32_t holder = FindHolder(store, whole, damaged, name, &holderBytes, &error);
    if (error != platform::kOk) break;
    // With a holder, its record is the base: its name, last visit, deletion mark and figures of
    // the day stay, and the lost record only adds to it. Without one, the damaged record itself is
    // kept and given its name back.
    AccountRecord mended = holder >= 0 ? DecodeAccount(holderBytes.data()) : lost;
    const int64_t timeBefore = holder >= 0 ? mended.TimeBalance : 0;
    const int64_t kbytesBefore = holder >= 0 ? mended.KBytesBalance : 0;
    int noticesLeft = 0;
    if (holder >= 0) {
      // Added in 64 bits so that a sum beyond the record's 32 is seen before anything is written:
      // 2147000000 and 1000000 make 2148000000, above 2147483647, and the mend is refused.
      const int64_t time = timeBefore + lost.TimeBalance;
      const int64_t kbytes = kbytesBefore + lost.KBytesBalance;
      if (time < INT32_MIN || time > INT32_MAX || kbytes < INT32_MIN || kbytes > INT32_MAX) {
        err << "vorncheck: the balances of records " << record << " and " << holder + 1
            << " together are more than a record holds; nothing mended\n";
        return kNotMended;
      }
      mended.TimeBalance = static_cast<int32_t>(time);
      mended.KBytesBalance = static_cast<int32_t>(kbytes);
      noticesLeft = MoveNotices(lost.TimeTransferNotices, mended.TimeTransferNotices, kTimeNoticeSlots) +
                    MoveNotices(lost.KBytesTransferNotices, mended.KBytesTransferNotices, kKBytesNoticeSlots);
      // A record has one LastAutoDeposit, and the holder's own goes first; the lost one is taken
      // over only where the holder's Claim is 0.
      if (mended.LastAutoDeposit.Claim == 0) mended.LastAutoDeposit = lost.LastAutoDeposit;
    } else {
      mended.AccountName = name;
    }
    AccountBytes mendedBytes;
    EncodeAccount(mended, mendedBytes.data());
    const int32_t target = holder >= 0 ? holder : damaged;
    int32_t dropped = 0;
    // One new file carries both changes, the holder's raised balances and the removal of the
    // damaged record, so that the amounts are never in both records or in neither. The function
    // changes a record in place and returns whether it is kept.
    error = store.Replace(
        [&](int32_t index, uint8_t* rec) {
          if (index == target) std::copy(mendedBytes.begin(), mendedBytes.end(), rec);
          return index != damaged || holder < 0;
        },
        &dropped);
    if (error != platform::kOk) {
      err << "vorncheck: cannot write the mended VORN.DAT: " << FileErrorWords(error)
          << "; VORN.DAT is as it was\n";
      return kNotMended;
    }
    store.Close();  // the lock goes with it
    // The new file is in place; a crash before the directory is on the disk may still
    // bring back the old one, which is whole too.
    const int synced = platform::SyncDirectoryOf(kAccountFileName);

    if (holder >= 0) {
      // Removing the damaged record moves those behind it up by one. With record 3 mended into
      // record 8 (holder 7), the holder is now record 7, so holder is printed as it is; a holder
      // in front keeps its number, holder + 1. Record numbers from an earlier report no longer fit
      // past this place.
      out << "VORN.DAT record " << record << " held the account of " << Quoted(name) << ": its "
          << lost.TimeBalance << " minutes and " << lost.KBytesBalance
          << " K-bytes are now in the account the door finds by that name (record "
          << (holder > damaged ? holder : holder + 1) << ", " << mended.TimeBalance << " minutes and "
          << mended.KBytesBalance << " K-bytes), and record " << record << " is gone";
      if (noticesLeft > 0) out << " (" << noticesLeft << " transfer notices found no free slot)";
      out << "\n";
    } else {
      out << "VORN.DAT record " << record << " is the account of " << Quoted(name)
          << " again: the door finds it, with its " << mended.TimeBalance << " minutes and "
          << mended.KBytesBalance << " K-bytes\n";
    }
    // Without a holder no amount moves: one entry of zeros records the mend, with the balances as
    // they stand.
    const std::string entries =
        holder >= 0 ? JournalEntries(record, name, lost.TimeBalance, lost.KBytesBalance, timeBefore, kbytesBefore)
                    : JournalEntries(record, name, 0, 0, mended.TimeBalance, mended.KBytesBalance);
    // Written only after VORN.DAT is replaced, so the journal never tells of a mend that did not
    // happen. A failure here does not undo the mend.
    error = AppendBankBook(entries);
    if (synced != platform::kOk) {
      err << "vorncheck: VORN.DAT is mended, but its directory could not be synced: "
          << FileErrorWords(synced) << "\n";
    }
    if (error != platform::kOk) {
      err << "vorncheck: VORN.DAT is mended, but the journal entry could not be written to "
             "BankBook.Dat: " << FileErrorWords(error) << "\n";
    }
    // kNotMended does not mean an unchanged file here: VORN.DAT is already replaced, and the
    // messages above say which later step failed.
    return synced == platform::kOk && error == platform::kOk ? kMended : kNotMended;
  }
  if (error == kAccountFileReplaced || error == platform::kOk) {
    err << "vorncheck: VORN.DAT was replaced " << kLockTries << " times meanwhile; try again later\n";
  } else {
    err << "vorncheck: cannot mend VORN.DAT: " << FileErrorWords(error) << "; VORN.DAT is as it was\n";
  }
  return kNotMended;
}

}  // namespace vorncheck
