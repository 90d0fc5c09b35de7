// One VORN.DAT record of any bytes (the input, cut or filled to 1000). Decoded, every
// text fits its field; encoded again it decodes to the same record; decoding into a
// record that held another gives the same as decoding afresh.
#include <cstdint>
#include <cstring>
#include <string>

#include "bank/records.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Encoded(const AccountRecord& rec) {
  AccountBytes out{};
  EncodeAccount(rec, out.data());
  return std::string(reinterpret_cast<const char*>(out.data()), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AccountBytes raw{};
  std::memcpy(raw.data(), data, size < raw.size() ? size : raw.size());
  const AccountRecord rec = DecodeAccount(raw.data());
  fuzz::Check(rec.AccountName.size() <= 35, "a name longer than its field");
  for (const TransferNotice& n : rec.TimeTransferNotices) {
    fuzz::Check(n.FromName.size() <= 35, "a notice name longer than its field");
  }
  for (const TransferNotice& n : rec.KBytesTransferNotices) {
    fuzz::Check(n.FromName.size() <= 35, "a notice name longer than its field");
  }
  const std::string once = Encoded(rec);
  fuzz::Check(Encoded(DecodeAccount(reinterpret_cast<const uint8_t*>(once.data()))) == once,
              "the record does not decode to what was encoded");
  AccountRecord reused;
  reused.AccountName = "Somebody Else";
  reused.TimeBalance = -1;
  reused.TimeTransferNotices[3].FromName = "A Sender";
  DecodeAccountInto(raw.data(), &reused);
  fuzz::Check(Encoded(reused) == once, "decoding into a used record differs");
  return 0;
}
