// The Debian package that tools/package.sh builds (the suite's fixture builds it
// before these tests run): its control fields and dependencies, its files where
// Debian keeps them, lintian's verdict, and the programs run from the package
// unpacked with dpkg-deb -x into a scratch folder: a sysop's first set-up and check of
// a bank, callers' visits that show the sample screens, and a telnet caller through
// the packaged vornlaunch.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_helpers.h"

namespace {

using e2e::ShellOutput;
using support::Contains;

const char* const kPrograms[] = {"vorn", "vornupg", "vornmon", "vornlaunch", "vorncfg", "vorncheck"};
const char* const kScreens[] = {"VORN.HLP", "VORNBUM.TXT", "VORNMIN.TXT", "VORNUSE.TXT"};

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string Source(const std::string& name) { return std::string(VORN_SOURCE_DIR) + "/" + name; }

// The lines of a text without their ends (CR LF or LF).
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Reads fd into *text until pattern matches it (in *m); false when the stream ends
// first or 30 seconds pass.
bool AwaitMatch(int fd, std::string* text, const std::regex& pattern, std::smatch* m) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!std::regex_search(*text, *m, pattern)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) return false;
    if (n > 0) text->append(buf, static_cast<std::size_t>(n));
  }
  return true;
}

// Reads fd into *text until the stream ends, for at most 30 seconds.
void ReadToEnd(int fd, std::string* text) {
  std::smatch none;
  AwaitMatch(fd, text, std::regex("(?!)"), &none);
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arch_ = Trimmed(ShellOutput("dpkg --print-architecture"));
    deb_ = std::string(VORN_BINARY_DIR) + "/package/vornex_" + VORN_PACKAGE_VERSION + "_" + arch_ +
           ".deb";
    ASSERT_TRUE(support::Exists(deb_)) << deb_ << " (tools/package.sh makes it)";
    int status = -1;
    const std::string log = ShellOutput("dpkg-deb -x '" + deb_ + "' '" + root_.Path() + "'", &status);
    ASSERT_EQ(0, status) << log;
  }

  std::string Field(const std::string& name) const {
    return Trimmed(ShellOutput("dpkg-deb -f '" + deb_ + "' " + name));
  }
  std::string Bin(const std::string& program) const { return root_ / "usr/bin/" + program; }
  // A program of the unpacked tree, run as the tests run the built ones.
  e2e::RunOptions From(const std::string& program, std::string keys = "") const {
    e2e::RunOptions o = e2e::Keys(std::move(keys));
    o.Binary = Bin(program);
    return o;
  }
  e2e::RunResult Run(const std::string& program, const std::string& dir,
                     const std::vector<std::string>& args) const {
    return e2e::RunTool(program, dir, args, From(program));
  }

  // A bank as README's set-up makes one, with the unpacked programs and screens: the
  // configuration from `vorncfg init`, deposits after 30 minutes of use, the screens
  // copied in, and the sample bank's drop files of the sysop calling at the console
  // (security 255, 15 minutes on the BBS so far).
  void MakeBank(const support::ScratchDir& bank) const {
    e2e::RunResult init = Run("vorncfg", bank.Path(), {"init"});
    ASSERT_EQ(0, init.ExitCode) << init.Err;
    support::WriteFile(bank / "vorn.txt", init.Out);
    e2e::RunResult write = Run("vorncfg", bank.Path(), {"write", "vorn.txt"});
    ASSERT_EQ(0, write.ExitCode) << write.Out << write.Err;
    e2e::RunResult set = Run("vorncfg", bank.Path(), {"set", "MinMinutesBeforeDeposit=30"});
    ASSERT_EQ(0, set.ExitCode) << set.Out << set.Err;
    for (const char* screen : kScreens) {
      support::WriteFile(bank / screen, support::ReadFile(root_ / "usr/share/vornex/" + screen));
    }
    for (const char* drop : {"DORINFO1.DEF", "EXITINFO.BBS"}) {
      support::WriteFile(bank / drop, support::ReadFile(Source("sample/") + drop));
    }
  }

  // Every line of the unpacked screen stands in the output, each with its line end.
  void ExpectScreenShown(const std::string& screen, const std::string& out) const {
    const std::vector<std::string> lines = Lines(support::ReadFile(root_ / "usr/share/vornex/" + screen));
    ASSERT_FALSE(lines.empty()) << screen;
    for (const std::string& line : lines) EXPECT_TRUE(Contains(out, line + "\r\n")) << screen << ": " << line;
  }

  support::ScratchDir root_{support::ScratchDir::Enter::kNo};
  std::string arch_;
  std::string deb_;
};

