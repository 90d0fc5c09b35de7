// The key decoder, fed what a sysop's terminal (or anything pretending to be one)
// sends. The first byte of the input picks UTF-8 input (bit 0); in the rest a byte
// 0xFF followed by n lets n milliseconds pass, every other byte is fed at the time
// reached. Whatever comes: every code is a byte; a 0 is always followed by its scan
// code (an extended key is one pair, never half of one); nothing is pending once the
// input has ended; and a plain printable byte fed with nothing pending is that key.
#include <cstdint>
#include <string>

#include "platform/key_decoder.h"
#include "fuzz/fuzz_support.h"

namespace {

void Drain(platform::KeyDecoder& decoder, std::string* keys) {
  while (decoder.KeyReady()) {
    const int k = decoder.NextKey();
    fuzz::Check(k >= 0 && k <= 255, "a code that is no byte: " + std::to_string(k));
    keys->push_back(static_cast<char>(k));
    if (k == 0) {
      fuzz::Check(decoder.KeyReady(), "an extended key without its scan code");
      const int scan = decoder.NextKey();
      fuzz::Check(scan >= 0 && scan <= 255, "a scan code that is no byte");
      keys->push_back(static_cast<char>(scan));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  platform::KeyDecoder decoder((data[0] & 1) != 0);
  int64_t now = 1000;
  std::string keys;
  for (size_t i = 1; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size) {
      now += data[++i];
      decoder.Flush(now);
      Drain(decoder, &keys);
      continue;
    }
    const bool idle = decoder.Deadline() < 0 && !decoder.KeyReady();
    decoder.Feed(data[i], now);
    if (idle && data[i] >= 0x20 && data[i] < 0x7F) {
      fuzz::Check(decoder.KeyReady() && decoder.NextKey() == data[i],
                  "a printable byte with nothing pending is not its own key");
      fuzz::Check(!decoder.KeyReady(), "a printable byte gave more than one key");
    }
    Drain(decoder, &keys);
  }
  decoder.Flush(now, true);
  Drain(decoder, &keys);
  fuzz::Check(decoder.Deadline() < 0, "a sequence still pending after the end of the input");
  return 0;
}
