// The install step, the manual pages and the sample text screens: `cmake --install`
// puts the six programs, a page for each, the four screens and the package's documents
// where a sysop expects them; every page renders without a warning, and the
// configuration tool's page names every field of the record; every screen shows on a
// caller's screen without a "Continue?" prompt and with bytes a BBS terminal shows.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

using e2e::ShellOutput;

const char* const kPrograms[] = {"vorn", "vornupg", "vornmon", "vornlaunch", "vorncfg", "vorncheck"};
const char* const kScreens[] = {"VORN.HLP", "VORNBUM.TXT", "VORNMIN.TXT", "VORNUSE.TXT"};

std::string Page(const std::string& program) {
  return std::string(VORN_SOURCE_DIR) + "/man/" + program + ".1";
}

std::string Sample(const std::string& name) { return std::string(VORN_SOURCE_DIR) + "/sample/" + name; }

TEST(ManPages, RenderWithoutWarnings) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string page = Page(program);
    ASSERT_TRUE(support::Exists(page));
    EXPECT_EQ("", ShellOutput("groff -man -ww -z '" + page + "'"));
    int status = -1;
    // The page itself goes to /dev/null: what is left are the warnings.
    EXPECT_EQ("", ShellOutput("MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l '" + page + "' >/dev/null",
                              &status));
    EXPECT_EQ(0, status);
    const std::string shown = ShellOutput("MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man -l '" + page + "'");
    EXPECT_TRUE(support::Contains(shown, "NAME\n       " + std::string(program) + " - ")) << shown;
  }
  const std::string cfg = support::ReadFile(Page("vorncfg"));
  for (const ConfigField& f : ConfigFields()) EXPECT_TRUE(support::Contains(cfg, f.Name)) << f.Name;
}

// The screens are sent to the caller as they stand, to callers with ANSI and without:
// lines in CR LF, each within the 80 columns of a BBS terminal (79, so that none
// wraps), printable code page 437 and no control byte (no colour sequence either,
// which a caller without ANSI would see as text); the door pages after 23 lines, so a
// screen of fewer shows whole. VORNUSE.TXT stands in the five rows below the account
// statement, after a line end and before the key prompt: three lines fill them.
TEST(SampleScreens, FitTheCallersScreen) {
  for (const char* name : kScreens) {
    SCOPED_TRACE(name);
    const std::string text = support::ReadFile(Sample(name));
    ASSERT_FALSE(text.empty());
    ASSERT_EQ("\r\n", text.substr(text.size() - 2));
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      ASSERT_NE(std::string::npos, end) << "a line without CR LF at byte " << at;
      lines.push_back(text.substr(at, end - at));
      at = end + 2;
    }
    EXPECT_LT(lines.size(), 24u);
    for (const std::string& line : lines) {
      EXPECT_LE(line.size(), 79u) << line;
      for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte >= 0x20 && byte != 0x7F) << "byte " << int{byte} << " in: " << line;
      }
    }
    if (std::string(name) == "VORNUSE.TXT") {
      EXPECT_LE(lines.size(), 3u);
    }
  }
}

TEST(Install, ProgramsPagesAndScreensGoUnderThePrefix) {
  support::ScratchDir prefix{support::ScratchDir::Enter::kNo};
  int status = -1;
  const std::string log = ShellOutput(std::string("'") + VORN_CMAKE_COMMAND + "' --install '" +
                                          VORN_BINARY_DIR + "' --prefix '" + prefix.Path() + "'",
                                      &status);
  ASSERT_EQ(0, status) << log;
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    struct stat st;
    ASSERT_EQ(0, stat((prefix / "bin/" + program).c_str(), &st));
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(support::ReadFile(Page(program)), support::ReadFile(prefix / "share/man/man1/" + program + ".1"));
  }
  for (const char* name : kScreens) {
    EXPECT_EQ(support::ReadFile(Sample(name)), support::ReadFile(prefix / "share/vornex/" + name)) << name;
  }
  EXPECT_TRUE(support::Contains(support::ReadFile(prefix / "share/doc/vornex/copyright"), "Copyright "));
  EXPECT_TRUE(support::Contains(support::ReadFile(prefix / "share/doc/vornex/changelog"),
                                std::string("vornex (") + VORN_PACKAGE_VERSION + ")"));
  // The installed tool works from there: the first step of a set-up.
  EXPECT_TRUE(support::Contains(ShellOutput("'" + prefix / "bin/vorncfg" + "' init"), "\nMinSecurity = 10\n"));
}

}  // namespace