TEST_F(PackageTest, ControlFieldsNameThePackageAndWhatItNeeds) {
  EXPECT_EQ("vornex", Field("Package"));
  EXPECT_EQ(VORN_PACKAGE_VERSION, Field("Version"));
  EXPECT_EQ(arch_, Field("Architecture"));
  EXPECT_EQ("comm", Field("Section"));
  EXPECT_EQ("optional", Field("Priority"));
  EXPECT_TRUE(std::regex_match(Field("Maintainer"), std::regex("[^<>]+ <[^<>@ ]+@[^<>@ ]+>"))) << Field("Maintainer");
  const std::vector<std::string> description = Lines(Field("Description"));
  ASSERT_GT(description.size(), 3u);
  EXPECT_EQ("bank door for bulletin-board systems", description[0]);
  for (std::size_t i = 1; i < description.size(); ++i) {
    EXPECT_EQ(' ', description[i].at(0)) << description[i];
    EXPECT_LE(description[i].size(), 80u) << description[i];
  }

  // Depends names, with a lowest version, the package of every shared library that a
  // program loads, and nothing else: the C++ runtime is linked into the programs.
  std::set<std::string> needed;
  for (const char* program : kPrograms) {
    const std::string ldd = ShellOutput("ldd '" + Bin(program) + "'");
    std::smatch m;
    for (std::string::const_iterator at = ldd.begin();
         std::regex_search(at, ldd.end(), m, std::regex("=> (/\\S+) \\(")); at = m[0].second) {
      // The library's own path first, then where its links lead (a merged /usr).
      const std::string path = m[1].str();
      const std::string owner =
          ShellOutput("dpkg -S '" + path + "' 2>/dev/null || dpkg -S \"$(readlink -f '" + path + "')\"");
      needed.insert(owner.substr(0, owner.find_first_of(":,")));
    }
  }
  EXPECT_TRUE(needed.count("libc6"));
  EXPECT_FALSE(needed.count("libstdc++6"));
  std::set<std::string> depends;
  const std::string field = Field("Depends");
  std::string::size_type at = 0;
  while (at <= field.size()) {
    std::string::size_type end = field.find(", ", at);
    if (end == std::string::npos) end = field.size();
    const std::string entry = field.substr(at, end - at);
    std::smatch m;
    EXPECT_TRUE(std::regex_match(entry, m, std::regex("([a-z0-9][a-z0-9+.-]+) \\(>= [^)]+\\)")))
        << entry << ": not a package with its lowest version, in " << field;
    depends.insert(m.empty() ? entry : m[1].str());
    at = end + 2;
  }
  EXPECT_EQ(needed, depends) << field;
}

