// The switches of `vorn` and the configuration file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bank/config.h"
#include "bank/records.h"
#include "bank/vorn.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "door/status_line.h"
#include "door/time_keeping.h"
#include "tests/bank/visit_helpers.h"

namespace {

// The member order is relied on twice: by the brace lists of the table and by the one in `Parse`.
// Four of the members are bools side by side, so swapping two of them would still compile and
// would compare the wrong switches.
struct Switches {
  bool listing, inquiry, events, nodeGiven;
  std::string node;
};

// Runs ParseCommandLine inside RunProgram, so that a refused switch ends as it would.
int Parse(std::vector<std::string> params, Switches* out) {
  // The body handed to `RunProgram` captures nothing and gets just argc and argv, so it reaches
  // the caller's struct through this static pointer. A refused switch ends the run before the
  // assignment, and `*out` keeps the values it came with.
  static Switches* result;
  result = out;
  // The program name takes the place of argv[0]. It has to go in before the pointers are taken,
  // since inserting moves the strings and with them the characters of short ones.
  params.insert(params.begin(), "vorn");
  std::vector<char*> argv;
  for (auto& p : params) argv.push_back(p.data());
  // A real argv ends with a null pointer. The count passed below comes from `params`, so it leaves
  // this entry out.
  argv.push_back(nullptr);
  return RunProgram(
      [](int argc, char** argv) {
        // The table parses many command lines in one process and expects the defaults for each, so
        // start-up comes before every parse.
        DoorStartup();
        ParseCommandLine(argc, argv);
        *result = {Settings().ListingEnabled, Settings().InquiryMode, Settings().IgnoreEvents, Settings().NodeGiven, StatusLine().ConfigNode.str()};
      },
      static_cast<int>(params.size()), argv.data());
}

class SwitchTest : public VisitTest {};

// `/N` takes up to two characters after it and pads a single one with a zero: "/N5" gives "05",
// "/N123" gives "12". "/nolist" and "/NOLIST" are matched whole, but a mixed-case "/NoList" falls
// through to the node switch and gives "oL", with the listing still on.
TEST_F(SwitchTest, Table) {
  const struct {
    std::vector<std::string> params;
    Switches want;
  } cases[] = {
      {{}, {true, false, false, false, "1"}},
      {{"/nolist"}, {false, false, false, false, "1"}},
      {{"/NOLIST", "/I"}, {false, true, false, false, "1"}},
      {{"/nolist", "/i"}, {false, true, false, false, "1"}},
      {{"/e"}, {true, false, true, false, "1"}},
      {{"/E"}, {true, false, true, false, "1"}},
      {{"/N5"}, {true, false, false, true, "05"}},
      {{"/n12"}, {true, false, false, true, "12"}},
      {{"/N123"}, {true, false, false, true, "12"}},
      {{"/N"}, {true, false, false, true, ""}},
      {{"/NoList"}, {true, false, false, true, "oL"}},
      {{"/Nolist"}, {true, false, false, true, "ol"}},
      {{"/N3", "/N7"}, {true, false, false, true, "07"}},
  };
  for (const auto& c : cases) {
    Switches got{};
    EXPECT_EQ(0, Parse(c.params, &got));
    std::string what = c.params.empty() ? "(none)" : c.params[0];
    EXPECT_EQ(c.want.listing, got.listing) << what;
    EXPECT_EQ(c.want.inquiry, got.inquiry) << what;
    EXPECT_EQ(c.want.events, got.events) << what;
    EXPECT_EQ(c.want.nodeGiven, got.nodeGiven) << what;
    EXPECT_EQ(c.want.node, got.node) << what;
  }
}

TEST_F(SwitchTest, UnknownSwitchEndsWithSevenEvenAfterValidOnes) {
  // "/ii" and "/Inquiry" show that `/I` must match whole, and the last entry that an empty
  // parameter is refused too.
  for (const char* bad : {"/x", "/Inquiry", "nolist", "/ii", "-e", ""}) {
    Switches got{};
    fake.console.output.clear();
    EXPECT_EQ(7, Parse({"/I", bad}, &got)) << bad;
    EXPECT_NE(std::string::npos,
              LocalBytes().find("\x07\xFE Invalid Commandline Parameter: " + std::string(bad) +
                                "\r\n"))
        << bad;
  }
}

// Reads the configuration after the given switches; returns the exit code.
int ReadConfig(std::vector<std::string> params) {
  params.insert(params.begin(), "vorn");
  std::vector<char*> argv;
  for (auto& p : params) argv.push_back(p.data());
  argv.push_back(nullptr);
  return RunProgram(
      [](int argc, char** argv) {
        DoorStartup();
        BankReset();
        // The node switch picks the name of the file, so the parse has to come before the
        // configuration is read.
        ParseCommandLine(argc, argv);
        ReadConfiguration();
      },
      static_cast<int>(params.size()), argv.data());
}

class ConfigurationTest : public VisitTest {};

TEST_F(ConfigurationTest, ReadsTheRecordAndSetsWhatLivesBesideIt) {
  config.ExtFileDirectory = "C:\\BBS\\";
  config.InactivityMinutes = 9;
  config.MaxTimeBalance = 300;
  support::WriteConfig(config);
  EXPECT_EQ(0, ReadConfig({}));
  EXPECT_EQ("C:\\BBS\\DEDIDIV.EXT", Settings().ExtFilePath.str());
  EXPECT_EQ(9, CallClock().InactivityLimit);
  EXPECT_EQ(300, BankConfig().MaxTimeBalance);
  EXPECT_EQ("Brackwater Savings", BankConfig().BankTitle.str());
  EXPECT_EQ("VORN V1.20", StatusLine().ProgramTitle.str());
  EXPECT_EQ(2000, MessageDelay());

  // Directory and file name are joined as they stand, which is why the directory above ends in a
  // backslash and an empty one leaves the bare name.
  config.ExtFileDirectory = "";
  support::WriteConfig(config);
  EXPECT_EQ(0, ReadConfig({}));
  EXPECT_EQ("DEDIDIV.EXT", Settings().ExtFilePath.str());
}

TEST_F(ConfigurationTest, NodeSwitchChoosesTheFile) {
  BankConfigRecord node7 = config;
  node7.BankTitle = "Node seven";
  support::WriteConfig(config, "VORN.CFG");
  support::WriteConfig(node7, "VORN07.CFG");
  EXPECT_EQ(0, ReadConfig({"/N7"}));
  EXPECT_EQ("Node seven", BankConfig().BankTitle.str());
  // "/N" alone gives an empty node text and the plain VORN.CFG.
  EXPECT_EQ(0, ReadConfig({"/N"}));
  EXPECT_EQ("Brackwater Savings", BankConfig().BankTitle.str());
  // VORN.CFG is present here, yet a named node without its own file does not fall back to it.
  EXPECT_EQ(7, ReadConfig({"/N8"}));
  EXPECT_NE(std::string::npos,
            LocalBytes().find("\r\n\x07\xFE VORN08.CFG file not found!  Run VORNCFG.EXE\r\n\r\n"));
}

TEST_F(ConfigurationTest, LengthsOfTheFile) {
  uint8_t record[1000];
  EncodeConfig(config, record);
  std::string bytes(reinterpret_cast<char*>(record), 1000);
  const struct {
    std::size_t size;
    // The record is 1000 bytes. What follows it is ignored, one byte less is refused, and an empty
    // file counts as invalid, not as missing.
    int code;
  } cases[] = {{1000, 0}, {1200, 0}, {999, 7}, {235, 7}, {0, 7}};
  for (const auto& c : cases) {
    std::string file = bytes;
    file.resize(c.size, '\x5A');
    support::WriteFile("VORN.CFG", file);
    fake.console.output.clear();
    EXPECT_EQ(c.code, ReadConfig({})) << c.size;
    bool invalid = LocalBytes().find("\xFE Invalid Configuration File! Run VORNCFG.EXE\r\n") !=
                   std::string::npos;
    EXPECT_EQ(c.code == 7, invalid) << c.size;
  }
}

TEST_F(ConfigurationTest, MissingFile) {
  EXPECT_EQ(7, ReadConfig({}));
  EXPECT_NE(std::string::npos,
            LocalBytes().find("\r\n\x07\xFE VORN.CFG file not found!  Run VORNCFG.EXE\r\n\r\n"));
}

}  // namespace
