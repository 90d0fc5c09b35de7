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

namespace {

BankSettings Bank;

const std::string kBullet = "\xFE ";

// The figure of a switch /Xnnn (X in either case): a whole number from 0, of at most
// 18 digits; nothing for any other text.
std::optional<int64_t> FigureOf(const std::string& param, char letter) {
  // The letter is passed as a capital, and adding 32 gives its ASCII lower case. At least one
  // character must follow it, so a bare "/M" yields nothing and ends up as an unknown switch.
  if (param.size() < 3 || param[0] != '/' || (param[1] != letter && param[1] != letter + 32)) {
    return std::nullopt;
  }
  // Twenty characters are the slash, the letter and 18 digits; 18 nines still fit an int64_t, so
  // the sum below cannot overflow.
  if (param.size() > 20) return std::nullopt;
  int64_t n = 0;
  for (std::size_t i = 2; i < param.size(); ++i) {
    if (param[i] < '0' || param[i] > '9') return std::nullopt;
    n = n * 10 + (param[i] - '0');
  }
  return n;
}

// The bank directory, for a set-up failure's reason.
std::string HereText() {
  std::string here;
  // The text only goes into a failure message, so a directory that cannot be read is replaced by a
  // general phrase instead of raising a second error.
  return platform::CurrentDirectory(&here) == platform::kOk ? here : std::string("the bank directory");
}
const std::string kBellBullet = "\x07\xFE ";

}  // namespace

const BankSettings& Settings() { return Bank; }

// Only the settings held here go back to their start values; the node, program title and
// inactivity limit set through other modules stay as they are.
void ResetSettings() { Bank = BankSettings{}; }

void ParseCommandLine(int argc, char** argv) {
  Bank.ListingEnabled = true;
  Bank.InquiryMode = false;
  Bank.IgnoreEvents = false;
  Bank.NodeGiven = false;
  Bank.MinuteBank.reset();
  Bank.Credits.reset();
  Bank.Utf8Caller = false;
  SetConfigNode("1");
  for (int i = 1; i < argc; ++i) {
    const std::string param = argv[i] ? argv[i] : "";
    // Tested before the node prefix, which it also matches: otherwise "/nolist" would be taken as
    // node "ol".
    if (param == "/nolist" || param == "/NOLIST") {
      Bank.ListingEnabled = false;
    } else if (param.rfind("/n", 0) == 0 || param.rfind("/N", 0) == 0) {
      // At most two characters are kept, so "/N5" gives "05" and "/N12" gives "12".
      std::string node = param.substr(2, 2);
      if (node.size() == 1) node.insert(node.begin(), '0');
      SetConfigNode(node);
      Bank.NodeGiven = true;
    } else if (param == "/i" || param == "/I") {
      Bank.InquiryMode = true;
    } else if (param == "/e" || param == "/E") {
      Bank.IgnoreEvents = true;
    } else if (param == "/utf8" || param == "/UTF8") {
      Bank.Utf8Caller = true;
    } else if (const auto bank = FigureOf(param, 'M')) {
      Bank.MinuteBank = *bank;
    } else if (const auto credits = FigureOf(param, 'C')) {
      Bank.Credits = *credits;
    } else {
      StdOutLine(kBellBullet + "Invalid Commandline Parameter: " + param);
      SetupFailure("unknown switch \"" + param +
                   "\": the switches are /NOLIST, /Nnn, /I, /E, /Mnnn, /Cnnn and /UTF8 (see vorn "
                   "--help)");
    }
  }
}

void ReadConfiguration() {
  SetProgramTitle("VORN V1.20");
  Bank.MessageDelay = 2000;

  std::string name = "VORN";
  // The default node "1" never reaches the name: without a node switch it is VORN.CFG, while "/N5"
  // makes it VORN05.CFG.
  if (Bank.NodeGiven) name += StatusLine().ConfigNode.str();
  name += ".CFG";
  // Looked for before the open, so that a missing file ends as a set-up failure with advice and
  // not as the run-time error of `CheckIo`.
  if (!DirectorySearchFinds(name)) {
    StdOutLine("");
    StdOutLine(kBellBullet + name + " file not found!  Run VORNCFG.EXE");
    StdOutLine("");
    const std::string node = Bank.NodeGiven ? " --node " + StatusLine().ConfigNode.str() : "";
    SetupFailure(name + " not found in " + HereText() +
                 ": write one with `vorncfg init > vorn.txt`, edit it, then `vorncfg write" +
                 node + " vorn.txt`");
  }

  platform::File file;
  CheckIo(file.Open(name, platform::OpenMode::kReadWrite));
  uint8_t record[kConfigRecordSize];
  std::size_t got = 0;
  CheckIo(file.ReadAt(0, record, sizeof record, &got));
  // Only a short file is refused; bytes beyond the record are not read. `SetupFailure` ends the
  // program, so the decoding below always gets a full record.
  if (got < sizeof record) {
    StdOutLine(kBullet + "Invalid Configuration File! Run VORNCFG.EXE");
    SetupFailure(name + " in " + HereText() + " holds " + std::to_string(got) +
                 " bytes, not a configuration record of " + std::to_string(kConfigRecordSize) +
                 ": write it again with `vorncfg write`");
  }
  file.Close();
  ApplyConfiguration(DecodeConfig(record));
}

void ApplyConfiguration(const BankConfigRecord& config) {
  SetProgramTitle("VORN V1.20");
  Bank.MessageDelay = 2000;
  Bank.BankConfig = config;
  SetInactivityLimit(config.InactivityMinutes);
  // The file name is joined on without a separator, so the directory must already end in one; an
  // empty directory leaves the bare name, relative to the current directory.
  Bank.ExtFilePath = config.ExtFileDirectory.str() + "DEDIDIV.EXT";
}
