// vorncfg: the sysop's configuration tool. It shows, writes and changes the
// configuration record VORN.CFG (or VORNnn.CFG of a node) that the door reads.
//
//   vorncfg show [--node nn] [FILE]          the record as `Name = value` lines
//   vorncfg write [--node nn] TEXT [FILE]    the record built from such a text
//   vorncfg set [--node nn | --file FILE] Name=value ...
//   vorncfg init                             a commented text with every default
//   vorncfg --help | --version
//
// FILE is VORN.CFG in the current directory unless named. TEXT "-" is the standard
// input. Exit codes: 0 done; 1 a file could not be read or written (or is missing for
// show and set); 2 a file that is no configuration record (shorter than a record, or
// a text), a bad text, value or command line. Nothing is written unless everything
// asked for is sound; the file is then replaced in one step, and the bytes of an
// existing record that carry no setting are kept.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "bank/records.h"
#include "base/version.h"
#include "tools/vorncfg/config_file.h"
#include "tools/vorncfg/config_text.h"

namespace {

constexpr int kDone = 0;
constexpr int kFileProblem = 1;
constexpr int kBadInput = 2;

void Usage(std::ostream& out) {
  out << "usage: vorncfg show [--node nn] [FILE]\n"
         "       vorncfg write [--node nn] TEXT [FILE]\n"
         "       vorncfg set [--node nn | --file FILE] Name=value ...\n"
         "       vorncfg init\n"
         "       vorncfg --help | --version\n"
         "FILE is VORN.CFG in the current directory, or VORNnn.CFG with --node nn (nn one\n"
         "or two digits); TEXT - reads the standard input. See vorncfg(1).\n";
}

int BadCommandLine(const std::string& message) {
  std::cerr << "vorncfg: " << message << "\n";
  Usage(std::cerr);
  return kBadInput;
}

struct Command {
  std::string node;
  std::string file;
  bool fileGiven = false;
  std::vector<std::string> args;  // the positional arguments
};

// Options and positional arguments after the command word. False with *error.
bool ParseArguments(int argc, char** argv, bool fileOption, Command* cmd, std::string* error) {
  bool options = true;
  bool nodeGiven = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (options && a == "--") {
      options = false;
    } else if (options && (a == "--node" || a.rfind("--node=", 0) == 0)) {
      if (a == "--node") {
        if (i + 1 >= argc) {
          *error = "--node needs a node";
          return false;
        }
        cmd->node = argv[++i];
      } else {
        cmd->node = a.substr(7);
      }
      nodeGiven = true;
    } else if (options && fileOption && (a == "--file" || a.rfind("--file=", 0) == 0)) {
      if (a == "--file") {
        if (i + 1 >= argc) {
          *error = "--file needs a file name";
          return false;
        }
        cmd->file = argv[++i];
      } else {
        cmd->file = a.substr(7);
      }
      cmd->fileGiven = true;
    } else if (options && a.size() > 1 && a[0] == '-' && a != "-") {
      *error = "unknown option " + a;
      return false;
    } else {
      cmd->args.push_back(a);
    }
  }
  if (nodeGiven) {
    std::string name;
    if (!vorncfg::NodeFileName(cmd->node, &name, error)) return false;
    if (cmd->fileGiven) {
      *error = "name a node or a file, not both";
      return false;
    }
    cmd->file = name;
    cmd->fileGiven = true;
  }
  return true;
}

// The configuration file of a command: the named one, or VORN.CFG.
std::string FileOf(const Command& cmd, std::size_t positional) {
  if (cmd.args.size() > positional) return cmd.args[positional];
  return cmd.fileGiven ? cmd.file : std::string("VORN.CFG");
}

// Warns about directories that are not there: the BBS may make them later, so the
// record is written all the same, and the warning says what a door started before
// then does.
void WarnAboutDirectories(const BankConfigRecord& cfg, const std::vector<vorncfg::GivenField>& given,
                          const std::string& file, const std::string& where) {
  const std::string bankDir = vorncfg::DirectoryOf(file);
  for (const vorncfg::GivenField& g : given) {
    if (g.Field->Kind != ConfigValueKind::kDirectory) continue;
    const std::string dir = (cfg.*g.Field->TextMember).str();
    std::string why;
    if (vorncfg::DirectoryExists(dir, bankDir, &why)) continue;
    std::cerr << "vorncfg: warning: " << where;
    if (g.Line > 0) std::cerr << ", line " << g.Line;
    std::cerr << ": " << g.Field->Name << " " << dir << ": " << why;
    if (g.Field->TextMember == &BankConfigRecord::DropFileDirectory) {
      std::cerr << "; unless the BBS makes it before a door starts, the door ends with exit "
                   "code 6, \"the drop-file directory cannot be used\"";
    } else if (g.Field->TextMember == &BankConfigRecord::ExtFileDirectory) {
      std::cerr << "; until it is there, the doors find no automatic deposits";
    }
    std::cerr << "\n";
  }
}

