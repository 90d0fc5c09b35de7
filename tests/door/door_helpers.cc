#include "tests/door/door_helpers.h"

#include "door/local_screen.h"
#include "door/platform/clock.h"

namespace {

const std::function<void()>* g_body = nullptr;

void RunBody(int, char**) { (*g_body)(); }

void SeeCurrentMinute() {
  const platform::DateTime now = platform::CurrentClock().Now();
  LastMinute = now.hour * 60 + now.minute;
  CurrentHour = now.hour;
  CurrentMinute = now.minute;
}

}  // namespace

DoorTest::DoorTest() {
  DoorStartup();
  CallerInfo.MinutesLeft = 60;
  SeeCurrentMinute();
  fake.console.output.clear();
}

DoorTest::~DoorTest() {
  // The program's channel forwards to this test's fake: drop it with the fake.
  ResetDoorOutputState();
}

void DoorTest::Remote(bool ansi) {
  CallerInfo.LocalMode = false;
  CallerInfo.ComPort = 0;
  CallerInfo.AnsiEnabled = ansi;
}

void DoorTest::Local(bool ansi) {
  CallerInfo.LocalMode = true;
  CallerInfo.AnsiEnabled = ansi;
}

int DoorTest::Run(const std::function<void()>& body) {
  g_body = &body;
  char name[] = "vorn";
  char* argv[] = {name, nullptr};
  const int code = RunProgram(RunBody, 1, argv);
  g_body = nullptr;
  return code;
}

std::string DoorTest::Row(int row) const {
  std::string text = LocalScreen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void DoorTest::NextMinute() {
  const platform::DateTime now = fake.clock.Now();
  fake.clock.Advance((60 - now.second) * 1000 - now.hundredths * 10);
}
