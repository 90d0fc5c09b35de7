// DOOR32.SYS: its first two lines name the channel (the comm type and an inherited
// descriptor). Whatever the file holds, the type comes back without spaces, tabs or
// line ends around it, and the handle is -1 or the number the second line spells.
#include <cstdint>
#include <string>

#include "platform/comm.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  const platform::Door32Comm comm = platform::ReadDoor32Comm(text);
  fuzz::Check(comm.Type.find('\n') == std::string::npos, "a line end in the type");
  fuzz::Check(comm.Type.empty() || (comm.Type.front() != ' ' && comm.Type.front() != '\t' &&
                                    comm.Type.back() != ' ' && comm.Type.back() != '\t' &&
                                    comm.Type.back() != '\r'),
              "the type keeps its blanks");
  fuzz::Check(text.find(comm.Type) != std::string_view::npos, "a type the file does not hold");
  fuzz::Check(comm.Handle >= -1 && comm.Handle <= 999999999, "handle out of range");
  if (comm.Handle >= 0) {
    // The second line holds exactly the digits of the handle (leading zeros allowed).
    const std::size_t first = text.find('\n');
    fuzz::Check(first != std::string_view::npos, "a handle without a second line");
    std::string line(text.substr(first + 1, text.find('\n', first + 1) - first - 1));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.erase(0, 1);
    fuzz::Check(!line.empty() && line.size() <= 9 &&
                    line.find_first_not_of("0123456789") == std::string::npos &&
                    std::stoi(line) == comm.Handle,
                "handle " + std::to_string(comm.Handle) + " from \"" + line + "\"");
  }
  return 0;
}
