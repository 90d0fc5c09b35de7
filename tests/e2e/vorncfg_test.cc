// vorncfg, the built program: the record shown as text and written back byte for
// byte, the sample's record made from the sample's text, every kind of bad text
// refused with its line and the old file left as it was, changes in place, files that
// are no record refused, and a change made while doors read the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"
#include "tests/support/release_files.h"

namespace {

std::string Encoded(const BankConfigRecord& cfg) {
  std::string bytes(kConfigRecordSize, '\0');
  EncodeConfig(cfg, reinterpret_cast<uint8_t*>(bytes.data()));
  return bytes;
}

e2e::RunResult Cfg(const support::ScratchDir& dir, const std::vector<std::string>& args,
                   const std::string& input = "") {
  e2e::RunOptions o;
  o.Input = input;
  o.Fast = false;
  return e2e::RunTool("vorncfg", dir.Path(), args, o);
}

// The names in the directory, to see that a refused write leaves nothing behind.
std::vector<std::string> Names(const support::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Every field at the top of its range, or at the bottom; the texts full length,
// with every kind of byte a text can hold (control codes, the quote, 255, CP437
// letters and lines), the directories ending in their separator.
BankConfigRecord EdgeRecord(bool top) {
  BankConfigRecord cfg;
  for (const ConfigField& f : ConfigFields()) {
    if (f.Type != ConfigFieldType::kText) {
      SetConfigNumber(cfg, f, top ? f.Max : f.Min);
      continue;
    }
    std::string text;
    if (top) {
      for (int i = 0; i < f.Max; ++i) text.push_back(static_cast<char>((i * 37 + f.Offset) % 256));
      text[5] = '"';
      text[6] = '"';
      text[7] = static_cast<char>(0xFF);
      if (f.Kind == ConfigValueKind::kDirectory) text.back() = '\\';
    }
    cfg.*f.TextMember = text;
  }
  return cfg;
}

TEST(Vorncfg, ShowThenWriteGivesTheSameRecord) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  const std::string sample = support::ReadFile(std::string(VORN_SOURCE_DIR) + "/sample/VORN.CFG");
  ASSERT_EQ(1000u, sample.size());
  const std::string records[] = {sample, Encoded(EdgeRecord(true)), Encoded(EdgeRecord(false))};
  for (const std::string& record : records) {
    support::WriteFile(dir / "VORN.CFG", record);
    e2e::RunResult shown = Cfg(dir, {"show"});
    ASSERT_EQ(0, shown.ExitCode) << shown.Err;
    EXPECT_EQ("", shown.Err);
    // One line a field, in record order, under the field's name.
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = shown.Out.find('\n', at)) != std::string::npos; at = end + 1) {
      lines.push_back(shown.Out.substr(at, end - at));
    }
    ASSERT_EQ(ConfigFields().size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(0u, lines[i].find(std::string(ConfigFields()[i].Name) + " = ")) << lines[i];
    }
    support::WriteFile(dir / "shown.txt", shown.Out);
    e2e::RunResult written = Cfg(dir, {"write", "shown.txt", "AGAIN.CFG"});
    ASSERT_EQ(0, written.ExitCode) << written.Err;
    EXPECT_EQ(record, support::ReadFile(dir / "AGAIN.CFG"));
  }
}

