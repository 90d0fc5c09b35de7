// VORN.CFG as any editor may have written it, at any size, read by ReadConfiguration.
// A file of fewer than 1000 bytes is refused with exit code 7; any longer one is read,
// its first 1000 bytes decoded; every text fits its field, and the record decodes to
// the same settings after it is encoded again.
#include <cstdint>
#include <cstring>
#include <string>

#include "bank/config.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Encoded(const BankConfigRecord& cfg) {
  uint8_t out[kConfigRecordSize] = {};
  EncodeConfig(cfg, out);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshDirectory();
  fuzz::WriteFile("VORN.CFG", fuzz::Bytes(data, size));
  const int code = fuzz::RunInDoor([] {
    BankReset();
    char name[] = "vorn";
    char* argv[] = {name, nullptr};
    ParseCommandLine(1, argv);
    ReadConfiguration();
  });
  if (size < kConfigRecordSize) {
    fuzz::Check(code == 7, "a short configuration ended with " + std::to_string(code));
    return 0;
  }
  fuzz::Check(code == 0, "a whole configuration ended with " + std::to_string(code));
  const BankConfigRecord decoded = DecodeConfig(data);
  fuzz::Check(Encoded(decoded) == Encoded(BankConfig()), "ReadConfiguration took other settings");
  fuzz::Check(decoded.DropFileDirectory.size() <= 69 && decoded.ExtFileDirectory.size() <= 69 &&
                  decoded.BankTitle.size() <= 69,
              "a text longer than its field");
  const std::string once = Encoded(decoded);
  fuzz::Check(Encoded(DecodeConfig(reinterpret_cast<const uint8_t*>(once.data()))) == once,
              "the record does not decode to what was encoded");
  fuzz::Check(Settings().ExtFilePath.str() == decoded.ExtFileDirectory.str() + "DEDIDIV.EXT",
              "Settings().ExtFilePath is not the directory and DEDIDIV.EXT");
  return 0;
}
