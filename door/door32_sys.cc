// DOOR32.SYS read from its bytes.
#include "door/door32_sys.h"

#include "door/drop_lines.h"

namespace {

// The line numbers and what each holds, as the errors name them.
constexpr int kCommType = 1;
constexpr int kHandle = 2;
constexpr int kBaud = 3;
constexpr int kSoftware = 4;
constexpr int kUserRecord = 5;
constexpr int kRealName = 6;
constexpr int kAlias = 7;
constexpr int kSecurity = 8;
constexpr int kMinutes = 9;
constexpr int kEmulation = 10;
constexpr int kNode = 11;

constexpr int64_t kInt32Max = 2147483647;
constexpr int64_t kMinutesMin = -32768;
constexpr int64_t kMinutesMax = 32767;

// WWIV names itself on line 4 as "WWIV " and its version; a BBS merely named
// "WWIVille" by a host that writes the BBS's name there is not WWIV.
bool WrittenByWwiv(std::string_view software) {
  constexpr std::string_view kWwiv = "WWIV";
  if (software.substr(0, kWwiv.size()) != kWwiv) return false;
  if (software.size() == kWwiv.size()) return true;
  const char next = software[kWwiv.size()];
  return !((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z') ||
           (next >= '0' && next <= '9'));
}

// Floor division: a part of a minute is not a minute the caller has.
int64_t WholeMinutes(int64_t seconds) {
  return seconds >= 0 ? seconds / 60 : -((-seconds + 59) / 60);
}

}  // namespace

Door32SysResult ParseDoor32Sys(std::string_view bytes) {
  drop_lines::LineReader in("DOOR32.SYS", bytes);
  Door32SysResult result;
  Door32Sys& f = result.Fields;
  int64_t commType = 0, handle = 0, record = 0, level = 0, minutes = 0, emulation = 0,
          node = 0;
  if (in.HasLines(kDoor32SysLines, std::to_string(kDoor32SysLines)) &&
      in.Number(kCommType, "comm type", 0, 2, &commType) &&
      in.Number(kHandle, "comm handle", -1, kInt32Max, &handle) &&
      in.Value(kBaud, "baud rate", &f.BaudText) &&
      in.Value(kSoftware, "BBS software", &f.BbsSoftware) &&
      in.Number(kUserRecord, "user record number", 0, kInt32Max, &record) &&
      in.Name(kRealName, "real name", &f.RealName) &&
      in.Name(kAlias, "alias", &f.Alias) &&
      in.Number(kSecurity, "security level", 0, 65535, &level)) {
    f.MinutesWereSeconds = WrittenByWwiv(f.BbsSoftware.view());
    if (f.MinutesWereSeconds) {
      if (in.Number(kMinutes, "minutes left, written in seconds by WWIV", kMinutesMin * 60,
                    kMinutesMax * 60 + 59, &minutes)) {
        minutes = WholeMinutes(minutes);
      }
    } else {
      in.Number(kMinutes, "minutes left", kMinutesMin, kMinutesMax, &minutes);
    }
    in.Number(kEmulation, "emulation", 0, 4, &emulation) &&
        in.Number(kNode, "node number", 1, 65535, &node);
  }
  if (in.Failed()) {
    result.Error = in.Error();
    result.Fields = Door32Sys();
    return result;
  }
  f.CommType = static_cast<uint8_t>(commType);
  f.Handle = static_cast<int32_t>(handle);
  f.UserRecord = static_cast<int32_t>(record);
  f.SecurityLevel = static_cast<uint16_t>(level);
  f.MinutesLeft = static_cast<int16_t>(minutes);
  f.Emulation = static_cast<uint8_t>(emulation);
  f.Node = static_cast<uint16_t>(node);
  result.Ok = true;
  return result;
}
