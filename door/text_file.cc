// Text screens for the caller (help, refusals, notices): a file sent line by line,
// as it stands (ANSI sequences included), with a "more" prompt after each screenful.
// P pauses and S stops the display in the middle of a line.

#include "door/text_file.h"

#include <string>
#include <string_view>

#include "door/door_exit.h"
#include "door/door_input.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/drop_files.h"
#include "platform/files.h"

void ShowTextFile(std::string_view name) {
  platform::TextReader reader;
  if (reader.Open(name) != platform::kOk) {
    WriteLine(0, 14, false, "File Not Found : " + std::string(name));
    return;
  }

  // The lines leave in blocks, not one write each; prompts go out when the door
  // waits for the answer.
  OutputBatch batch;
  SetHotKeys(true, "PS");
  const int pageLines = static_cast<int>(CallerInfo().ScreenLines) - 1;
  int counter = 1;
  bool stop = false;
  bool nonStop = false;
  std::string line;
  while (!reader.AtEnd()) {
    if (HotKeys().HotKeyPressed) {
      const std::string key = UpperCase(std::string(1, static_cast<char>(GetKey())));
      if (key == "S") break;
      if (key == "P") {
        GetKey();
        // The interrupted line again, from the start of its row.
        WriteLine(0, 15, false, "\r" + line);
      }
    }

    int error = platform::kOk;
    const bool got = reader.ReadLine(&line, 255, &error);
    CheckIo(error);
    if (!got) break;
    WriteLine(0, 15, false, line);
    ++counter;

    if (counter > pageLines && !nonStop) {
      WriteText(0, 14, false, "Continue? (Y/n/=) ");
      const unsigned char c = GetKey();
      if (c == 'n' || c == 'N') stop = true;
      if (c == '=') nonStop = true;
      WriteText(0, 14, false, "\r                  \r");
      counter = 1;
    }
    if (stop) break;
  }
  reader.Close();
  ClearHotKeys();
}
