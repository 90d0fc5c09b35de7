// Forwarding wrappers of the comm channel and the local console: every call goes on
// to a target (a fake, usually), so that a test overrides only the call it wants to
// count, fail or act on, without rewriting the fake.
//
//   class CountingChannel : public support::ForwardingChannel {
//     using ForwardingChannel::ForwardingChannel;
//     platform::SendResult Send(const char* d, std::size_t n) override {
//       ++sends;
//       return ForwardingChannel::Send(d, n);
//     }
//   };
//
// The wrapper does not own its target; the target must outlive it.
#pragma once

#include <cstddef>

#include "platform/comm.h"
#include "platform/console.h"

namespace support {

class ForwardingChannel : public platform::CommChannel {
 public:
  explicit ForwardingChannel(platform::CommChannel* target) : target_(target) {}
  bool Initialise() override { return target_->Initialise(); }
  platform::SendResult Send(const char* data, std::size_t n) override {
    return target_->Send(data, n);
  }
  platform::SendResult Flush() override { return target_->Flush(); }
  bool CharReady() override { return target_->CharReady(); }
  int ReadChar() override { return target_->ReadChar(); }
  bool OutputRoom() override { return target_->OutputRoom(); }
  bool Carrier() override { return target_->Carrier(); }
  void SetDtr(bool raised) override { target_->SetDtr(raised); }
  void SetFlowControl(bool ctsRts) override { target_->SetFlowControl(ctsRts); }
  int WaitHandle() const override { return target_->WaitHandle(); }

 private:
  platform::CommChannel* target_;
};

class ForwardingConsole : public platform::Console {
 public:
  explicit ForwardingConsole(platform::Console* target) : target_(target) {}
  void Output(const char* data, std::size_t n) override { target_->Output(data, n); }
  void Present(const platform::ScreenImage& screen) override { target_->Present(screen); }
  bool ShowsCells() const override { return target_->ShowsCells(); }
  bool KeyWaiting() override { return target_->KeyWaiting(); }
  int ReadKey() override { return target_->ReadKey(); }
  void Suspend() override { target_->Suspend(); }
  void Resume() override { target_->Resume(); }
  void Restore() override { target_->Restore(); }
  int WaitHandle() const override { return target_->WaitHandle(); }

 private:
  platform::Console* target_;
};

}  // namespace support
