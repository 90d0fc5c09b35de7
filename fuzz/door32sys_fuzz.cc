// DOOR32.SYS as any host may leave it, read by ParseDoor32Sys. A file it takes gives
// texts without blanks around them, line ends or control characters, within their
// maxima, and numbers within their ranges; a file it refuses gives one sentence of
// bounded length that shows at most 40 characters of a line. The same file with its
// LFs made CR LF gives the same.
#include <cstdint>
#include <string>

#include "door/door32_sys.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Describe(const Door32SysResult& r) {
  const Door32Sys& f = r.Fields;
  return std::to_string(r.Ok) + "|" + r.Error + "|" + std::to_string(f.CommType) + "|" +
         std::to_string(f.Handle) + "|" + f.BaudText.str() + "|" + f.BbsSoftware.str() + "|" +
         std::to_string(f.UserRecord) + "|" + f.RealName.str() + "|" + f.Alias.str() + "|" +
         std::to_string(f.SecurityLevel) + "|" + std::to_string(f.MinutesLeft) + "|" +
         std::to_string(f.MinutesWereSeconds) + "|" + std::to_string(f.Emulation) + "|" +
         std::to_string(f.Node);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  const Door32SysResult r = ParseDoor32Sys(text);
  const Door32Sys& f = r.Fields;
  if (r.Ok) {
    fuzz::Check(r.Error.empty(), "an error beside the fields");
    fuzz::Check(fuzz::TextLines(text, SIZE_MAX).size() >= 11, "read from fewer than 11 lines");
    for (const std::string* s : {&f.BaudText.str(), &f.BbsSoftware.str(), &f.RealName.str(),
                                 &f.Alias.str()}) {
      fuzz::Check(fuzz::CleanText(*s), "a text with blanks around it or a control character: " + *s);
    }
    fuzz::Check(!f.RealName.empty() && !f.Alias.empty(), "an empty name");
    fuzz::Check(f.CommType <= 2, "comm type " + std::to_string(f.CommType));
    fuzz::Check(f.Handle >= -1, "handle " + std::to_string(f.Handle));
    fuzz::Check(f.UserRecord >= 0, "user record " + std::to_string(f.UserRecord));
    fuzz::Check(f.Emulation <= 4, "emulation " + std::to_string(f.Emulation));
    fuzz::Check(f.Node >= 1, "node " + std::to_string(f.Node));
    const std::string_view software = f.BbsSoftware.view();
    if (f.MinutesWereSeconds) {
      fuzz::Check(software.substr(0, 4) == "WWIV", "seconds taken for another host than WWIV");
    }
    if (software == "WWIV" || software.substr(0, 5) == "WWIV ") {
      fuzz::Check(f.MinutesWereSeconds, "WWIV's seconds taken for minutes");
    }
  } else {
    fuzz::Check(!r.Error.empty() && r.Error.size() <= 200, "error of " + std::to_string(r.Error.size()));
    fuzz::Check(r.Error.rfind("DOOR32.SYS ", 0) == 0, "an error that does not name the file: " + r.Error);
    for (char c : r.Error) {
      fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control character in the error");
    }
    const std::size_t open = r.Error.find('"');
    if (open != std::string::npos) {
      fuzz::Check(r.Error.rfind('"') - open - 1 <= 43, "more than 40 characters shown: " + r.Error);
    }
    fuzz::Check(Describe(r) == Describe(Door32SysResult{false, Door32Sys(), r.Error}),
                "fields beside an error");
  }
  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    fuzz::Check(Describe(ParseDoor32Sys(crlf)) == Describe(r), "CR LF read otherwise than LF");
  }
  return 0;
}
