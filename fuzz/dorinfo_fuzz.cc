// DORINFO1.DEF as a BBS may leave it: any bytes. Whatever the file holds, its twelve
// lines come out cut to 255 characters without a line end in them, and what they say
// fits the caller's record: a port of COM1 to COM4 or none, local only without one,
// the BBS's name upper-cased, no field holding a line end, each one-line field
// stripped.
#include <cstdint>
#include <string>

#include "door/dorinfo.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  for (const std::string& line : DorinfoLines(bytes)) {
    fuzz::Check(line.size() <= 255, "a line longer than 255");
    fuzz::Check(line.find('\n') == std::string::npos, "a line end in a line");
    fuzz::Check(line.find('\x1A') == std::string::npos, "a line past the end of the text");
  }
  const DorinfoCaller c = ParseDorinfo(bytes);
  fuzz::Check(!c.ComPort || *c.ComPort <= 3, "a port beyond COM4");
  fuzz::Check(!(c.LocalMode && *c.LocalMode && c.ComPort), "local, yet a port");
  fuzz::Check(c.LocalMode.has_value() || !c.ComPort, "a port without a line naming it");
  fuzz::Check(c.BbsName.view().find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos,
              "the BBS's name not upper-cased");
  for (std::string_view text : {c.BbsName.view(), c.SysopName.view(), c.UserName.view(),
                                c.Location.view(), c.BaudText.view()}) {
    fuzz::Check(text.find('\n') == std::string::npos, "a line end in a field");
  }
  // A field of one line is that line stripped of its spaces (a name of two lines
  // whose first is empty starts with the space between them, as the BBS's own
  // readers have it).
  // (A field cut to its room may end where a space was.)
  const struct {
    std::string_view text;
    std::size_t room;
  } single[] = {{c.BbsName.view(), 255}, {c.Location.view(), 255}, {c.BaudText.view(), 35}};
  for (const auto& f : single) {
    fuzz::Check(f.text.empty() || (f.text.front() != ' ' &&
                                   (f.text.size() == f.room || f.text.back() != ' ')),
                "a field that keeps its spaces");
  }
  return 0;
}
