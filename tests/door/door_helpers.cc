#include "tests/door/door_helpers.h"

#include <memory>

#include "door/local_screen.h"
#include "door/platform/clock.h"
#include "door/platform/comm.h"

namespace {

class CountingChannel : public platform::CommChannel {
 public:
  CountingChannel(fakes::FakeComm* target, ChannelCalls* calls)
      : t_(target), calls_(calls) {}
  bool Initialise() override { return t_->Initialise(); }
  platform::SendResult Send(const char* d, std::size_t n) override {
    ++calls_->sends;
    return t_->Send(d, n);
  }
  platform::SendResult Flush() override {
    ++calls_->flushes;
    return t_->Flush();
  }
  bool CharReady() override {
    ++calls_->charReadyPolls;
    return t_->CharReady();
  }
  int ReadChar() override { return t_->ReadChar(); }
  bool OutputRoom() override { return t_->OutputRoom(); }
  bool Carrier() override { return t_->Carrier(); }
  void SetDtr(bool r) override { t_->SetDtr(r); }
  void SetFlowControl(bool c) override { t_->SetFlowControl(c); }

 private:
  fakes::FakeComm* t_;
  ChannelCalls* calls_;
};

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

void DoorTest::CountChannelCalls() {
  ResetDoorOutputState();  // a channel already open would not count
  platform::SetCommFactory([this](int, const std::string&) {
    return std::unique_ptr<platform::CommChannel>(new CountingChannel(&fake.comm, &channelCalls));
  });
}

void DoorTest::NextMinute() {
  const platform::DateTime now = fake.clock.Now();
  fake.clock.Advance((60 - now.second) * 1000 - now.hundredths * 10);
}
