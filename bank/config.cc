// The command line of `vorn` and the configuration record VORN.CFG / VORNnn.CFG.
//
// Both run before the drop files are read, so their messages go to standard output
// (the local screen only), never to the caller.
#include "bank/config.h"

#include <string>
#include <string_view>

#include "bank/records.h"
#include "door/door_exit.h"
#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "platform/files.h"

BankConfigRecord BankConfig;
Text<255> ExtFilePath;
int MessageDelay = 2000;
bool ListingEnabled = true;
bool InquiryMode = false;
bool IgnoreEvents = false;
bool NodeGiven = false;

namespace {

const std::string kBullet = "\xFE ";
const std::string kBellBullet = "\x07\xFE ";

}  // namespace

void ParseCommandLine(int argc, char** argv) {
  ListingEnabled = true;
  InquiryMode = false;
  IgnoreEvents = false;
  NodeGiven = false;
  SetConfigNode("1");
  for (int i = 1; i < argc; ++i) {
    const std::string param = argv[i] ? argv[i] : "";
    if (param == "/nolist" || param == "/NOLIST") {
      ListingEnabled = false;
    } else if (param.rfind("/n", 0) == 0 || param.rfind("/N", 0) == 0) {
      std::string node = param.substr(2, 2);
      if (node.size() == 1) node.insert(node.begin(), '0');
      SetConfigNode(node);
      NodeGiven = true;
    } else if (param == "/i" || param == "/I") {
      InquiryMode = true;
    } else if (param == "/e" || param == "/E") {
      IgnoreEvents = true;
    } else {
      StdOutLine(kBellBullet + "Invalid Commandline Parameter: " + param);
      Halt(7);
    }
  }
}

void ReadConfiguration() {
  SetProgramTitle("VORN V1.20");
  MessageDelay = 2000;

  std::string name = "VORN";
  if (NodeGiven) name += StatusLine().ConfigNode.str();
  name += ".CFG";
  if (!DirectorySearchFinds(name)) {
    StdOutLine("");
    StdOutLine(kBellBullet + name + " file not found!  Run VORNCFG.EXE");
    StdOutLine("");
    Halt(7);
  }

  platform::File file;
  CheckIo(file.Open(name, platform::OpenMode::kReadWrite));
  uint8_t record[kConfigRecordSize];
  std::size_t got = 0;
  CheckIo(file.ReadAt(0, record, sizeof record, &got));
  if (got < sizeof record) {
    StdOutLine(kBullet + "Invalid Configuration File! Run VORNCFG.EXE");
    Halt(7);
  }
  BankConfig = DecodeConfig(record);
  SetInactivityLimit(BankConfig.InactivityMinutes);
  ExtFilePath = BankConfig.ExtFileDirectory.str() + "DEDIDIV.EXT";
  file.Close();
}
