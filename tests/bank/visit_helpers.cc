/*
 * Runs whole visits of `vorn` in-process against the fake clock, comm channel and console. A test
 * first sets the fixture's config and drop-file records, then has them written to the scratch
 * directory, queues keys or remote characters, and calls `RunVisit`. Input has to be queued
 * beforehand because `RunVisit` returns only when the visit has ended. What the caller and the
 * sysop saw is then read back from the fakes and from `LocalScreen`.
 */
#include "tests/bank/visit_helpers.h"

#include "tests/support/key_hook_console.h"

#include "bank/vorn.h"
#include "door/door_exit.h"
#include "door/door_startup.h"
#include "door/local_screen.h"
#include "platform/console.h"
#include "tests/support/forwarding.h"
#include "tests/support/run_program.h"

namespace visit {

int RunInProgram(const std::function<void()>& body) {
  return support::RunAsProgram([&body] {
    DoorStartup();
    body();
  });
}

void ExpectThreeLineEntry(const std::vector<std::string>& log, const std::string& reason) {
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(0u, log[0].find("Date : 11-06-91 At ")) << log[0];
  // The prefix takes 19 of the 27 characters, which leaves eight for the time.
  EXPECT_EQ(27u, log[0].size()) << log[0];
  EXPECT_EQ("Abnormal Program Termination", log[1]);
  EXPECT_EQ(reason, log[2]);
}

}  // namespace visit

VisitTest::VisitTest() : config(support::StandardConfig()) {}

VisitTest::~VisitTest() {
  if (hooked_) {
    // The fake console goes back in first, so the platform holds no pointer to the deleted hook.
    platform::SetConsole(&fake.console);
    delete hooked_;
  }
}

void VisitTest::OnKey(int n, std::function<void()> action) {
  if (!hooked_) {
    hooked_ = new support::KeyHookConsole(&fake.console);
    platform::SetConsole(hooked_);
  }
  hooked_->At(n, std::move(action));
}

void VisitTest::WriteStandardBank() {
  support::WriteConfig(config);
  support::WriteDorInfo(dorinfo);
  support::WriteExitInfo(exitinfo);
}

int VisitTest::RunVisit(std::vector<std::string> args) {
  std::vector<std::string> store;
  store.push_back("vorn");
  for (auto& a : args) store.push_back(a);
  std::vector<char*> argv;
  // Pointers are taken only once `store` is full, since a later push_back could move the strings.
  for (auto& s : store) argv.push_back(s.data());
  argv.push_back(nullptr);
  return RunProgram(VornMain, static_cast<int>(store.size()), argv.data());
}

void VisitTest::TypeChunks(const std::vector<std::string>& chunks) {
  int64_t at = fake.clock.MonotonicMs() + 6000;
  for (const std::string& chunk : chunks) {
    for (std::size_t i = 0; i < chunk.size(); ++i) {
      // A chunk of 31 or more characters would run into the next one, which starts 3000 ms after
      // it.
      fake.comm.Type(chunk.substr(i, 1), at + 100 * static_cast<int64_t>(i));
    }
    at += 3000;
  }
}

void VisitTest::NextCase() {
  fake.clock.Set({1991, 11, 6, 10, 30, 15, 0});
  fake.comm.output.clear();
}

bool VisitTest::Said(const std::string& text) const {
  return CallerBytes().find(text) != std::string::npos;
}

std::string VisitTest::LocalText() const {
  std::string out;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    std::string line = LocalScreen.RowText(row);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (row > 1) out += '\n';
    out += line;
  }
  return out;
}
