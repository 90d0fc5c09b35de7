/*
 * Opens channels through a replaceable factory; while none is set, the channel handed out reports
 * a lost carrier.
 */
#include "door/platform/comm.h"

namespace platform {
namespace {

class ClosedChannel : public CommChannel {
 public:
  bool Initialise() override { return false; }
  SendResult Send(const char*, std::size_t) override { return SendResult::kCarrierLost; }
  SendResult Flush() override { return SendResult::kCarrierLost; }
  bool CharReady() override { return false; }
  int ReadChar() override { return -1; }
  // True, so that a wait for room ends and Send() can report the loss.
  bool OutputRoom() override { return true; }
  bool Carrier() override { return false; }
  void SetDtr(bool) override {}
  void SetFlowControl(bool) override {}
};

// Built on first use, so static initialisers elsewhere can already set it.
CommFactory& Factory() {
  static CommFactory factory;
  return factory;
}

}  // namespace

std::unique_ptr<CommChannel> OpenCommChannel(int comPort, const std::string& dropDir) {
  if (Factory()) return Factory()(comPort, dropDir);
  return std::make_unique<ClosedChannel>();
}

// An empty factory brings ClosedChannel back.
void SetCommFactory(CommFactory factory) { Factory() = std::move(factory); }

}  // namespace platform
