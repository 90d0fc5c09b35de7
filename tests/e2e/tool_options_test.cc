// The sysop's programs answer as a sysop's first tries expect: --help prints the
// usage on standard output (exit code 0), --version the release (0), an unknown
// option the usage on standard error (2). Each usage's synopsis and its manual page's
// SYNOPSIS name the same options (and vorncfg's the same commands), each page names
// the release the programs report, and the command lines in README use no option a
// program lacks. The door's usage, its page and README's table of its command line
// name the same switches.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_helpers.h"

namespace {

const char* const kTools[] = {"vornupg", "vorncfg", "vorncheck", "vornmon", "vornlaunch"};

e2e::RunResult Tool(const std::string& program, const std::vector<std::string>& args) {
  support::ScratchDir dir{support::ScratchDir::Enter::kNo};  // an empty bank: nothing to change
  e2e::RunOptions o;
  o.Fast = false;
  return e2e::RunTool(program, dir.Path(), args, o);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The options (--name) and, for a program of commands, the command words (the word
// right after the program's name) in the lines of a synopsis.
struct Synopsis {
  std::set<std::string> options, commands, switches;
};

// The door's switches (/NOLIST, /Nnn) are read from a page's lines with its font
// changes (\fI, \fP) taken out, so that .RB [ /N\fInn\fP ] reads /Nnn.
Synopsis Parse(const std::string& program, const std::vector<std::string>& lines) {
  Synopsis s;
  const std::regex option("--[a-z][a-z-]*");
  const std::regex command("(^|[ .])" + program + " ([a-z]+)( |$)");
  const std::regex font("\\\\f[A-Z]");
  const std::regex doorSwitch("/[A-Za-z0-9]+");
  for (const std::string& line : lines) {
    for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) {
      s.options.insert(it->str());
    }
    const std::string plain = std::regex_replace(line, font, "");
    for (std::sregex_iterator it(plain.begin(), plain.end(), doorSwitch), end; it != end; ++it) {
      s.switches.insert(it->str());
    }
    std::smatch m;
    if (std::regex_search(line, m, command)) s.commands.insert(m[2]);
  }
  return s;
}

// The synopsis of a usage text: its first line and the indented lines after it.
Synopsis UsageSynopsis(const std::string& program, const std::string& usage) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(usage)) {
    if (!lines.empty() && (line.empty() || line[0] != ' ')) break;
    lines.push_back(line);
  }
  return Parse(program, lines);
}

// The SYNOPSIS section of a manual page, its escaped minus signs read as minus signs.
Synopsis PageSynopsis(const std::string& program, const std::string& page) {
  std::vector<std::string> lines;
  bool in = false;
  for (std::string line : Lines(page)) {
    if (line.rfind(".SH", 0) == 0) {
      in = line == ".SH SYNOPSIS";
      continue;
    }
    if (!in) continue;
    for (std::size_t at; (at = line.find("\\-")) != std::string::npos;) line.replace(at, 2, "-");
    lines.push_back(line);
  }
  return Parse(program, lines);
}

std::string Page(const std::string& program) {
  return support::ReadFile(std::string(VORN_SOURCE_DIR) + "/man/" + program + ".1");
}

TEST(ToolOptions, HelpVersionAndABadOption) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    const std::string usage = std::string("usage: ") + tool;
    for (const char* help : {"--help", "-h"}) {
      const e2e::RunResult r = Tool(tool, {help});
      EXPECT_EQ(0, r.ExitCode) << help;
      EXPECT_EQ(0u, r.Out.rfind(usage, 0)) << help << ": " << r.Out;
      EXPECT_EQ("", r.Err) << help;
    }
    const e2e::RunResult version = Tool(tool, {"--version"});
    EXPECT_EQ(0, version.ExitCode);
    EXPECT_EQ(std::string(tool) + " (Vornex) " VORN_VERSION "\n", version.Out);
    EXPECT_EQ("", version.Err);

    const e2e::RunResult bad = Tool(tool, {"--no-such-option"});
    EXPECT_EQ(2, bad.ExitCode);
    EXPECT_EQ("", bad.Out);
    EXPECT_TRUE(support::Contains(bad.Err, usage)) << bad.Err;
    EXPECT_EQ(0u, bad.Err.rfind(std::string(tool) + ": ", 0)) << "the problem comes first: " << bad.Err;
  }
}

TEST(ToolOptions, ManualPagesNameTheOptionsOfTheUsageAndTheRelease) {
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    const e2e::RunResult help = Tool(tool, {"--help"});
    const Synopsis usage = UsageSynopsis(tool, help.Out);
    const Synopsis page = PageSynopsis(tool, Page(tool));
    EXPECT_TRUE(usage.options.count("--help") && usage.options.count("--version")) << help.Out;
    EXPECT_EQ(usage.options, page.options);
    EXPECT_EQ(usage.commands, page.commands);
    EXPECT_TRUE(support::Contains(Page(tool), "\"Vornex " VORN_VERSION "\"")) << "the page's .TH line";
  }
  EXPECT_EQ((std::set<std::string>{"show", "write", "set", "init"}),
            UsageSynopsis("vorncfg", Tool("vorncfg", {"--help"}).Out).commands);
}

TEST(ToolOptions, TheDoorsUsagePageAndReadmeNameTheSameSwitches) {
  const e2e::RunResult help = Tool("vorn", {"--help"});
  EXPECT_EQ(0, help.ExitCode);
  EXPECT_EQ("", help.Err);
  const Synopsis usage = UsageSynopsis("vorn", help.Out);
  const Synopsis page = PageSynopsis("vorn", Page("vorn"));
  EXPECT_TRUE(usage.options.count("--help") && usage.options.count("--version")) << help.Out;
  EXPECT_TRUE(usage.switches.count("/NOLIST") && usage.switches.count("/Nnn")) << help.Out;
  EXPECT_EQ(usage.options, page.options);
  EXPECT_EQ(usage.switches, page.switches);
  EXPECT_TRUE(support::Contains(Page("vorn"), "\"Vornex " VORN_VERSION "\""));

  const e2e::RunResult version = Tool("vorn", {"--version"});
  EXPECT_EQ(0, version.ExitCode);
  EXPECT_EQ("vorn (Vornex) " VORN_VERSION "\n", version.Out);

  // README's table of the command line: a row that begins with each switch.
  const std::string readme = support::ReadFile(std::string(VORN_SOURCE_DIR) + "/README.md");
  for (const std::string& sw : usage.switches) {
    EXPECT_TRUE(support::Contains(readme, "\n| `" + sw + "`")) << sw;
  }
}

TEST(ToolOptions, ReadmeUsesNoOptionAProgramLacks) {
  const std::string readme = support::ReadFile(std::string(VORN_SOURCE_DIR) + "/README.md");
  for (const char* tool : kTools) {
    SCOPED_TRACE(tool);
    const Synopsis usage = UsageSynopsis(tool, Tool(tool, {"--help"}).Out);
    // A command line: the program first on the line, or after "&&".
    const std::regex command(std::string("^ *(.*&& )?") + tool + "( |$)");
    int commandLines = 0;
    for (std::string line : Lines(readme)) {
      if (!std::regex_search(line, command)) continue;
      line = line.substr(0, line.find(" #"));  // the comment beside a command
      ++commandLines;
      for (const std::string& o : Parse(tool, {line}).options) {
        EXPECT_TRUE(usage.options.count(o)) << o << " in README: " << line;
      }
    }
    EXPECT_GT(commandLines, 0) << "README shows no command line of " << tool;
  }
}

}  // namespace
