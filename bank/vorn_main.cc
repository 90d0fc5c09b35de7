// The entry of `vorn`, the bank door.

#include <cstring>
#include <iostream>

#include "bank/vorn.h"
#include "base/version.h"
#include "door/door_exit.h"
#include "platform/comm.h"

namespace {

void Usage(std::ostream& out) {
  out << "usage: vorn [/NOLIST] [/Nnn] [/I] [/E] [/Mnnn] [/Cnnn] [/UTF8]\n"
         "       vorn --help | --version\n"
         "The bank door, started by the BBS in the bank directory with a caller on line.\n"
         "  /NOLIST  callers may not list the accounts\n"
         "  /Nnn     node nn: VORNnn.CFG, the node's status line and monitor socket\n"
         "  /I       inquiry: post DEDIDIV.EXT, write VORN.TYM, end with exit code 7\n"
         "  /E       time withdrawals ignore the BBS's next event\n"
         "  /Mnnn    the caller's minute bank on Synchronet (its %M)\n"
         "  /Cnnn    the caller's available credits on Synchronet (its %$)\n"
         "  /UTF8    the caller's terminal expects UTF-8 (CallerCharset of VORN.CFG)\n"
         "See vorn(1) for the drop files, LT_COM1..LT_COM4 and the exit codes.\n";
}

}  // namespace

int main(int argc, char** argv) {
  // Asked of the program, not of a visit: answered before anything of the door runs,
  // with no log entry.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    Usage(std::cout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << VersionLine("vorn") << "\n";
    return 0;
  }
  // Before the door opens a file of its own.
  platform::NoteHandedDescriptors();
  return RunProgram(VornMain, argc, argv);
}
