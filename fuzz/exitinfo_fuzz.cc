// EXITINFO.BBS in each layout and at odd sizes, read by ReadDropFiles (which converts
// the RemoteAccess 0.04 and QuickBBS 2.75 layouts first) and given back by the door's
// end (which converts them back). The first byte of the input picks the size: 0 the
// rest of the input as it is, 1 a 476-byte record, 2 a 644-byte one, 3 a 1493-byte
// one (the rest cut or filled with zeros).
//
// Whatever the record holds: a 1493-byte or longer file is read and left exactly as
// it was; a 644-byte QuickBBS record comes back exactly as the BBS wrote it, since the
// door changed nothing (a text whose length byte is more than its field holds comes
// back cut to the field); a 476-byte record comes back as 476 bytes, and no kept copy
// stays behind; any other size is a set-up failure (exit code 7) and nothing is
// written.
#include <cstdint>
#include <string>

#include "door/drop_files.h"
#include "fuzz/fuzz_support.h"

namespace {

// The record as the door gives it back when it changed nothing: a text of the carried
// fields whose length byte claims more than its field holds is cut to the field.
std::string Normalised(std::string record) {
  if (record.size() != 644) return record;
  static constexpr struct {
    std::size_t at, max;
  } kTexts[] = {{241, 35}, {277, 25}, {303, 15}, {319, 12}, {332, 12},
                {345, 5},  {351, 8},  {420, 5},  {426, 8}};
  for (const auto& t : kTexts) {
    if (static_cast<uint8_t>(record[t.at]) > t.max) record[t.at] = static_cast<char>(t.max);
  }
  return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string record(fuzz::Bytes(data + 1, size - 1));
  switch (data[0] & 3) {
    case 1: record.resize(476, '\0'); break;
    case 2: record.resize(644, '\0'); break;
    case 3: record.resize(1493, '\0'); break;
    default: break;
  }
  fuzz::FreshDirectory();
  fuzz::WriteFile("DORINFO1.DEF", fuzz::StandardDorinfo());
  fuzz::WriteFile("EXITINFO.BBS", record);
  const int code = fuzz::RunInDoor([] { ReadDropFiles(""); });
  const std::string after = fuzz::ReadFile("EXITINFO.BBS");
  const std::size_t n = record.size();
  if (n == 476 || n == 644 || n >= 1493) {
    fuzz::Check(code == 0, "a record of " + std::to_string(n) + " bytes ended with " +
                               std::to_string(code));
  } else {
    fuzz::Check(code == 7, "a short record of " + std::to_string(n) + " bytes ended with " +
                                 std::to_string(code));
  }
  if (n == 476) {
    fuzz::Check(after.size() == 476, "RemoteAccess 0.04 record came back as " +
                                         std::to_string(after.size()) + " bytes");
  } else if (after != Normalised(record)) {
    std::size_t at = 0;
    while (at < after.size() && at < record.size() && after[at] == record[at]) ++at;
    fuzz::Finding("EXITINFO.BBS of " + std::to_string(n) + " bytes came back as " +
                  std::to_string(after.size()) + ", changed from offset " + std::to_string(at));
  }
  fuzz::Check(!fuzz::Exists("EXITINFO.RA0") && !fuzz::Exists("EXITINFO.QCK") &&
                  !fuzz::Exists("exitinfo.ra0") && !fuzz::Exists("exitinfo.qck"),
              "a kept copy stayed behind");
  return 0;
}