TEST(Vorncfg, SampleRecordIsMadeFromTheSampleText) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  const std::string sample = support::ReadFile(std::string(VORN_SOURCE_DIR) + "/sample/VORN.CFG");
  e2e::RunResult r = Cfg(dir, {"write", std::string(VORN_SOURCE_DIR) + "/sample/VORNCFG.TXT", "VORN.CFG"});
  ASSERT_EQ(0, r.ExitCode) << r.Err;
  EXPECT_EQ(sample, support::ReadFile(dir / "VORN.CFG"));

  // The defaults that init documents are the sample's values: a text with nothing
  // in it, and the text init prints, make the same record.
  e2e::RunResult init = Cfg(dir, {"init"});
  ASSERT_EQ(0, init.ExitCode);
  support::WriteFile(dir / "init.txt", init.Out);
  EXPECT_EQ(0, Cfg(dir, {"write", "init.txt", "INIT.CFG"}).ExitCode);
  EXPECT_EQ(sample, support::ReadFile(dir / "INIT.CFG"));
  EXPECT_EQ(0, Cfg(dir, {"write", "-", "EMPTY.CFG"}, "# nothing set\n\n").ExitCode);
  EXPECT_EQ(sample, support::ReadFile(dir / "EMPTY.CFG"));
  // Every field is in the template, with its meaning above it, and in the sample text.
  const std::string sampleText = support::ReadFile(std::string(VORN_SOURCE_DIR) + "/sample/VORNCFG.TXT");
  for (const ConfigField& f : ConfigFields()) {
    EXPECT_TRUE(support::Contains(init.Out, "\n" + std::string(f.Name) + " = ")) << f.Name;
    EXPECT_TRUE(support::Contains(sampleText, "\n" + std::string(f.Name) + " = ")) << f.Name;
  }
  // It says where the sample text screens are: a comment naming the four and an
  // absolute directory of the installed data.
  const std::size_t screens = init.Out.find("# Sample text screens VORN.HLP, VORNBUM.TXT, VORNMIN.TXT and VORNUSE.TXT");
  ASSERT_NE(std::string::npos, screens) << init.Out;
  const std::size_t where = init.Out.find("\n# /", screens);
  ASSERT_NE(std::string::npos, where) << init.Out;
  EXPECT_TRUE(support::Contains(init.Out.substr(where, init.Out.find('\n', where + 1) - where),
                                "vornex: copy them"))
      << init.Out;
}

TEST(Vorncfg, BadTextIsRefusedWithItsLineAndNothingWritten) {
  const std::string long70(70, 'x');
  const std::string dir69(69, 'd');
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {"MinSecurity = 5\nNoSuchField = 1\n", "line 2: unknown field \"NoSuchField\""},
      {"MinSecurity = 5\n# again\nminsecurity = 6\n", "line 3: MinSecurity is given twice (first on line 1)"},
      {"MaxTimeDeposit = 32768\n", "line 1: MaxTimeDeposit: 32768 is outside -32768 to 32767"},
      {"MaxTimeDeposit = -32769\n", "line 1: MaxTimeDeposit: -32769 is outside -32768 to 32767"},
      {"InactivityMinutes = 256\n", "line 1: InactivityMinutes: 256 is outside 0 to 255"},
      {"MaxTimeBalance = -1\n", "line 1: MaxTimeBalance: -1 is outside 0 to 65535"},
      {"\nLabelColour = 16\n", "line 2: LabelColour: 16 is not a colour: a colour is 0 to 15"},
      {"MenuBackColour = 8\n", "line 1: MenuBackColour: 8 is not a background colour"},
      {"BankTitle = \"" + long70 + "\"\n", "line 1: BankTitle: the text has 70 characters, at most 69 fit"},
      {"DropFileDirectory = " + dir69 + "\n",
       "line 1: DropFileDirectory: the text has 70 characters with its separator, at most 69 fit"},
      {"MinSecurity 5\n", "line 1: not a `Name = value` line: MinSecurity 5"},
      {"= 5\n", "line 1: not a `Name = value` line"},
      {"MinSecurity = ten\n", "line 1: MinSecurity: \"ten\" is not a whole number"},
      {"MinSecurity =\n", "line 1: MinSecurity: no value"},
      {"BankTitle = \"Open\n", "line 1: BankTitle: the text has no closing quote"},
      {"BankTitle = \"A\" B\n", "line 1: BankTitle: the text has \"B\" after a quoted text"},
      {"BankTitle = \"Euro \xE2\x82\xAC\"\n", "line 1: BankTitle: the text holds the character U+20AC"},
      {"BankTitle = \"Caf\xE9\"\n", "line 1: BankTitle: the text is not UTF-8 text"},
      {"BankTitle = \"Bell\"#256\n", "line 1: BankTitle: the text has a character code above 255"},
  };
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  const std::string old = Encoded(support::StandardConfig());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    support::WriteFile(dir / "VORN.CFG", old);
    support::WriteFile(dir / "bad.txt", c.text);
    const std::vector<std::string> before = Names(dir);
    e2e::RunResult r = Cfg(dir, {"write", "bad.txt"});
    EXPECT_EQ(2, r.ExitCode);
    EXPECT_TRUE(support::Contains(r.Err, "vorncfg: bad.txt, " + c.message)) << r.Err;
    EXPECT_TRUE(support::Contains(r.Err, "VORN.CFG not written")) << r.Err;
    EXPECT_EQ(old, support::ReadFile(dir / "VORN.CFG"));
    EXPECT_EQ(before, Names(dir));
    // Into a file that is not there, nothing is made.
    EXPECT_EQ(2, Cfg(dir, {"write", "bad.txt", "NEW.CFG"}).ExitCode);
    EXPECT_FALSE(support::Exists(dir / "NEW.CFG"));
  }
}