TEST_F(PackageTest, FilesStandWhereDebianKeepsThem) {
  // Every entry belongs to root and lies in /usr, none in /usr/local.
  const std::vector<std::string> listing = Lines(ShellOutput("dpkg-deb -c '" + deb_ + "'"));
  ASSERT_FALSE(listing.empty());
  for (const std::string& entry : listing) {
    EXPECT_TRUE(Contains(entry, " root/root ")) << entry;
    EXPECT_TRUE(Contains(entry, " ./usr/")) << entry;
    EXPECT_FALSE(Contains(entry, "/usr/local")) << entry;
  }

  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    struct stat st;
    ASSERT_EQ(0, stat(Bin(program).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0755u, st.st_mode & 07777);
    EXPECT_TRUE(Contains(ShellOutput("file -b '" + Bin(program) + "'"), ", stripped"));

    // The page compressed as Debian wants it: gzip -9n, so the best compression and
    // neither a file name nor a time in the header; it holds the page of man/.
    const std::string gz = root_ / "usr/share/man/man1/" + program + ".1.gz";
    const std::string bytes = support::ReadFile(gz);
    ASSERT_GT(bytes.size(), 10u);
    EXPECT_EQ("\x1f\x8b\x08", bytes.substr(0, 3));
    EXPECT_EQ(0, bytes[3] & 0x08) << "a file name in the header";
    EXPECT_EQ(std::string(4, '\0'), bytes.substr(4, 4)) << "a time in the header";
    EXPECT_EQ(2, bytes[8]) << "not compressed with -9";
    int status = -1;
    EXPECT_EQ(support::ReadFile(Source("man/") + program + ".1"), ShellOutput("gzip -dc '" + gz + "'", &status));
    EXPECT_EQ(0, status);
    EXPECT_FALSE(support::Exists(root_ / "usr/share/man/man1/" + program + ".1"));
  }

  for (const char* screen : kScreens) {
    EXPECT_EQ(support::ReadFile(Source("sample/") + screen), support::ReadFile(root_ / "usr/share/vornex/" + screen))
        << screen;
  }
  const std::string doc = root_ / "usr/share/doc/vornex/";
  EXPECT_TRUE(Contains(support::ReadFile(doc + "copyright"), "Copyright "));
  EXPECT_EQ(support::ReadFile(Source("README.md")), support::ReadFile(doc + "README.md"));
  int status = -1;
  const std::string changelog = ShellOutput("gzip -dc '" + doc + "changelog.gz'", &status);
  EXPECT_EQ(0, status);
  EXPECT_EQ(0u, changelog.find(std::string("vornex (") + VORN_PACKAGE_VERSION + ") ")) << changelog;
  EXPECT_TRUE(support::Exists(root_ / "usr/share/lintian/overrides/vornex"));
}

// lintian's errors, less the two that the stand-in maintainer address gives until the
// project names a real one (a distributor sets VORN_PACKAGE_MAINTAINER).
TEST_F(PackageTest, LintianReportsNoErrors) {
  ASSERT_EQ("/usr/bin/lintian", Trimmed(ShellOutput("command -v lintian"))) << "tools/test.sh installs lintian";
  std::string suppress;
  if (Contains(Field("Maintainer"), "@localhost>")) {
    suppress = " --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog";
  }
  int status = -1;
  const std::string report = ShellOutput("lintian --fail-on error" + suppress + " '" + deb_ + "'", &status);
  EXPECT_EQ(0, status) << report;
  EXPECT_FALSE(std::regex_search(report, std::regex("(^|\n)E: "))) << report;
}

// README's set-up with the packaged programs: the check of the empty directory says
// what is missing, the configuration is written from `vorncfg init`, the screens are
// copied in; a visit shows the help and, with too little use of the BBS yet, the
// minimum-use screen; then the bank checks clean, the converter leaves the converted
// files alone, and the monitor says that no door runs.
TEST_F(PackageTest, SysopSetsUpABankAndTheDoorShowsItsScreens) {
  support::ScratchDir bank{support::ScratchDir::Enter::kNo};
  e2e::RunResult check = Run("vorncheck", "/", {bank.Path()});
  EXPECT_EQ(1, check.ExitCode);
  EXPECT_TRUE(Contains(check.Out, "no configuration file")) << check.Out;

  ASSERT_NO_FATAL_FAILURE(MakeBank(bank));
  e2e::RunResult show = Run("vorncfg", bank.Path(), {"show"});
  EXPECT_EQ(0, show.ExitCode);
  EXPECT_TRUE(Contains(show.Out, "MinMinutesBeforeDeposit = 30\n")) << show.Out;

  e2e::RunResult visit = e2e::Converse(bank.Path(), {},
                                       {{"Transaction: ", "H"},
                                        {"Press any key to continue", " "},
                                        {"Transaction: ", "D"},
                                        {"Choice: ", "T"},
                                        {"Press any key to continue", " "},
                                        {"Transaction: ", "Q"}},
                                       From("vorn"));
  EXPECT_EQ(0, visit.ExitCode) << visit.Out;
  ExpectScreenShown("VORN.HLP", visit.Out);
  ExpectScreenShown("VORNUSE.TXT", visit.Out);
  EXPECT_FALSE(Contains(visit.Out, "File Not Found")) << visit.Out;
  EXPECT_FALSE(Contains(visit.Out, "You must use the BBS for at least")) << visit.Out;
  ASSERT_EQ(1u, support::ReadAccounts(bank / "VORN.DAT").size());

  check = Run("vorncheck", "/", {bank.Path()});
  EXPECT_EQ(0, check.ExitCode) << check.Out;
  const std::string accounts = support::ReadFile(bank / "VORN.DAT");
  e2e::RunResult upgrade = Run("vornupg", bank.Path(), {});
  EXPECT_EQ(0, upgrade.ExitCode) << upgrade.Out;
  EXPECT_EQ(accounts, support::ReadFile(bank / "VORN.DAT"));
  e2e::RunResult monitor = Run("vornmon", "/", {bank.Path()});
  EXPECT_EQ(1, monitor.ExitCode);
  EXPECT_TRUE(Contains(monitor.Err, "no door is running")) << monitor.Err;
}

