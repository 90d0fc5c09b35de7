// What the descriptor-based comm channels share: the receive ring buffer, the output
// queue, the cheap character test and the blocking flush with its time-out.
// Private to platform/comm*.cc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/comm.h"

namespace platform {

int64_t MonotonicNs();
int TransmitTimeoutMs();

class StreamChannel : public CommChannel {
 public:
  SendResult Send(const char* data, std::size_t n) override;
  SendResult Flush() override;
  bool CharReady() override;
  int ReadChar() override;
  bool OutputRoom() override { return out_.size() < block_ * 4; }
  std::size_t OutputBlock() const override { return block_; }
  bool Carrier() override;
  int WaitHandle() const override { return inEof_ || hungUp_ ? -1 : inFd_; }
  bool CharBuffered() override { return inPos_ < in_.size(); }
  bool CarrierSeen() override;
  void Polled(bool readable) override;

 protected:
  static constexpr std::size_t kRingSize = 4096;
  // The output block of a socket or a pipe: what one send hands the kernel.
  static constexpr std::size_t kStreamBlock = 65536;

  // Reads what is there without waiting: bytes read, 0 at the end of input, or -1
  // with errno (EAGAIN when nothing is there).
  virtual ssize_t ReadSome(void* buf, std::size_t n) = 0;
  // Writes without waiting: bytes written, or -1 with errno (EAGAIN when full).
  virtual ssize_t WriteSome(const void* buf, std::size_t n) = 0;
  // Bytes as they came off the line; a filter (telnet) overrides this.
  virtual void Received(const char* data, std::size_t n) { AddInput(data, n); }
  // Bytes from the door for the line; a filter overrides this.
  virtual void Queue(const char* data, std::size_t n) { out_.append(data, n); }

  void AddInput(const char* data, std::size_t n);
  // Reads what the line has into the ring buffer. With throttle (CharReady() and
  // Carrier() asked in a loop), at most once a millisecond.
  void Fill(bool throttle);
  // Sends what the line takes now without waiting; the rest stays queued.
  void WriteWhatFits();
  // Initialise() reports here whether the line could be had. Output the door sent
  // before (the driver of a BBS is resident before it is initialised) goes out now,
  // or is dropped when the line cannot be had.
  // The end of Initialise(): open, or not with why.
  void Opened(bool ok, std::string why = {});
  std::string Failure() const override { return failure_; }

  int inFd_ = -1;
  int outFd_ = -1;
  bool inEof_ = false;       // the line's input ended: the caller is gone
  bool hungUp_ = false;      // the door hung up
  bool writeBroken_ = false; // a write failed: the caller is gone
  std::string out_;          // queued for the line; sent when a block is there
  std::size_t block_ = kStreamBlock;
  bool open_ = false;        // Initialise() has opened the line
  bool failed_ = false;      // Initialise() could not open it
  std::string failure_;      // and why

 private:
  std::string early_;        // sent before Initialise()
  std::string in_;
  std::size_t inPos_ = 0;
  int64_t lastFillNs_ = INT64_MIN / 2;
  unsigned throttledAsks_ = 0;
};

}  // namespace platform