TEST(Vorncfg, WriteKeepsTheBytesThatCarryNoSetting) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  std::string old = Encoded(support::StandardConfig());
  old.resize(1200, '\x5A');  // a longer file: the door reads its first 1000 bytes
  for (int b = 239; b <= 242; ++b) old[static_cast<std::size_t>(b)] = '\x11';
  for (int b = 249; b < 1000; ++b) old[static_cast<std::size_t>(b)] = static_cast<char>(b);
  support::WriteFile(dir / "VORN.CFG", old);
  chmod((dir / "VORN.CFG").c_str(), 0640);
  ASSERT_EQ(0, Cfg(dir, {"write", "-"}, "MinSecurity = 77\n").ExitCode);
  const std::string now = support::ReadFile(dir / "VORN.CFG");
  ASSERT_EQ(1200u, now.size());
  EXPECT_EQ(77, DecodeConfig(reinterpret_cast<const uint8_t*>(now.data())).MinSecurity);
  EXPECT_EQ(old.substr(239, 4), now.substr(239, 4));
  EXPECT_EQ(old.substr(249), now.substr(249));
  // The fields left out took the defaults, not the old file's values.
  EXPECT_EQ("Brackwater Savings & Loan",
            DecodeConfig(reinterpret_cast<const uint8_t*>(now.data())).BankTitle.str());
  struct stat st;
  ASSERT_EQ(0, stat((dir / "VORN.CFG").c_str(), &st));
  EXPECT_EQ(0640u, st.st_mode & 0777);

  // A file too short to be a record (release 1.0x) is replaced by a new record, with
  // a warning, and zeros where no setting is.
  support::WriteFile(dir / "VORN05.CFG", support::OldConfig(5));
  e2e::RunResult r = Cfg(dir, {"write", "--node", "5", "-"}, "");
  EXPECT_EQ(0, r.ExitCode);
  EXPECT_TRUE(support::Contains(r.Err, "VORN05.CFG is 235 bytes long")) << r.Err;
  const std::string sample = support::ReadFile(std::string(VORN_SOURCE_DIR) + "/sample/VORN.CFG");
  EXPECT_EQ(sample, support::ReadFile(dir / "VORN05.CFG"));
}

