#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string ReadUntilEnd(int fd) {
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) got.append(buf, n);
  return got;
}

// Keys the console yields until its keyboard has ended (or 2 s pass).
std::string KeysUntilEnd(Console& console) {
  std::string keys;
  const auto deadline = steady_clock::now() + milliseconds(2000);
  while (steady_clock::now() < deadline) {
    if (console.KeyWaiting()) keys.push_back(static_cast<char>(console.ReadKey()));
    else if (console.WaitHandle() < 0) break;
    else std::this_thread::sleep_for(milliseconds(1));
  }
  return keys;
}

// Runs body in a child whose descriptors 0 and 1 are in and out; the child reports
// on descriptor 3. Returns the child's exit status (0: its checks passed).
int RunChild(int in, int out, int report, const std::function<int()>& body,
             const std::vector<std::function<void()>>& alongside = {}, int closeAfter = -1) {
  // The parent's helper threads start only after the fork: a fork taken while another
  // thread runs can leave the child stuck on a lock that thread held (the sanitizer's
  // allocator does that under load).
  const pid_t pid = fork();
  if (pid == 0) {
    signal(SIGPIPE, SIG_IGN);
    dup2(in, 0);
    dup2(out, 1);
    dup2(report, 3);
    _exit(body());
  }
  std::vector<std::thread> helpers;
  for (const auto& work : alongside) helpers.emplace_back(work);
  int status = 0;
  waitpid(pid, &status, 0);
  if (closeAfter >= 0) close(closeAfter);
  for (auto& t : helpers) t.join();
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Collects what a child draws on the terminal whose master side is master, until the
// child is gone or 20 seconds pass without output. With seen: once seen holds for what
// was drawn so far, a byte is written to tell, so that the child can wait for its
// screen to be drawn instead of guessing how long that takes.
void ReadTerminal(int master, std::string* shown,
                  const std::function<bool(const std::string&)>& seen = nullptr, int tell = -1) {
  char buf[4096];
  bool told = false;
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20000) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown->append(buf, static_cast<std::size_t>(n));
    if (seen && !told && seen(*shown)) {
      told = true;
      ssize_t put = write(tell, "!", 1);
      (void)put;
    }
  }
}

// A pause of the program in the child: until the reader tells that the screen it waits
// for is drawn, at most 20 seconds.
void PauseUntil(int told) {
  pollfd p{told, POLLIN, 0};
  poll(&p, 1, 20000);
}

void Report(std::string_view s) {
  ssize_t n = write(3, s.data(), s.size());
  (void)n;
}

struct Pipe {
  Pipe() { EXPECT_EQ(pipe(fd), 0); }
  ~Pipe() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
  void CloseWrite() {
    close(fd[1]);
    fd[1] = -1;
  }
  int fd[2] = {-1, -1};
};

