// The in-process visit fixture of the bank's tests.
//
// A scratch bank directory, entered (tests/support/scratch_dir.h), in which a test
// writes the files a BBS and the sysop leave (tests/support/bank_files.h), and
// `RunVisit`, which runs the whole of `vorn` in-process with the fake clock, comm
// channel and console of tests/fakes in place.
//
// Typical use:
//
//   class DepositTest : public VisitTest {};
//   TEST_F(DepositTest, TimeDeposit) {
//     WriteStandardBank();                    // VORN.CFG, DORINFO1.DEF, EXITINFO.BBS
//     support::WriteAccounts({support::MakeAccount("John Smith", 10)});
//     fake.console.Press("DT5\rQ");           // local caller: keys from the console
//     EXPECT_EQ(0, RunVisit({}));
//     EXPECT_EQ(15, support::ReadAccounts()[0].TimeBalance);
//   }
//
// With the port "COM0" (the default) the caller is local and types at the console
// (`fake.console.Press`); with "COM1" the caller is on the fake comm channel
// (`fake.comm.Type`, bytes sent in `fake.comm.output`). The local screen's cells are
// `LocalScreen` (door/local_screen.h); `LocalText()` gives its rows as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "bank/records.h"
#include "tests/fakes/fakes.h"
#include "tests/support/bank_files.h"
#include "tests/support/files.h"
#include "tests/support/key_hook_console.h"
#include "tests/support/scratch_dir.h"

namespace visit {

// Runs body inside RunProgram after DoorStartup (no bank exit hook is installed), so
// that a `Halt` in it ends as in the program; returns the exit code.
int RunInProgram(const std::function<void()>& body);

// Checks the three-line entry of an abnormal end in the lines of VORN_ERR.LOG, dated
// by the fake clock's day, with the reason text of its exit code.
void ExpectThreeLineEntry(const std::vector<std::string>& log, const std::string& reason);

}  // namespace visit

// The fixture: a scratch bank directory and the fakes, both fresh for each test.
class VisitTest : public ::testing::Test {
 protected:
  VisitTest();
  ~VisitTest() override;

  // VORN.CFG from StandardConfig(), DORINFO1.DEF and EXITINFO.BBS of a local caller
  // named John Smith with security 100 and 60 minutes. Tests change `config`,
  // `dorinfo` and `exitinfo` first when they need other values.
  void WriteStandardBank();

  // Runs `vorn` with args (argv[0] is supplied) through RunProgram with the fakes in
  // place; returns the exit code.
  int RunVisit(std::vector<std::string> args);

  // Runs action in the middle of the visit, just before the program reads its n-th
  // byte of key codes from the local keyboard (0 for the first; an extended key is
  // two bytes): the place for "another node changes VORN.DAT while this caller is in
  // the bank" and for looking at the files as they are during the visit.
  void OnKey(int n, std::function<void()> action);

  // A remote caller types: the chunks one after another from 6 s into the visit, 3 s
  // apart, each character 100 ms after the one before, so that each answer reaches
  // the prompt it is meant for rather than being taken by the output before it.
  void TypeChunks(const std::vector<std::string>& chunks);
  // A fresh start for one case of a table: the wall clock back at the start of the
  // visit's minute, the caller's bytes cleared.
  void NextCase();
  // Whether the caller received the text.
  bool Said(const std::string& text) const;

  // The local screen's 25 rows, trailing spaces removed, joined with '\n'.
  std::string LocalText() const;
  // The caller's bytes (remote caller) and the local byte stream.
  const std::string& CallerBytes() const { return fake.comm.output; }
  const std::string& LocalBytes() const { return fake.console.output; }

  support::ScratchDir dir;
  fakes::FakePlatform fake;
  BankConfigRecord config;
  support::DorInfo dorinfo;
  support::ExitInfo exitinfo;

 private:
  support::KeyHookConsole* hooked_ = nullptr;
};
