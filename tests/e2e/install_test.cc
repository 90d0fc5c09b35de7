// The install step and the manual pages: `cmake --install` puts the six programs and
// a page for each where a sysop expects them, every page renders without a warning,
// and the configuration tool's page names every field of the record.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "bank/records.h"
#include "tests/e2e/e2e_helpers.h"

namespace {

const char* const kPrograms[] = {"vorn", "vornupg", "vornmon", "vornlaunch", "vorncfg", "vorncheck"};

std::string Page(const std::string& program) {
  return std::string(VORN_SOURCE_DIR) + "/man/" + program + ".1";
}

// Runs a shell command; its standard output and error together.
std::string Output(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (p == nullptr) return "(popen failed)";
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int rc = pclose(p);
  if (status != nullptr) *status = rc;
  return out;
}

TEST(ManPages, RenderWithoutWarnings) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    const std::string page = Page(program);
    ASSERT_TRUE(support::Exists(page));
    EXPECT_EQ("", Output("groff -man -ww -z '" + page + "'"));
    int status = -1;
    // The page itself goes to /dev/null: what is left are the warnings.
    EXPECT_EQ("", Output("MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man --warnings -l '" + page + "' >/dev/null", &status));
    EXPECT_EQ(0, status);
    const std::string shown = Output("MANWIDTH=80 MAN_DISABLE_SECCOMP=1 man -l '" + page + "'");
    EXPECT_TRUE(support::Contains(shown, "NAME\n       " + std::string(program) + " - ")) << shown;
  }
  const std::string cfg = support::ReadFile(Page("vorncfg"));
  for (const ConfigField& f : ConfigFields()) EXPECT_TRUE(support::Contains(cfg, f.Name)) << f.Name;
}

TEST(Install, ProgramsAndPagesGoUnderThePrefix) {
  support::ScratchDir prefix{support::ScratchDir::Enter::kNo};
  int status = -1;
  const std::string log = Output(std::string("'") + VORN_CMAKE_COMMAND + "' --install '" + VORN_BINARY_DIR +
                                     "' --prefix '" + prefix.Path() + "'",
                                 &status);
  ASSERT_EQ(0, status) << log;
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    struct stat st;
    ASSERT_EQ(0, stat((prefix / "bin/" + program).c_str(), &st));
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_EQ(support::ReadFile(Page(program)), support::ReadFile(prefix / "share/man/man1/" + program + ".1"));
  }
  // The installed tool works from there: the first step of a set-up.
  EXPECT_TRUE(support::Contains(Output("'" + prefix / "bin/vorncfg" + "' init"), "\nMinSecurity = 10\n"));
}

}  // namespace