// Notes values of a record that the door would not show sensibly (a file patched by
// hand): a colour out of its range, a text whose length byte is above its room.
void WarnAboutRecord(const std::string& bytes, const std::string& file) {
  const auto* rec = reinterpret_cast<const uint8_t*>(bytes.data());
  const BankConfigRecord cfg = DecodeConfig(rec);
  for (const ConfigField& f : ConfigFields()) {
    if (f.Type == ConfigFieldType::kText) {
      if (rec[f.Offset] > f.Max) {
        std::cerr << "vorncfg: warning: " << file << ": " << f.Name << " has a length of "
                  << static_cast<int>(rec[f.Offset]) << " characters, above its " << f.Max
                  << "; it is shown cut\n";
      }
    } else if (f.Kind == ConfigValueKind::kForeground || f.Kind == ConfigValueKind::kBackground) {
      const int32_t v = ConfigNumber(cfg, f);
      if (v > f.Max) {
        std::cerr << "vorncfg: warning: " << file << ": " << f.Name << " " << v
                  << " is not a colour (0 to " << f.Max << ")\n";
      }
    }
  }
}

// Reads an existing record for show and set; prints the reason and gives the exit
// code when there is none to read: kFileProblem for a file that is missing or cannot
// be read, kBadInput for one that is no configuration record. kDone when it is read.
int ReadExisting(const std::string& file, std::string* bytes) {
  std::string error;
  switch (vorncfg::ReadConfigFile(file, bytes, &error)) {
    case vorncfg::ReadResult::kOk:
      return kDone;
    case vorncfg::ReadResult::kMissing:
      std::cerr << "vorncfg: " << file << " not found (vorncfg write makes one)\n";
      return kFileProblem;
    case vorncfg::ReadResult::kShort:
    case vorncfg::ReadResult::kText:
      std::cerr << "vorncfg: " << error << "\n";
      return kBadInput;
    case vorncfg::ReadResult::kFailed:
      std::cerr << "vorncfg: " << error << "\n";
      return kFileProblem;
  }
  return kFileProblem;
}

int Show(int argc, char** argv) {
  Command cmd;
  std::string error;
  if (!ParseArguments(argc, argv, false, &cmd, &error)) return BadCommandLine(error);
  if (cmd.args.size() > 1 || (cmd.fileGiven && !cmd.args.empty())) {
    return BadCommandLine("show takes one file");
  }
  const std::string file = FileOf(cmd, 0);
  std::string bytes;
  if (const int code = ReadExisting(file, &bytes); code != kDone) return code;
  WarnAboutRecord(bytes, file);
  std::cout << vorncfg::FormatConfig(DecodeConfig(reinterpret_cast<const uint8_t*>(bytes.data())));
  return kDone;
}

// The text to build a record from; false with the system's reason in *why.
bool ReadText(const std::string& name, std::string* text, std::string* why) {
  if (name == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return true;
  }
  std::FILE* in = std::fopen(name.c_str(), "rb");
  if (in == nullptr) {
    *why = std::strerror(errno);
    return false;
  }
  text->clear();
  char buf[8192];
  while (const std::size_t n = std::fread(buf, 1, sizeof buf, in)) text->append(buf, n);
  const bool failed = std::ferror(in) != 0;
  const int err = errno;
  std::fclose(in);
  if (failed) *why = std::strerror(err);
  return !failed;
}

int Write(int argc, char** argv) {
  Command cmd;
  std::string error;
  if (!ParseArguments(argc, argv, false, &cmd, &error)) return BadCommandLine(error);
  if (cmd.args.empty()) return BadCommandLine("write needs the text to build the record from");
  if (cmd.args.size() > 2 || (cmd.fileGiven && cmd.args.size() > 1)) {
    return BadCommandLine("write takes a text and one file");
  }
  const std::string textName = cmd.args[0];
  const std::string where = textName == "-" ? std::string("standard input") : textName;
  const std::string file = FileOf(cmd, 1);

  std::string text, why;
  if (!ReadText(textName, &text, &why)) {
    std::cerr << "vorncfg: cannot read " << textName << ": " << why << "\n";
    return kFileProblem;
  }
  BankConfigRecord cfg = vorncfg::DefaultConfig();
  std::vector<vorncfg::GivenField> given;
  const std::vector<vorncfg::TextProblem> problems = vorncfg::ParseConfigText(text, &cfg, &given);
  if (!problems.empty()) {
    for (const vorncfg::TextProblem& p : problems) {
      std::cerr << "vorncfg: " << where << ", line " << p.Line << ": " << p.Message << "\n";
    }
    std::cerr << "vorncfg: " << file << " not written\n";
    return kBadInput;
  }

  // An existing record keeps the bytes that carry no setting; a new one has zeros.
  const vorncfg::EditLock editing(file);
  std::string bytes;
  switch (vorncfg::ReadConfigFile(file, &bytes, &error)) {
    case vorncfg::ReadResult::kOk:
      break;
    case vorncfg::ReadResult::kMissing:
      bytes.assign(kConfigRecordSize, '\0');
      break;
    case vorncfg::ReadResult::kShort:
      std::cerr << "vorncfg: warning: " << error << "; it is replaced by a new record\n";
      bytes.assign(kConfigRecordSize, '\0');
      break;
    case vorncfg::ReadResult::kText:
      // A text named as the record to write (the arguments swapped, or a second
      // text): writing would destroy it.
      std::cerr << "vorncfg: " << error << "; not written\n";
      return kBadInput;
    case vorncfg::ReadResult::kFailed:
      std::cerr << "vorncfg: " << error << "; not written\n";
      return kFileProblem;
  }
  if (const std::string problem = ConfigProblem(cfg); !problem.empty()) {
    std::cerr << "vorncfg: " << where << ": " << problem << "\n";
    std::cerr << "vorncfg: " << file << " not written\n";
    return kBadInput;
  }
  WarnAboutDirectories(cfg, given, file, where);
  EncodeConfigFields(cfg, reinterpret_cast<uint8_t*>(bytes.data()));
  if (!vorncfg::ReplaceConfigFile(file, bytes, &error)) {
    std::cerr << "vorncfg: " << error << "\n";
    return kFileProblem;
  }
  std::cout << "Wrote " << file << "\n";
  return kDone;
}