TEST(StandardConsole, ByteStreamModeCopiesOutputAndDecodesKeys) {
  Pipe in, out, report;
  const std::string keys = "a\x1b[A\x1bh\x82\x1b";
  ASSERT_EQ(write(in.fd[1], keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  in.CloseWrite();
  const std::string stream = std::string("\x1b[0;1;33;40mHi\x01\xfe\r\n\0", 11);
  const int status = RunChild(in.fd[0], out.fd[1], report.fd[1], [&] {
    close(out.fd[0]);
    auto console = OpenStandardConsole(StandardIoOwner::kSysop);
    console->Output(stream.data(), 5);
    console->Output(stream.data() + 5, stream.size() - 5);
    console->Present(ScreenImage{});
    Report(KeysUntilEnd(*console));
    console->Restore();
    console->Restore();  // a second time changes nothing
    return 0;
  });
  EXPECT_EQ(status, 0);
  out.CloseWrite();
  report.CloseWrite();
  EXPECT_EQ(ReadUntilEnd(out.fd[0]), stream);
  // The ESC at the end of the input is the ESC key; a high byte is a character.
  EXPECT_EQ(ReadUntilEnd(report.fd[0]), std::string("a\0H\0\x23\x82\x1b", 7));
}

TEST(StandardConsole, CallerOwningStandardIoLeavesItAlone) {
  Pipe in, out, report;
  ASSERT_EQ(write(in.fd[1], "xyz", 3), 3);
  const int status = RunChild(in.fd[0], out.fd[1], report.fd[1], [&] {
    auto console = OpenStandardConsole(StandardIoOwner::kCaller);
    console->Output("caller's", 8);
    console->Present(ScreenImage{});
    std::this_thread::sleep_for(milliseconds(5));
    if (console->KeyWaiting() || console->WaitHandle() >= 0) return 1;
    SetConsole(console.get());
    if (&CurrentConsole() != console.get()) return 2;
    SetConsole(nullptr);
    CurrentConsole().Output("null", 4);
    if (CurrentConsole().KeyWaiting() || CurrentConsole().ReadKey() != -1) return 3;
    return 0;
  });
  EXPECT_EQ(status, 0);
  out.CloseWrite();
  EXPECT_EQ(ReadUntilEnd(out.fd[0]), "");
  char c;
  EXPECT_EQ(read(in.fd[0], &c, 1), 1);  // the caller's input was not taken
}

// While the owner of standard input and output is not yet known (a DOOR32.SYS read
// later names the caller's line) the console writes nothing there and reads no key.
// Told they are the sysop's, it hands on the byte stream it kept and reads the keys;
// told they are the caller's, it stays silent and leaves the caller's input alone. The
// first answer stands.
TEST(StandardConsole, WaitsForTheOwnerOfStandardIo) {
  for (StandardIoOwner owner : {StandardIoOwner::kSysop, StandardIoOwner::kCaller}) {
    const bool sysop = owner == StandardIoOwner::kSysop;
    SCOPED_TRACE(sysop ? "sysop" : "caller");
    Pipe in, out, report;
    ASSERT_EQ(write(in.fd[1], "k", 1), 1);
    in.CloseWrite();
    const int status = RunChild(in.fd[0], out.fd[1], report.fd[1], [&] {
      auto console = OpenStandardConsole(StandardIoOwner::kNotYetKnown);
      console->Output("before ", 7);
      if (console->KeyWaiting() || console->WaitHandle() >= 0) return 1;
      if (StandardOutputShowsTheScreen()) return 2;
      ssize_t ignored = write(1, "|", 1);  // nothing went out before this
      (void)ignored;
      StandardIoOwnerKnown(owner);
      StandardIoOwnerKnown(sysop ? StandardIoOwner::kCaller : StandardIoOwner::kSysop);
      console->Output("after", 5);
      Report(KeysUntilEnd(*console));
      console->Restore();
      return 0;
    });
    EXPECT_EQ(status, 0);
    out.CloseWrite();
    report.CloseWrite();
    EXPECT_EQ(ReadUntilEnd(out.fd[0]), sysop ? "|before after" : "|");
    EXPECT_EQ(ReadUntilEnd(report.fd[0]), sysop ? "k" : "");
    EXPECT_EQ(ReadUntilEnd(in.fd[0]), sysop ? "" : "k");
  }
}

// On a terminal the console draws cells only (as glyphs, never the byte stream), sends
// only what changed, keeps the keyboard raw until Restore, hands a cooked terminal to
// the sysop's shell, and puts the terminal back afterwards with the last frame left
// on it. Each frame is shown more
// than the refresh interval after the one before, so that it is drawn at once.
// Both ways of drawing: through the terminal type's own sequences, and the plain
// ANSI ones for a terminal type without cursor addressing. Each gives the terminal
// back with its own sequence.
struct TerminalKind {
  const char* term;
  const char* handBack;
  const char* yellowOnBlueA;      // cell 'A' in attribute 1Eh
  const char* blinkingLightRed;   // the colour of a cell in attribute 8Ch
};

class TerminalConsoleTest : public ::testing::TestWithParam<TerminalKind> {};

INSTANTIATE_TEST_SUITE_P(Kinds, TerminalConsoleTest,
                         ::testing::Values(TerminalKind{"xterm-256color", "\x1b[?1049l",
                                                        "\x1b[93m\x1b[44mA", "5m\x1b[91m\x1b[40m"},
                                           TerminalKind{"dumb", "\x1b[0m\x1b[H\x1b[2J",
                                                        "\x1b[0;93;44mA", "\x1b[0;91;40;5m"}),
                         [](const auto& info) {
                           return std::string(info.param.term[0] == 'x' ? "Terminfo" : "PlainAnsi");
                         });

TEST_P(TerminalConsoleTest, ShowsCellsAndRestoresTheTerminal) {
  const TerminalKind kind = GetParam();
  int master = -1, slave = -1;
  winsize size{30, 100, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  Pipe report;
  std::string shown;
  auto reader = [&] { ReadTerminal(master, &shown); };
  auto typist = [&] {
    std::this_thread::sleep_for(milliseconds(400));
    ssize_t n = write(master, "\x1b[Bx\xc3\xa9", 6);  // Down, x, é in UTF-8
    (void)n;
  };
  const auto later = [] { std::this_thread::sleep_for(milliseconds(40)); };
  const int status = RunChild(slave, slave, report.fd[1], [&] {
    setenv("TERM", kind.term, 1);
    auto console = OpenStandardConsole(StandardIoOwner::kSysop);
    termios t;
    tcgetattr(0, &t);
    if (t.c_lflag & (ICANON | ECHO)) return 1;
    console->Output("caller text \x1b[2J", 16);
    ScreenImage img;
    img.cells[0][0] = {'A', 0x1E};
    img.cells[0][1] = {0x01, 0x1E};
    img.cells[0][2] = {0x1B, 0x1E};  // ESC shows as its glyph
    img.cells[24][79] = {0xFE, 0x8C};
    later();
    console->Present(img);
    ssize_t ignored = write(1, "<MARK1>", 7);
    later();
    console->Present(img);  // nothing changed: nothing drawn
    ignored = write(1, "<MARK2>", 7);
    img.cells[2][5] = {'Z', 0x07};
    later();
    console->Present(img);
    ignored = write(1, "<MARK3>", 7);
    (void)ignored;
    std::string keys;
    const auto deadline = steady_clock::now() + milliseconds(20000);
    while (keys.size() < 4 && steady_clock::now() < deadline) {
      if (console->KeyWaiting()) keys.push_back(static_cast<char>(console->ReadKey()));
      else std::this_thread::sleep_for(milliseconds(1));
    }
    Report(keys);
    console->Suspend();  // the sysop's shell gets a cooked, cleared terminal
    tcgetattr(0, &t);
    if (!(t.c_lflag & ICANON)) return 3;
    ignored = write(1, "<MARK4>", 7);
    console->Resume();
    tcgetattr(0, &t);
    if (t.c_lflag & ICANON) return 4;
    ignored = write(1, "<MARK5>", 7);
    console->Restore();
    tcgetattr(0, &t);
    if (!(t.c_lflag & ICANON) || !(t.c_lflag & ECHO)) return 2;
    return 0;
  }, {reader, typist}, slave);
  close(master);
  EXPECT_EQ(status, 0);
  report.CloseWrite();
  EXPECT_EQ(ReadUntilEnd(report.fd[0]), std::string("\0Px\x82", 4));

  const std::size_t m1 = shown.find("<MARK1>"), m2 = shown.find("<MARK2>"),
                    m3 = shown.find("<MARK3>"), m4 = shown.find("<MARK4>"),
                    m5 = shown.find("<MARK5>");
  ASSERT_NE(m5, std::string::npos) << shown;
  const std::string first = shown.substr(0, m1), again = shown.substr(m1 + 7, m2 - m1 - 7),
                    change = shown.substr(m2 + 7, m3 - m2 - 7),
                    resume = shown.substr(m4 + 7, m5 - m4 - 7), end = shown.substr(m5 + 7);
  EXPECT_EQ(shown.find("caller text"), std::string::npos);
  // The CP437 glyphs as UTF-8: A, the smiling face, the left arrow of ESC, the square.
  EXPECT_NE(first.find("A\xe2\x98\xba\xe2\x86\x90"), std::string::npos) << first;
  EXPECT_NE(first.find("\xe2\x96\xa0"), std::string::npos) << first;
  EXPECT_NE(first.find(kind.yellowOnBlueA), std::string::npos) << first;
  EXPECT_NE(first.find(std::string(kind.blinkingLightRed) + "\xe2\x96\xa0"), std::string::npos)
      << first;
  EXPECT_EQ(again, "");
  EXPECT_NE(change.find("Z"), std::string::npos) << change;
  EXPECT_LT(change.size(), 80u);  // the one cell, not the screen
  // Back from the shell, everything is drawn again, the changed cell included.
  EXPECT_NE(resume.find("A\xe2\x98\xba"), std::string::npos) << resume;
  EXPECT_NE(resume.find("Z"), std::string::npos);
  // The shell's screen is back, the door's last frame left on it as plain text, both
  // for the sysop's shell and at the end.
  // (The terminal's output processing may add a CR to each line end: CRs are not
  // compared.)
  const auto withoutCr = [](std::string t) {
    std::erase(t, '\r');
    return t;
  };
  const std::string frameText = "A\xe2\x98\xba\xe2\x86\x90\n\n     Z\n";
  EXPECT_NE(withoutCr(shown.substr(m3 + 7, m4 - m3 - 7)).find(frameText), std::string::npos);
  const std::size_t back = end.find(kind.handBack);
  ASSERT_NE(back, std::string::npos) << end;
  EXPECT_NE(withoutCr(end.substr(back)).find(frameText), std::string::npos) << end;
}

// A frame that comes right after another is held back, and still shown while the
// program does nothing more (a pause, a wait): the terminal never stays stale.
// The program's pause lasts until the terminal shows the frame (the reader says so),
// however long a loaded machine takes to draw it, and at most 20 seconds.
//
// Only what changed is drawn, so the last frame's text differs from every earlier
// one in each of its places (and has no letter twice, which a terminal may be told
// to repeat): whichever frame was shown before it, the whole of it is sent.
TEST(StandardConsole, HeldFrameIsDrawnWhileTheProgramPauses) {
  int master = -1, slave = -1;
  winsize size{25, 80, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
  Pipe report, drawn;
  std::string shown;
  const std::string last = "LASTWORDQZ";
  auto reader = [&] {
    ReadTerminal(master, &shown, [&](const std::string& sofar) {
      return sofar.find(last) != std::string::npos;
    }, drawn.fd[1]);
  };
  const int status = RunChild(slave, slave, report.fd[1], [&] {
    setenv("TERM", "xterm-256color", 1);
    auto console = OpenStandardConsole(StandardIoOwner::kSysop);
    ScreenImage img;
    for (int i = 0; i < 200; ++i) {  // a burst: most frames are held and skipped
      const std::string text = i < 199 ? "frame " + std::to_string(i) + "!" : last;
      for (std::size_t c = 0; c < text.size(); ++c) img.cells[5][c].ch = static_cast<uint8_t>(text[c]);
      console->Present(img);
    }
    PauseUntil(drawn.fd[0]);  // the program pauses
    ssize_t ignored = write(1, "<MARK>", 6);
    (void)ignored;
    console->Restore();
    return 0;
  }, {reader}, slave);
  close(master);
  EXPECT_EQ(status, 0);
  const std::size_t mark = shown.find("<MARK>");
  ASSERT_NE(mark, std::string::npos);
  EXPECT_NE(shown.substr(0, mark).find(last), std::string::npos) << shown.substr(0, mark);
}

// A terminal smaller than the screen gets a notice instead of a broken picture; made
// larger, it shows the screen at once, with the footnote on its 26th row.
TEST(StandardConsole, SmallTerminalGetsANoticeUntilItIsMadeLarger) {
  int master = -1, slave = -1;
  winsize small{20, 60, 0, 0};
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &small), 0);
  Pipe report, drawn;
  std::string shown;
  bool resized = false;
  auto reader = [&] {
    ReadTerminal(master, &shown, [&](const std::string& sofar) {
      const std::size_t mark = sofar.find("<MARK1>");
      if (mark == std::string::npos) return false;
      if (!resized) {
        resized = true;
        winsize large{30, 90, 0, 0};
        ioctl(master, TIOCSWINSZ, &large);  // the child's terminal gets SIGWINCH
        ssize_t put = write(master, "k", 1);
        (void)put;
      }
      // Drawn at the new size: the screen and the footnote under it.
      return sofar.find('W', mark) != std::string::npos &&
             sofar.find("press Q to go", mark) != std::string::npos;
    }, drawn.fd[1]);
  };
  const int status = RunChild(slave, slave, report.fd[1], [&] {
    setsid();  // the terminal becomes the child's own, so that its size changes reach it
    ioctl(0, TIOCSCTTY, 0);
    setenv("TERM", "xterm-256color", 1);
    auto console = OpenTerminalConsole("press Q to go");
    if (!console) return 1;
    ScreenImage img;
    img.cells[10][10] = {'W', 0x0F};
    std::this_thread::sleep_for(milliseconds(40));
    console->Present(img);
    ssize_t ignored = write(1, "<MARK1>", 7);
    const auto deadline = steady_clock::now() + milliseconds(20000);
    while (!console->KeyWaiting() && steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(1));
    PauseUntil(drawn.fd[0]);  // the drawer follows the new size meanwhile
    ignored = write(1, "<MARK2>", 7);
    (void)ignored;
    console->Restore();
    return 0;
  }, {reader}, slave);
  close(master);
  EXPECT_EQ(status, 0);
  const std::size_t m1 = shown.find("<MARK1>"), m2 = shown.find("<MARK2>");
  ASSERT_NE(m2, std::string::npos) << shown;
  const std::string before = shown.substr(0, m1), after = shown.substr(m1 + 7, m2 - m1 - 7);
  EXPECT_NE(before.find("This terminal is 60 x 20: the screen needs 80 x 25."), std::string::npos)
      << before;
  EXPECT_EQ(before.find('W'), std::string::npos);
  EXPECT_NE(after.find('W'), std::string::npos) << after;
  EXPECT_NE(after.find("press Q to go"), std::string::npos) << after;
}

}  // namespace
}  // namespace platform
