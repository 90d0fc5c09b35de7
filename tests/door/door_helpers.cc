/*
 * Puts each test in the state of a door that has just started, with the fakes behind it and a
 * caller who has 60 minutes. The constructor and destructor bracket the program's global state:
 * startup on the way in, release of the channel on the way out. Between them, Remote and Local
 * rewrite the shared caller record, and CountChannelCalls puts a counting layer between the
 * program's channel and the fake.
 */
#include "tests/door/door_helpers.h"

#include <memory>

#include "door/door_output.h"
#include "door/door_startup.h"
#include "door/local_screen.h"
#include "door/time_keeping.h"
#include "platform/clock.h"
#include "platform/comm.h"
#include "tests/support/forwarding.h"
#include "tests/support/run_program.h"
#include "tests/support/caller.h"

namespace {

// Counts the calls a test asks about and forwards every call to the fake.
class CountingChannel : public support::ForwardingChannel {
 public:
  CountingChannel(fakes::FakeComm* target, ChannelCalls* calls)
      : ForwardingChannel(target), calls_(calls) {}
  platform::SendResult Send(const char* d, std::size_t n) override {
    ++calls_->sends;
    return ForwardingChannel::Send(d, n);
  }
  platform::SendResult Flush() override {
    ++calls_->flushes;
    return ForwardingChannel::Flush();
  }
  bool CharReady() override {
    ++calls_->charReadyPolls;
    return ForwardingChannel::CharReady();
  }

 private:
  ChannelCalls* calls_;
};

void SeeCurrentMinute() {
  const platform::DateTime now = platform::CurrentClock().Now();
  // Minutes since midnight: 10:30 gives 630.
  SetMinuteSeen(now.hour * 60 + now.minute);
  NoteClockTime(now.hour, now.minute);
}

}  // namespace

DoorTest::DoorTest() {
  DoorStartup();
  support::ChangeCaller([&](CallerRecord& caller) { caller.MinutesLeft = 60; });
  SeeCurrentMinute();
  // Drops what startup wrote, so LocalBytes holds only the test's own output.
  fake.console.output.clear();
}

DoorTest::~DoorTest() {
  // The program's channel forwards to this test's fake: drop it with the fake.
  ResetDoorOutputState();
}

void DoorTest::Remote(bool ansi) {
  support::ChangeCaller([&](CallerRecord& caller) {
    caller.LocalMode = false;
    caller.ComPort = 0;
    caller.AnsiEnabled = ansi;
  });
}

void DoorTest::Local(bool ansi) {
  support::ChangeCaller([&](CallerRecord& caller) {
    caller.LocalMode = true;
    caller.AnsiEnabled = ansi;
  });
}

int DoorTest::Run(const std::function<void()>& body) { return support::RunAsProgram(body); }

std::string DoorTest::Row(int row) const {
  std::string text = LocalScreen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void DoorTest::CountChannelCalls() {
  ResetDoorOutputState();  // a channel already open would not count
  platform::SetCommFactory([this](int, const std::string&) {
    // The program owns this wrapper, but the fake and the counters belong to the fixture, so the
    // channel must be gone before they are.
    return std::unique_ptr<platform::CommChannel>(new CountingChannel(&fake.comm, &channelCalls));
  });
}

void DoorTest::NextMinute() {
  const platform::DateTime now = fake.clock.Now();
  // At 10:30:15.25 this is 45 * 1000 - 250 = 44750 ms. Exactly on a minute it moves a full 60
  // seconds, never 0.
  fake.clock.Advance((60 - now.second) * 1000 - now.hundredths * 10);
}