TEST(Vorncfg, SetChangesFieldsInPlace) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  std::string old = Encoded(support::StandardConfig());
  old[600] = '\x42';  // a reserved byte, kept
  support::WriteFile(dir / "VORN.CFG", old);
  std::filesystem::create_directory(dir / "node1");

  e2e::RunResult r = Cfg(dir, {"set", "MinSecurity=25", "BankTitle=Savings", "keycolour=12",
                               "DropFileDirectory=node1", "ExtFileDirectory=C:\\BBS\\EXT"});
  ASSERT_EQ(0, r.ExitCode) << r.Err;
  EXPECT_EQ("MinSecurity = 25\nBankTitle = \"Savings\"\nKeyColour = 12\n"
            "DropFileDirectory = \"node1/\"\nExtFileDirectory = \"C:\\BBS\\EXT\\\"\n",
            r.Out);
  // node1 is there; drive C: has no mapping: a warning, not an error.
  EXPECT_FALSE(support::Contains(r.Err, "node1"));
  EXPECT_TRUE(support::Contains(r.Err, "warning: VORN.CFG: ExtFileDirectory C:\\BBS\\EXT\\: drive C: has no mapping"))
      << r.Err;
  EXPECT_TRUE(support::Contains(r.Err, "until it is there, the doors find no automatic deposits")) << r.Err;
  std::string now = support::ReadFile(dir / "VORN.CFG");
  BankConfigRecord cfg = DecodeConfig(reinterpret_cast<const uint8_t*>(now.data()));
  EXPECT_EQ(25, cfg.MinSecurity);
  EXPECT_EQ("Savings", cfg.BankTitle.str());
  EXPECT_EQ(12, cfg.KeyColour);
  EXPECT_EQ("node1/", cfg.DropFileDirectory.str());
  EXPECT_EQ("C:\\BBS\\EXT\\", cfg.ExtFileDirectory.str());
  EXPECT_EQ(support::StandardConfig().MaxTimeDeposit, cfg.MaxTimeDeposit);
  EXPECT_EQ('\x42', now[600]);

  // A quoted text keeps its blanks and takes its #n codes; a directory already
  // ending in its separator stays as given.
  ASSERT_EQ(0, Cfg(dir, {"set", "BankTitle=\" My \"\"Bank\"\" \"#254", "DropFileDirectory=/srv/bbs/"}).ExitCode);
  now = support::ReadFile(dir / "VORN.CFG");
  cfg = DecodeConfig(reinterpret_cast<const uint8_t*>(now.data()));
  EXPECT_EQ(" My \"Bank\" \xFE", cfg.BankTitle.str());
  EXPECT_EQ("/srv/bbs/", cfg.DropFileDirectory.str());

  // A bad value anywhere: its message, exit code 2, the file as it was.
  const std::string before = support::ReadFile(dir / "VORN.CFG");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } bad[] = {
      {{"set", "MinSecurity=3", "RuleColour=16"}, "RuleColour=16: 16 is not a colour"},
      {{"set", "MinSecurity"}, "MinSecurity: not Name=value"},
      {{"set", "Nope=3"}, "Nope=3: unknown field \"Nope\""},
      {{"set", "MinSecurity=3", "MINSECURITY=4"}, "MINSECURITY=4: MinSecurity is given twice"},
      {{"set", "MaxKBytesTransfer=40000"}, "40000 is outside -32768 to 32767"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.args[1]);
    e2e::RunResult b = Cfg(dir, c.args);
    EXPECT_EQ(2, b.ExitCode);
    EXPECT_TRUE(support::Contains(b.Err, c.message)) << b.Err;
    EXPECT_TRUE(support::Contains(b.Err, "VORN.CFG not changed")) << b.Err;
    EXPECT_EQ(before, support::ReadFile(dir / "VORN.CFG"));
  }

  // The node's file; one that is not there is no file to change.
  support::WriteFile(dir / "VORN05.CFG", old);
  ASSERT_EQ(0, Cfg(dir, {"set", "--node", "5", "MinSecurity=5"}).ExitCode);
  EXPECT_EQ(5, DecodeConfig(reinterpret_cast<const uint8_t*>(support::ReadFile(dir / "VORN05.CFG").data())).MinSecurity);
  e2e::RunResult missing = Cfg(dir, {"set", "--node", "12", "MinSecurity=5"});
  EXPECT_EQ(1, missing.ExitCode);
  EXPECT_TRUE(support::Contains(missing.Err, "VORN12.CFG not found")) << missing.Err;
  EXPECT_FALSE(support::Exists(dir / "VORN12.CFG"));
}