int Set(int argc, char** argv) {
  Command cmd;
  std::string error;
  if (!ParseArguments(argc, argv, true, &cmd, &error)) return BadCommandLine(error);
  if (cmd.args.empty()) return BadCommandLine("set needs at least one Name=value");
  const std::string file = FileOf(cmd, cmd.args.size());  // never positional
  const vorncfg::EditLock editing(file);
  std::string bytes;
  if (const int code = ReadExisting(file, &bytes); code != kDone) {
    std::cerr << "vorncfg: " << file << " not changed\n";
    return code;
  }

  BankConfigRecord cfg = DecodeConfig(reinterpret_cast<const uint8_t*>(bytes.data()));
  std::vector<vorncfg::GivenField> given;
  bool bad = false;
  for (const std::string& a : cmd.args) {
    const std::size_t eq = a.find('=');
    const ConfigField* field = eq == std::string::npos ? nullptr : FindConfigField(a.substr(0, eq));
    if (eq == std::string::npos) {
      std::cerr << "vorncfg: " << a << ": not Name=value\n";
      bad = true;
      continue;
    }
    if (field == nullptr) {
      std::cerr << "vorncfg: " << a << ": unknown field \"" << a.substr(0, eq) << "\"\n";
      bad = true;
      continue;
    }
    bool twice = false;
    for (const vorncfg::GivenField& g : given) twice = twice || g.Field == field;
    if (twice) {
      std::cerr << "vorncfg: " << a << ": " << field->Name << " is given twice\n";
      bad = true;
      continue;
    }
    given.push_back({field, 0});
    if (!vorncfg::ParseValue(*field, a.substr(eq + 1), &cfg, &error)) {
      std::cerr << "vorncfg: " << a << ": " << error << "\n";
      bad = true;
    }
  }
  if (!bad) {
    if (const std::string problem = ConfigProblem(cfg); !problem.empty()) {
      std::cerr << "vorncfg: " << problem << " (set them together: vorncfg set "
                   "DropFile=... ReadBack=...)\n";
      bad = true;
    }
  }
  if (bad) {
    std::cerr << "vorncfg: " << file << " not changed\n";
    return kBadInput;
  }
  WarnAboutDirectories(cfg, given, file, file);
  EncodeConfigFields(cfg, reinterpret_cast<uint8_t*>(bytes.data()));
  if (!vorncfg::ReplaceConfigFile(file, bytes, &error)) {
    std::cerr << "vorncfg: " << error << "\n";
    return kFileProblem;
  }
  for (const vorncfg::GivenField& g : given) {
    std::cout << g.Field->Name << " = " << vorncfg::FormatValue(cfg, *g.Field) << "\n";
  }
  return kDone;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(std::cerr);
    return kBadInput;
  }
  const std::string command = argv[1];
  // --help anywhere among the options asks for the usage, whatever else is there.
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      Usage(std::cout);
      return kDone;
    }
  }
  if (command == "--version") {
    if (argc > 2) return BadCommandLine("--version takes no arguments");
    std::cout << VersionLine("vorncfg") << "\n";
    return kDone;
  }
  if (command == "show") return Show(argc, argv);
  if (command == "write") return Write(argc, argv);
  if (command == "set") return Set(argc, argv);
  if (command == "init") {
    if (argc > 2) return BadCommandLine("init takes no arguments");
    std::cout << vorncfg::ConfigTemplate();
    return kDone;
  }
  if (command == "help") {
    Usage(std::cout);
    return kDone;
  }
  return BadCommandLine("unknown command " + command);
}
