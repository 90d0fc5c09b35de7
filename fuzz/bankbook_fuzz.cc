// BankBook.Dat of any bytes. Each 100-byte entry decodes to texts that fit their
// fields and back to itself; the whole file is shown by ViewBankBook (all users) as
// the sysop sees it, paging on with Enter to its end.
#include <cstdint>
#include <cstring>
#include <string>

#include "bank/bank_book.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "door/drop_files.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Encoded(const BankBookEntry& e) {
  uint8_t out[kBankBookEntrySize] = {};
  EncodeBankBookEntry(e, out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (std::size_t at = 0; at + kBankBookEntrySize <= size; at += kBankBookEntrySize) {
    const BankBookEntry e = DecodeBankBookEntry(data + at);
    fuzz::Check(e.EntryName.size() <= 35 && e.EntryDate.size() <= 8 && e.EntryTime.size() <= 5 &&
                    e.Description.size() <= 20,
                "a text longer than its field");
    const std::string once = Encoded(e);
    fuzz::Check(Encoded(DecodeBankBookEntry(reinterpret_cast<const uint8_t*>(once.data()))) == once,
                "the entry does not decode to what was encoded");
  }
  fuzz::FreshDirectory();
  fuzz::WriteFile("BankBook.Dat", fuzz::Bytes(data, size));
  const int code = fuzz::RunInDoor(
      [] {
        BankReset();
        CallerRecord caller;
        caller.UserName = "Sam Sysop";
        caller.MinutesLeft = 60;
        SetCaller(caller);
        Visit visit;
        ViewBankBook(visit, "");
      },
      std::string(100, '\r'));
  fuzz::Check(code == 0, "the bank book ended with " + std::to_string(code));
  fuzz::Check(fuzz::ReadFile("BankBook.Dat") == fuzz::Bytes(data, size), "the viewer changed the file");
  return 0;
}