// A drop-file directory that is not there is written all the same (the BBS may make
// it later), with the warning of how a door started before then ends.
// The choices of the host are names; DropFile and ReadBack must go together, set in
// one command, and a choice that is no name of its field is refused.
TEST(Vorncfg, HostChoicesGoByNameAndTogether) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  support::WriteFile(dir / "VORN.CFG", Encoded(support::StandardConfig()));
  const std::string before = support::ReadFile(dir / "VORN.CFG");
  const struct {
    std::vector<std::string> args;
    const char* err;
  } refused[] = {
      {{"set", "DropFile=DOOR32.SYS"}, "ReadBack = DropFiles goes with DropFile = DORINFO1.DEF only"},
      {{"set", "ReadBack=DOOR.SYS"}, "ReadBack = DOOR.SYS goes with DropFile = DOOR.SYS only"},
      {{"set", "DropFile=DOOR.SYS", "ReadBack=MODUSER.DAT"},
       "ReadBack = MODUSER.DAT goes with DropFile = DOOR32.SYS only, not with DropFile = DOOR.SYS"},
      {{"set", "ReadBack=Nothing"}, "ReadBack = Nothing goes with DropFile = DOOR32.SYS or DOOR.SYS only"},
      {{"set", "CallerCharset=latin1"}, "\"latin1\" is not one of CP437 or UTF-8"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.args[1]);
    const e2e::RunResult r = Cfg(dir, c.args);
    EXPECT_EQ(2, r.ExitCode);
    EXPECT_TRUE(support::Contains(r.Err, c.err)) << r.Err;
    EXPECT_EQ(before, support::ReadFile(dir / "VORN.CFG"));
  }
  const e2e::RunResult r = Cfg(dir, {"set", "dropfile=door32.sys", "ReadBack=MODUSER.DAT",
                                     "AccountName=alias", "CallerCharset=UTF-8"});
  ASSERT_EQ(0, r.ExitCode) << r.Err;
  EXPECT_EQ("DropFile = DOOR32.SYS\nReadBack = MODUSER.DAT\nAccountName = Alias\n"
            "CallerCharset = UTF-8\n",
            r.Out);
  const std::string now = support::ReadFile(dir / "VORN.CFG");
  const BankConfigRecord cfg = DecodeConfig(reinterpret_cast<const uint8_t*>(now.data()));
  EXPECT_EQ(1, cfg.DropFile);
  EXPECT_EQ(1, cfg.ReadBack);
  EXPECT_EQ(1, cfg.AccountName);
  EXPECT_EQ(1, cfg.CallerCharset);
  EXPECT_TRUE(support::Contains(Cfg(dir, {"show"}).Out, "ReadBack = MODUSER.DAT\n"));
}

TEST(Vorncfg, AMissingDropFileDirectoryIsWrittenWithTheDoorsEnding) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  const std::string ending =
      "unless the BBS makes it before a door starts, the door ends with exit code 6, "
      "\"the drop-file directory cannot be used\"";
  e2e::RunResult w = Cfg(dir, {"write", "-"}, "DropFileDirectory = /nonexistent/node1\n");
  EXPECT_EQ(0, w.ExitCode) << w.Err;
  EXPECT_TRUE(support::Contains(w.Err, "warning: standard input, line 1: DropFileDirectory /nonexistent/node1/: "
                                       "it does not exist (yet); " + ending))
      << w.Err;
  e2e::RunResult s = Cfg(dir, {"set", "DropFileDirectory=D:\\NODE2"});
  EXPECT_EQ(0, s.ExitCode) << s.Err;
  EXPECT_TRUE(support::Contains(s.Err, "DropFileDirectory D:\\NODE2\\: drive D: has no mapping here "
                                       "(LT_DRIVE_D tells the door where it is); " + ending))
      << s.Err;
  // A file where the directory should be is no directory either.
  support::WriteFile(dir / "node3", "");
  e2e::RunResult f = Cfg(dir, {"set", "DropFileDirectory=node3"});
  EXPECT_EQ(0, f.ExitCode) << f.Err;
  EXPECT_TRUE(support::Contains(f.Err, "DropFileDirectory node3/: it is not a directory; " + ending)) << f.Err;
  EXPECT_EQ("node3/", DecodeConfig(reinterpret_cast<const uint8_t*>(support::ReadFile(dir / "VORN.CFG").data()))
                          .DropFileDirectory.str());
}

