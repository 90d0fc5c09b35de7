// A console that forwards to another and runs a test's actions as keys are read: the
// place for "another node changes VORN.DAT while this caller is in the bank", or a
// file that goes missing while the caller types.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "tests/support/forwarding.h"

namespace support {

class KeyHookConsole : public ForwardingConsole {
 public:
  using ForwardingConsole::ForwardingConsole;
  // Runs action once, just before the nth key code is read (0 for the first; an
  // extended key is two codes). Actions due at the same key run in the order given.
  void At(int n, std::function<void()> action) { actions_.emplace_back(n, std::move(action)); }

  int ReadKey() override {
    for (auto it = actions_.begin(); it != actions_.end();) {
      if (it->first != keys_) {
        ++it;
        continue;
      }
      auto action = std::move(it->second);
      it = actions_.erase(it);
      action();
    }
    ++keys_;
    return ForwardingConsole::ReadKey();
  }

 private:
  int keys_ = 0;
  std::vector<std::pair<int, std::function<void()>>> actions_;
};

}  // namespace support
