// VORN.BUM, the banned list: the first line of the input is the caller's name, the
// rest is the list. The lines that name the caller are counted the same as by the
// text rules written apart (fuzz_support.h): each line as the file holds it, compared
// without regard to letter case.
#include <cstdint>
#include <string>
#include <vector>

#include "bank/vorn.h"
#include "door/door_startup.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  const std::size_t lf = input.find('\n');
  if (lf == std::string_view::npos) return 0;
  const std::string caller(input.substr(0, lf < 35 ? lf : 35));
  const std::string_view list = input.substr(lf + 1);

  int expected = 0;
  for (const std::string& line : fuzz::TextLines(list)) {
    if (UpperCase(line) == UpperCase(caller)) ++expected;
  }
  fuzz::FreshDirectory();
  fuzz::WriteFile("VORN.BUM", list);
  int entries = -1;
  const int code = fuzz::RunInDoor([&] { entries = BannedListEntries(caller); });
  fuzz::Check(code == 0, "reading the list ended with " + std::to_string(code));
  fuzz::Check(entries == expected, std::to_string(entries) + " lines name the caller, not " +
                                       std::to_string(expected));
  return 0;
}