TEST(Vorncfg, ShowNamesTheNodeAndRefusesWhatIsNoRecord) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  BankConfigRecord cfg = support::StandardConfig();
  cfg.BankTitle = "Node seven";
  support::WriteFile(dir / "VORN07.CFG", Encoded(cfg));
  e2e::RunResult r = Cfg(dir, {"show", "--node", "7"});
  EXPECT_EQ(0, r.ExitCode);
  EXPECT_TRUE(support::Contains(r.Out, "BankTitle = \"Node seven\"\n")) << r.Out;

  e2e::RunResult missing = Cfg(dir, {"show"});
  EXPECT_EQ(1, missing.ExitCode);
  EXPECT_TRUE(support::Contains(missing.Err, "VORN.CFG not found")) << missing.Err;
  EXPECT_EQ(2, Cfg(dir, {"show", "--bogus"}).ExitCode);
  EXPECT_EQ(2, Cfg(dir, {"frobnicate"}).ExitCode);
}

// What is no configuration record is refused with exit code 2 and changed in no
// way: one shorter than a record, and a text (the one write takes, named by mistake),
// whatever its length. A node is one or two digits; a file that cannot be read says
// why.
TEST(Vorncfg, RefusesWhatIsNoRecordAndSaysWhy) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  const std::string text = Cfg(dir, {"init"}).Out;  // longer than a record
  ASSERT_GT(text.size(), 1000u);
  support::WriteFile(dir / "vorn.txt", text);
  support::WriteFile(dir / "short.txt", "MinSecurity = 5\n");
  support::WriteFile(dir / "VORN.CFG", support::OldConfig(3));
  const std::string textMessage = " is a text, not a configuration record (vorncfg write ";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"show", "vorn.txt"}, "vorncfg: vorn.txt" + textMessage + "vorn.txt builds VORN.CFG from it)\n"},
      {{"show", "short.txt"}, "vorncfg: short.txt" + textMessage},
      {{"set", "--file", "vorn.txt", "MinSecurity=5"}, "vorncfg: vorn.txt" + textMessage},
      {{"write", "-", "vorn.txt"}, "vorncfg: vorn.txt" + textMessage},
      {{"write", "short.txt", "vorn.txt"}, "; not written\n"},
      {{"show"}, "vorncfg: VORN.CFG is 235 bytes long, not a 1000-byte configuration record "
                 "(a file of release 1.0x: vornupg converts it)\n"},
      {{"set", "MinSecurity=5"}, "VORN.CFG is 235 bytes long"},
      {{"show", "--node", "x"}, "vorncfg: a node is one or two digits (5 or 05 names VORN05.CFG), not \"x\"\n"},
      {{"set", "--node", "1a", "MinSecurity=5"}, "a node is one or two digits"},
      {{"write", "--node", "123", "short.txt"}, "a node is one or two digits"},
  };
  const auto before = support::Snapshot(dir.Path());
  for (const auto& c : cases) {
    std::string trace;
    for (const std::string& a : c.args) trace += a + " ";
    SCOPED_TRACE(trace);
    e2e::RunResult r = Cfg(dir, c.args, "MinSecurity = 5\n");
    EXPECT_EQ(2, r.ExitCode);
    EXPECT_TRUE(support::Contains(r.Err, c.message)) << r.Err;
    EXPECT_EQ("", r.Out);
    EXPECT_EQ(before, support::Snapshot(dir.Path()));
  }

  // A text that cannot be read, a record that cannot be read: exit code 1, and why.
  e2e::RunResult none = Cfg(dir, {"write", "nonexist.txt"});
  EXPECT_EQ(1, none.ExitCode);
  EXPECT_EQ("vorncfg: cannot read nonexist.txt: No such file or directory\n", none.Err);
  if (geteuid() != 0) {  // the superuser reads what the mode forbids
    support::WriteFile(dir / "SECRET.CFG", Encoded(support::StandardConfig()));
    chmod((dir / "SECRET.CFG").c_str(), 0);
    e2e::RunResult denied = Cfg(dir, {"show", "SECRET.CFG"});
    EXPECT_EQ(1, denied.ExitCode);
    EXPECT_EQ("vorncfg: cannot read SECRET.CFG: access denied\n", denied.Err);
  }
  support::MakeDir(dir / "ADIR.CFG");
  e2e::RunResult isDir = Cfg(dir, {"show", "ADIR.CFG"});
  EXPECT_EQ(1, isDir.ExitCode);
  EXPECT_TRUE(support::Contains(isDir.Err, "vorncfg: cannot read ADIR.CFG: ")) << isDir.Err;
  EXPECT_FALSE(support::Contains(isDir.Err, "error ")) << isDir.Err;
}

