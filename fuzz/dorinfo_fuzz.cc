// DORINFO1.DEF as a BBS may leave it: any bytes, read by ReadDropFiles beside a
// proper EXITINFO.BBS. A DORINFO1.DEF that is there is always read, whatever its
// lines hold: the door goes on (exit code 0), and what it took from the file fits
// the caller's record.
#include <cstdint>

#include "door/drop_files.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FreshDirectory();
  fuzz::WriteFile("DORINFO1.DEF", fuzz::Bytes(data, size));
  fuzz::WriteFile("EXITINFO.BBS", fuzz::StandardExitInfo());
  const int code = fuzz::RunInDoor([] { ReadDropFiles(""); });
  fuzz::Check(code == 0, "a DORINFO1.DEF that exists ended the door with " + std::to_string(code));
  fuzz::Check(CallerInfo().ComPort <= 3, "a port beyond COM4");
  fuzz::Check(!CallerInfo().LocalMode || CallerInfo().ComPort == 0, "local, yet a port");
  fuzz::Check(CallerInfo().ScreenLines == 24, "the screen length came from DORINFO1.DEF");
  // The file is read, never written.
  fuzz::Check(fuzz::ReadFile("DORINFO1.DEF") == fuzz::Bytes(data, size), "DORINFO1.DEF changed");
  return 0;
}
