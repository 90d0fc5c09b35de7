// The six sysop keys the bank installs in the door layer's key table. They run
// inside `GetKey`, on a key from the local keyboard only.
#include "bank/sysop_keys.h"

#include <cstddef>
#include <string>

#include "bank/vorn.h"
#include "bank/statement.h"
#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/drop_files.h"
#include "door/host_side.h"
#include "door/status_line.h"
#include "door/text_utils.h"
#include "door/time_keeping.h"
#include "door/local_screen.h"
#include "platform/console.h"
#include "platform/process.h"

namespace {

constexpr std::size_t kChatWrapColumn = 65;

// Word wrap of the chat line: when the line has grown past the wrap column, the
// word being typed moves to the next row and becomes the new line. A line without a
// space is broken before the character just typed, which starts the next row:
// moving all of it would leave a line still past the column, to be moved again at
// every key.
void WrapChatLine(std::string& line, uint8_t colour) {
  std::size_t space = line.rfind(' ');
  std::string word =
      space == std::string::npos ? line.substr(line.size() - 1) : line.substr(space + 1);
  for (std::size_t i = 0; i < word.size(); ++i) EraseChar(' ');
  NewLine();
  if (!word.empty()) WriteText(0, colour, false, word);
  line = word;
}

}  // namespace

void AddFiveMinutes() {
  if (MoveSysopMinutes(5) == CallMinutesMoved::kExitInfoOnly) Halt(4);
  UpdateStatusLine();
}

void SubtractFiveMinutes() {
  if (MoveSysopMinutes(-5) == CallMinutesMoved::kExitInfoOnly) Halt(4);
  UpdateStatusLine();
}

void SysopChat(Visit& visit) {
  visit.StatementOnScreen = false;
  EnableSysopKeys(false);
  // The hot keys of the output the chat broke into: the chat runs inside that
  // output's key wait, and with its hot keys left active every echo would look for a
  // key and lose a character typed meanwhile, and a hot key would silence the chat.
  const HotKeyState hotKeys = SuspendHotKeys();
  GotoRowCol(23, 1);
  WriteLine(0, 14, false, PadRight(" SYSOP Breaking In For Chat....", 78));
  ScrollAboveStatusLine();
  NewLine();

  std::string line;
  for (;;) {
    unsigned char c = GetKey();
    const bool sysop = Keyboard().LastKeyLocal;
    const uint8_t colour = sysop ? 10 : 11;
    if (c == 27) {
      if (sysop) break;  // only the sysop ends the chat
    } else if (c == 13) {
      NewLine();
      line.clear();
    } else if (c == 8) {
      EraseChar(' ');
      if (!line.empty()) line.pop_back();
    } else if (c >= 32 && c <= 126) {
      line.push_back(static_cast<char>(c));
      WriteText(0, colour, false, std::string(1, static_cast<char>(c)));
      if (line.size() > kChatWrapColumn) WrapChatLine(line, colour);
    }
    if (LocalCursorRow() > 23) ScrollAboveStatusLine();
  }

  NewLine();
  WriteText(0, 14, false, " SYSOP leaving Chat... ");
  EnableSysopKeys(true);
  UpdateStatusLine();
  ResumeHotKeys(hotKeys);
  ShowStatement(visit);
}

void ReturnToBbs() { Halt(0); }

void DosShell(Visit& visit) {
  visit.StatementOnScreen = false;
  NewLine();
  NewLine();
  WriteLine(0, 15, false, "Please wait... SysOp Exiting to DOS ");
  LocalClearScreen();
  LocalScreenWrite("Type \"EXIT\" to return to Vornex...\r\n");

  // No poll runs while the shell runs: the first poll afterwards counts at most one
  // minute and notices a carrier lost meanwhile. A shell that cannot be started is
  // taken as one that returned at once.
  platform::Console& console = platform::CurrentConsole();
  console.Suspend();
  platform::RunCommandInterpreter();
  console.Resume();

  NewLine();
  WriteLine(0, 15, false, " Thank you for Waiting... ");
  UpdateStatusLine();
  ShowStatement(visit);
}

void SysopHangUp() {
  if (CallerInfo().LocalMode) Halt(0);
  WriteLocalLine(0, 14, false, " Hanging Up on User!! ");
  HangUp();
  // `GetKey` goes on waiting; its next poll finds the carrier gone (exit code 1).
}