// Doors read VORN.CFG at every start; a change made meanwhile replaces the file in one
// step, so a door reads the old record or the new one, never a short file.
TEST(Vorncfg, SetWhileDoorsReadTheFile) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  std::atomic<bool> done{false};
  std::atomic<int> reads{0}, badReads{0};
  std::thread reader([&] {
    const std::string path = dir / "VORN.CFG";
    while (!done) {
      const std::string bytes = support::ReadFile(path);
      const int16_t deposit =
          bytes.size() == 1000 ? DecodeConfig(reinterpret_cast<const uint8_t*>(bytes.data())).MaxTimeDeposit : 0;
      if (bytes.size() != 1000 || (deposit != 100 && deposit != 11 && deposit != 22)) ++badReads;
      ++reads;
    }
  });
  std::vector<e2e::RunResult> doors;  // the door thread's own until it is joined
  std::atomic<int> doorsDone{0};
  std::thread doorRuns([&] {
    while (!done) {
      doors.push_back(e2e::RunVorn(dir.Path(), {"/I"}));
      ++doorsDone;
    }
  });
  for (int i = 0; i < 40; ++i) {
    const std::string value = i % 2 == 0 ? "11" : "22";
    EXPECT_EQ(0, Cfg(dir, {"set", "MaxTimeDeposit=" + value, "BankTitle=Title " + value}).ExitCode);
  }
  // A few doors have run among the changes.
  while (doorsDone < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  done = true;
  reader.join();
  doorRuns.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(0, badReads);
  for (const e2e::RunResult& d : doors) {
    EXPECT_EQ(7, d.ExitCode);
    EXPECT_FALSE(support::Contains(d.Out, "Invalid Configuration File")) << d.Out;
    EXPECT_TRUE(support::Contains(d.Out, "Inquire: JOHN SMITH:0")) << d.Out;
  }
  EXPECT_EQ(1000u, support::ReadFile(dir / "VORN.CFG").size());
}

// Several sysops' tools changing the one file at once: each change is made on the
// record as the one before left it, so none is lost.
TEST(Vorncfg, SetsAtTheSameTimeEachKeepTheOthersChanges) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};
  e2e::WriteStandardBank(dir.Path());
  const std::vector<std::pair<std::string, int>> changes = {
      {"MinSecurity", 21},      {"InactivityMinutes", 22},   {"MaxTimeDeposit", 23},
      {"MaxTimeWithdraw", 24},  {"MaxTimeTransfer", 25},     {"MinMinutesToEnter", 26},
      {"MaxKBytesPurchase", 27}, {"MinutesPerKByte", 28},    {"MaxKBytesDeposit", 29},
      {"MaxKBytesWithdraw", 30}, {"MaxKBytesTransfer", 31},  {"MaxTimeBalance", 32}};
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> sets;
    std::vector<int> codes(changes.size(), -1);
    for (std::size_t i = 0; i < changes.size(); ++i) {
      sets.emplace_back([&, i] {
        const std::string value = std::to_string(changes[i].second + 100 * round);
        codes[i] = Cfg(dir, {"set", changes[i].first + "=" + value}).ExitCode;
      });
    }
    for (std::thread& t : sets) t.join();
    const std::string shown = Cfg(dir, {"show"}).Out;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      EXPECT_EQ(0, codes[i]) << changes[i].first;
      EXPECT_TRUE(support::Contains(
          shown, changes[i].first + " = " + std::to_string(changes[i].second + 100 * round) + "\n"))
          << "round " << round << ": " << changes[i].first << " lost\n" << shown;
    }
  }
}

}  // namespace