// The refusal screens in place of the door's own sentences: a caller below the
// lowest security level, and a caller named in VORN.BUM.
TEST_F(PackageTest, RefusedCallersSeeTheRefusalScreens) {
  struct Case {
    const char* Screen;
    const char* Instead;  // the door's own sentence, which the screen replaces
    bool Banned;
  };
  const Case cases[] = {
      {"VORNMIN.TXT", "Your security level does not allow you to access the Vornex", false},
      {"VORNBUM.TXT", "Sorry but you're not allowed to use the Vornex", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Screen);
    support::ScratchDir bank{support::ScratchDir::Enter::kNo};
    ASSERT_NO_FATAL_FAILURE(MakeBank(bank));
    if (c.Banned) {
      support::WriteFile(bank / "VORN.BUM", "Sam Sysop\r\n");
    } else {
      std::vector<std::string> dorinfo = support::ReadLines(bank / "DORINFO1.DEF");
      dorinfo.at(10) = "5";  // below the default MinSecurity of 10
      std::string text;
      for (const std::string& line : dorinfo) text += line + "\r\n";
      support::WriteFile(bank / "DORINFO1.DEF", text);
    }
    e2e::RunResult r = e2e::Converse(bank.Path(), {}, {{"Press any key to continue", " "}}, From("vorn"));
    EXPECT_EQ(7, r.ExitCode) << r.Out;
    ExpectScreenShown(c.Screen, r.Out);
    EXPECT_FALSE(Contains(r.Out, c.Instead)) << r.Out;
    EXPECT_FALSE(support::Exists(bank / "VORN.DAT"));
  }
}

// The packaged vornlaunch starts the packaged door beside it for a telnet caller, here
// a plain socket that answers no option and quits at the menu.
TEST_F(PackageTest, VornlaunchStartsThePackagedDoorForATelnetCaller) {
  support::ScratchDir bank{support::ScratchDir::Enter::kNo};
  ASSERT_NO_FATAL_FAILURE(MakeBank(bank));
  e2e::RunOptions options = From("vornlaunch");
  options.HoldInput = true;
  e2e::Running launcher = e2e::StartTool(
      "vornlaunch", bank.Path(), {"--once", "--port", "0", "--name", "Jane Doe", "--minutes", "60"}, options);
  ASSERT_GT(launcher.Pid, 0);

  std::string said;
  std::smatch m;
  const bool listening = AwaitMatch(launcher.OutFd, &said, std::regex("port (\\d+)"), &m);
  if (!listening) e2e::Wait(launcher, 5);
  ASSERT_TRUE(listening) << said;
  const int port = std::stoi(m[1]);

  const int caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, connect(caller, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  std::string screen;
  const bool atMenu = AwaitMatch(caller, &screen, std::regex("Transaction: "), &m);
  EXPECT_TRUE(atMenu) << screen;
  if (atMenu) {
    EXPECT_TRUE(e2e::WriteToChild(caller, "Q"));
  }
  ReadToEnd(caller, &screen);  // the door's last bytes, to its hang-up
  close(caller);
  EXPECT_TRUE(Contains(screen, "Account Statement For: ")) << screen;
  EXPECT_TRUE(Contains(screen, "Jane Doe")) << screen;

  e2e::RunResult end = e2e::Wait(launcher, 30);
  EXPECT_EQ(0, end.ExitCode) << said << end.Out << end.Err;
  EXPECT_TRUE(Contains(said + end.Out, "the door ended with exit code 0")) << said << end.Out << end.Err;
  const std::vector<AccountRecord> accounts = support::ReadAccounts(bank / "VORN.DAT");
  ASSERT_EQ(1u, accounts.size());
  EXPECT_EQ("Jane Doe", accounts[0].AccountName.str());
}

}  // namespace
