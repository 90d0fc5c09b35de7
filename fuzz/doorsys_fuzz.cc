// DOOR.SYS as any host may leave it, read by ParseDoorSys and rewritten by
// DoorSysForSynchronet. A file it takes gives texts without blanks around them or
// control characters, within their maxima, numbers within their ranges and the
// layout its count of lines says; a file it refuses gives one bounded sentence. Line
// 14 (the password) is in no field and no error: whatever it holds, the result is
// the same. The same file with its LFs made CR
// LF gives the same. A 52-line file rewritten for a minute bank reads back as the
// same caller with that bank and nothing downloaded today, and differs from the
// original in lines 30 and 42 only.
#include <cstdint>
#include <string>
#include <vector>

#include "door/door_sys.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Describe(const DoorSysResult& r) {
  const DoorSys& f = r.Fields;
  return std::to_string(r.Ok) + "|" + r.Error + "|" +
         std::to_string(f.Layout == DoorSysLayout::kFull52) + "|" + f.ComPort.str() + "|" +
         f.RealName.str() + "|" + std::to_string(f.SecurityLevel) + "|" +
         std::to_string(f.MinutesLeft) + "|" + std::to_string(f.AnsiGraphics) + "|" +
         std::to_string(f.FilesDownloaded) + "|" + std::to_string(f.KBytesDownloadedToday) + "|" +
         std::to_string(f.DailyDownloadLimitK) + "|" + f.Alias.str() + "|" +
         (f.NextEventTime ? f.NextEventTime->str() : "-") + "|" +
         (f.TimeCredits ? std::to_string(*f.TimeCredits) : "-");
}

std::vector<std::string> Pieces(std::string_view text) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == '\n') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

void CheckRewrite(std::string_view text, const DoorSysResult& r, int32_t bank) {
  const DoorSysRewrite w = DoorSysForSynchronet(text, bank);
  fuzz::Check(w.Ok, "a 52-line file the rewrite refuses: " + w.Error);
  const DoorSysResult again = ParseDoorSys(w.Bytes);
  DoorSysResult expected = r;
  expected.Fields.TimeCredits = bank;
  expected.Fields.KBytesDownloadedToday = 0;
  fuzz::Check(Describe(again) == Describe(expected),
              "read back as " + Describe(again) + " for " + Describe(expected));
  const std::vector<std::string> before = Pieces(text), after = Pieces(w.Bytes);
  fuzz::Check(before.size() == after.size(), "the rewrite changed the count of lines");
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i != 29 && i != 41) {
      fuzz::Check(before[i] == after[i], "line " + std::to_string(i + 1) + " changed");
      continue;
    }
    const bool cr = !before[i].empty() && before[i].back() == '\r';
    const std::string value = i == 29 ? "0" : std::to_string(bank);
    fuzz::Check(after[i] == value + (cr ? "\r" : ""), "line " + std::to_string(i + 1) + " is " + after[i]);
  }
  fuzz::Check(!DoorSysForSynchronet(text, -1).Ok && !DoorSysForSynchronet(text, 32768).Ok,
              "a minute bank line 42 cannot hold was written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  const DoorSysResult r = ParseDoorSys(text);
  const DoorSys& f = r.Fields;
  const std::vector<std::string> lines = fuzz::TextLines(text, SIZE_MAX);

  // Line 14 (the password) plays no part: put anything else in its place and the
  // result, error or fields, is the same.
  std::vector<std::string> pieces = Pieces(text);
  const std::size_t ctrlZ = text.find('\x1a');
  if (pieces.size() > 14 || (pieces.size() == 14 && !pieces[13].empty())) {
    std::size_t endOf14 = 0;
    for (std::size_t i = 0; i < 14; ++i) endOf14 += pieces[i].size() + 1;
    if (ctrlZ == std::string_view::npos || ctrlZ >= endOf14) {
      const bool cr = !pieces[13].empty() && pieces[13].back() == '\r';
      for (const std::string& other : {std::string("x"), std::string(300, '\x01')}) {
        pieces[13] = other + (cr ? "\r" : "");
        std::string changed;
        for (std::size_t i = 0; i < pieces.size(); ++i) changed += (i ? "\n" : "") + pieces[i];
        fuzz::Check(Describe(ParseDoorSys(changed)) == Describe(r), "line 14 changed the result");
      }
    }
  }

  if (r.Ok) {
    fuzz::Check(r.Error.empty(), "an error beside the fields");
    fuzz::Check(lines.size() >= 31, "read from fewer than 31 lines");
    fuzz::Check((f.Layout == DoorSysLayout::kFull52) == (lines.size() >= 52), "the wrong layout");
    fuzz::Check((f.Layout == DoorSysLayout::kFull52) == f.TimeCredits.has_value(),
                "time credits outside the 52-line layout, or none in it");
    for (const std::string* s : {&f.ComPort.str(), &f.RealName.str(), &f.Alias.str()}) {
      fuzz::Check(fuzz::CleanText(*s), "a text with blanks around it or a control character: " + *s);
    }
    fuzz::Check(!f.RealName.empty(), "an empty real name");
    fuzz::Check(f.Alias.empty() != (f.Layout == DoorSysLayout::kFull52), "an alias out of its layout");
    fuzz::Check(f.FilesDownloaded >= 0 && f.KBytesDownloadedToday >= 0 && f.DailyDownloadLimitK >= 0,
                "a negative count");
    if (f.TimeCredits) {
      fuzz::Check(*f.TimeCredits >= 0 && *f.TimeCredits <= kDoorSysTimeCreditsMax,
                  "time credits " + std::to_string(*f.TimeCredits));
    }
    if (f.NextEventTime) {
      const std::string& t = f.NextEventTime->str();
      const auto digit = [&](std::size_t i) { return t[i] >= '0' && t[i] <= '9'; };
      fuzz::Check(t.size() == 5 && digit(0) && digit(1) && t[2] == ':' && digit(3) && digit(4) &&
                      t <= "23:59" && t[3] <= '5' && t != "00:00",
                  "event time " + t);
    }
    if (f.Layout == DoorSysLayout::kFull52) {
      CheckRewrite(text, r, static_cast<int32_t>((size * 7919u) % (kDoorSysTimeCreditsMax + 1)));
    }
  } else {
    fuzz::Check(!r.Error.empty() && r.Error.size() <= 200, "error of " + std::to_string(r.Error.size()));
    fuzz::Check(r.Error.rfind("DOOR.SYS ", 0) == 0, "an error that does not name the file: " + r.Error);
    for (char c : r.Error) {
      fuzz::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f, "a control character in the error");
    }
    const std::size_t open = r.Error.find('"');
    if (open != std::string::npos) {
      fuzz::Check(r.Error.rfind('"') - open - 1 <= 43, "more than 40 characters shown: " + r.Error);
    }
    fuzz::Check(r.Error.rfind("DOOR.SYS line 14 ", 0) != 0, "an error about line 14: " + r.Error);
    fuzz::Check(!DoorSysForSynchronet(text, 10).Ok, "a file the reader refuses was rewritten");
  }
  if (text.find('\r') == std::string_view::npos) {
    std::string crlf;
    for (char c : text) {
      if (c == '\n') crlf += '\r';
      crlf += c;
    }
    fuzz::Check(Describe(ParseDoorSys(crlf)) == Describe(r), "CR LF read otherwise than LF");
  }
  return 0;
}
