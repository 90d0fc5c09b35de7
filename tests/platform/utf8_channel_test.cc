#include "platform/utf8_channel.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/cp437.h"

namespace platform {
namespace {

std::string Out(std::string_view cp437) {
  Cp437ToUtf8 t;
  std::string utf8;
  t.Append(cp437, &utf8);
  return utf8;
}

std::string In(std::string_view utf8) {
  Utf8ToCp437 t;
  std::string cp437;
  t.Feed(utf8, &cp437);
  return cp437;
}

// The characters of a UTF-8 text: every byte that is not a continuation byte.
int Characters(const std::string& utf8) {
  int n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

TEST(Cp437ToUtf8, UpperHalfGoesOutAsCharactersAndComesBackAsItsBytes) {
  std::string upper;
  for (int b = 0x80; b <= 0xFF; ++b) upper.push_back(static_cast<char>(b));
  const std::string utf8 = Out(upper);
  EXPECT_EQ(Characters(utf8), 128);
  for (unsigned char c : utf8) EXPECT_GE(c, 0x80) << "an upper-half glyph went out as ASCII";
  EXPECT_EQ(In(utf8), upper);
}

TEST(Cp437ToUtf8, BytesAsTheCallersTerminalGetsThem) {
  const struct {
    std::string cp437, utf8;
  } cases[] = {
      // Double and single box rules, blocks, the message mark, letters, byte 255.
      {"\xc9\xcd\xbb\xba\xc8\xbc", "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97\xe2\x95\x91\xe2\x95\x9a\xe2\x95\x9d"},
      {"\xda\xc4\xbf\xb3\xc0\xd9", "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90\xe2\x94\x82\xe2\x94\x94\xe2\x94\x98"},
      {"\xdb\xb0\xb1\xb2\xdc\xdf", "\xe2\x96\x88\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x84\xe2\x96\x80"},
      {"\xfe Creating New Data File", "\xe2\x96\xa0 Creating New Data File"},
      {"\x82\x81\xe1\xff", "\xc3\xa9\xc3\xbc\xc3\x9f\xc2\xa0"},
      // The controls the door sends as controls, NUL included.
      {std::string("a\r\n\b \b\a\tb\0c", 12), std::string("a\r\n\b \b\a\tb\0c", 12)},
      // The form feed clears and homes.
      {"\x0c", "\x1b[2J\x1b[H"},
      {"x\x0cy", "x\x1b[2J\x1b[Hy"},
      // The other control codes and 127 show their glyphs, also within long ASCII runs.
      {"\x01\x05\x0e\x18\x1a\x7f", "\xe2\x98\xba\xe2\x99\xa3\xe2\x99\xab\xe2\x86\x91\xe2\x86\x92\xe2\x8c\x82"},
      {"abcdefghij\x7fklmnopqrstuv", "abcdefghij\xe2\x8c\x82klmnopqrstuv"},
      {"ABCDEFGH\x1fIJKLMNOP", "ABCDEFGH\xe2\x96\xbcIJKLMNOP"},
      // ANSI sequences unchanged; clearing the display homes the cursor too.
      {"\x1b[0;1;33;40m\x1b[1;5;31;40m\x1b[12;40H\x1b[K\x1b[s\x1b[u", "\x1b[0;1;33;40m\x1b[1;5;31;40m\x1b[12;40H\x1b[K\x1b[s\x1b[u"},
      {"\x1b[2J", "\x1b[2J\x1b[H"},
      {"\x1b[J\x1b[1J\x1b[0;2J\x1b[?2J\x1b[22J", "\x1b[J\x1b[1J\x1b[0;2J\x1b[?2J\x1b[22J"},
      // A control code or a high byte breaks a sequence off and is output of its own.
      {"\x1b[1\x0c", "\x1b[1\x1b[2J\x1b[H"},
      {"\x1b[5\xfe", "\x1b[5\xe2\x96\xa0"},
      {"\x1b" "7\xfe\x1b" "8", "\x1b" "7\xe2\x96\xa0\x1b" "8"},
      {"\x1b\x1b[2J", "\x1b\x1b[2J\x1b[H"},
      {"\x1b\xc4", "\x1b\xe2\x94\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(Out(c.cp437), c.utf8) << c.cp437;
}

// The door sends a sequence, a line or a block at a time: the state carries over.
TEST(Cp437ToUtf8, ATextCutAnywhereGoesOutTheSame) {
  const std::string text = std::string("\x1b[0;1;37;40m\xfe Balance \xc4\xc4 ") +
                           "\x1b[2J\x0c\x1b[12;1H" + "plain text of some length\x7f\x1b[2" +
                           "J\xc9\xcd\xbb\r\n" + std::string(1, '\0') + "\x01\x1b" + "7end";
  const std::string whole = Out(text);
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Cp437ToUtf8 t;
    std::string got;
    t.Append(std::string_view(text).substr(0, cut), &got);
    t.Append(std::string_view(text).substr(cut), &got);
    EXPECT_EQ(got, whole) << "cut at " << cut;
  }
  // Every byte within long runs (taken sixteen at a time) as on its own.
  std::string all;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) all += std::string(round, 'x') + static_cast<char>(b);
  }
  Cp437ToUtf8 t;
  std::string byByte;
  for (char c : all) t.Append(std::string_view(&c, 1), &byByte);
  EXPECT_EQ(Out(all), byByte);
}

TEST(Utf8ToCp437, CharactersBecomeTheirBytesAndTheRestIsDropped) {
  const struct {
    std::string utf8, cp437;
  } cases[] = {
      // ASCII and the keys that come as sequences pass; DEL is the terminal's Backspace.
      {"plain\r\x1b[A\x1b[11~\x1bOP\x7f\t", "plain\r\x1b[A\x1b[11~\x1bOP\x7f\t"},
      {"\xc3\xa9\xe2\x94\x80\xe2\x96\xa0\xc2\xa0\xce\xb1", "\x82\xc4\xfe\xff\xe0"},
      // Characters code page 437 lacks, among others.
      {"a\xe2\x82\xac" "b\xf0\x9f\x98\x80" "c\xc4\x80" "d", "abcd"},
      // The glyphs of control codes are never typed as the code (127 would erase).
      {"\xe2\x98\xba\xe2\x99\xab\xe2\x8c\x82" "x", "x"},
      // Overlong forms, surrogates, beyond U+10FFFF, leads that begin nothing.
      {"\xc0\xaf\xc1\x81\xe0\x80\xaf\xe0\x83\x87\xf0\x80\x80\xaf" "x", "x"},
      {"\xed\xa0\x80\xf4\x90\x80\x80\xf5\x80\x80\x80\xfe\xff" "x", "x"},
      // Broken sequences: dropped, and the byte that broke one off starts afresh.
      {"\xc3" "A\xe2\x94" "B\xf0\x9f\x98" "C", "ABC"},
      {"\xc3\xc3\xa9\xe2\xe2\x94\x80", "\x82\xc4"},
      {"\x80\xbf\xa9" "A", "A"},
      {"\xe2\x94\x1b[A", "\x1b[A"},
  };
  for (const auto& c : cases) EXPECT_EQ(In(c.utf8), c.cp437) << c.utf8;

  Utf8ToCp437 t;
  std::string got;
  t.Feed("\xe2\x94", &got);
  EXPECT_TRUE(t.Pending());
  EXPECT_EQ(got, "");
  t.Feed("\x80", &got);
  EXPECT_FALSE(t.Pending());
  EXPECT_EQ(got, "\xc4");
}

TEST(Utf8ToCp437, ACharacterSplitBetweenReadsArrivesWhole) {
  const std::string text = "\xc3\xa9\xe2\x94\x80x\xf0\x9f\x98\x80\xe2\x96\xa0\xc3" "A\x80\xe0\x80\xaf\xc2\xa0";
  const std::string whole = In(text);
  ASSERT_EQ(whole, "\x82\xc4x\xfe" "A\xff");
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    Utf8ToCp437 t;
    std::string got;
    t.Feed(std::string_view(text).substr(0, cut), &got);
    t.Feed(std::string_view(text).substr(cut), &got);
    EXPECT_EQ(got, whole) << "cut at " << cut;
  }
}

// ---------------------------------------------------------------------------------
// The channel

// What the peer end receives within waitMs, stopping once quietMs pass without more.
std::string PeerRead(int fd, int waitMs = 1000, int quietMs = 30) {
  std::string got;
  for (int waited = 0; waited < waitMs;) {
    pollfd p{fd, POLLIN, 0};
    const int step = got.empty() ? 10 : quietMs;
    if (poll(&p, 1, step) <= 0) {
      if (!got.empty()) break;
      waited += step;
      continue;
    }
    char buf[65536];
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void PeerWrite(int fd, std::string_view bytes) {
  ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// The door's look: waits (up to a second) for the wait handle to become readable,
// tells the channel, and returns whether a byte is then buffered.
bool LookAndAsk(CommChannel& ch) {
  pollfd p{ch.WaitHandle(), POLLIN, 0};
  const bool readable = poll(&p, 1, 1000) > 0;
  ch.Polled(readable);
  return ch.CharBuffered();
}

std::string ReadBuffered(CommChannel& ch) {
  std::string got;
  while (ch.CharBuffered()) got.push_back(static_cast<char>(ch.ReadChar()));
  return got;
}

class Utf8ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv_), 0); }
  void TearDown() override {
    for (int fd : sv_)
      if (fd >= 0) close(fd);
  }
  int sv_[2] = {-1, -1};
};

// The telnet filter and the translation on one line: telnet commands come out of the
// caller's bytes before the characters are decoded (even from the middle of one), the
// filter's own negotiation goes out as it is, and the door's byte 255 leaves as the
// character U+00A0, which no telnet doubling touches.
TEST_F(Utf8ChannelTest, TelnetFilterAndTranslationTogether) {
  auto ch = WrapUtf8Caller(OpenSocketChannel(sv_[0], true));
  ASSERT_TRUE(ch->Initialise());
  EXPECT_EQ(PeerRead(sv_[1]), "\xff\xfb\x01\xff\xfb\x03");

  // An e acute with a NOP inside, IAC IAC (byte 255, not UTF-8), a CR NUL line end, a
  // box rule with a request for the terminal type inside, an arrow key.
  PeerWrite(sv_[1], std::string("\xc3\xff\xf1\xa9" "\xff\xff" "\r\0" "\xe2\x94\xff\xfd\x18\x80" "\x1b[A", 17));
  ASSERT_TRUE(LookAndAsk(*ch));
  EXPECT_EQ(ReadBuffered(*ch), "\x82\r\xc4\x1b[A");
  EXPECT_EQ(PeerRead(sv_[1]), "\xff\xfc\x18");  // the refusal, untranslated

  const std::string text = "\xfe \xc9\xcd\xbb \xff\xff\x0c";
  ASSERT_EQ(ch->Send(text.data(), text.size()), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  EXPECT_EQ(PeerRead(sv_[1]),
            "\xe2\x96\xa0 \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 \xc2\xa0\xc2\xa0\x1b[2J\x1b[H");
}

// A character cut by the network: the first read leaves nothing to read and the wait
// handle still to wait on; the second brings the character.
TEST_F(Utf8ChannelTest, ACharacterSplitBetweenReadsArrivesWhole) {
  auto ch = WrapUtf8Caller(OpenSocketChannel(sv_[0], false));
  ASSERT_TRUE(ch->Initialise());
  PeerWrite(sv_[1], "a\xe2\x96");
  ASSERT_TRUE(LookAndAsk(*ch));
  EXPECT_EQ(ch->ReadChar(), 'a');
  EXPECT_FALSE(ch->CharBuffered());
  EXPECT_EQ(ch->ReadChar(), -1);
  EXPECT_EQ(ch->WaitHandle(), sv_[0]);
  PeerWrite(sv_[1], "\xa0");
  ASSERT_TRUE(LookAndAsk(*ch));
  EXPECT_EQ(ch->ReadChar(), 0xFE);
  EXPECT_FALSE(ch->CharBuffered());

  // CharReady() and ReadChar() ask the line themselves, as the inner channel's do.
  PeerWrite(sv_[1], "\xe2");
  PeerWrite(sv_[1], "\x94\x80");
  int c = -1;
  for (int tries = 0; tries < 1000 && c < 0; ++tries) {
    if (ch->CharReady()) c = ch->ReadChar();
    else poll(nullptr, 0, 1);
  }
  EXPECT_EQ(c, 0xC4);
}

// A long text, sent in pieces and in one send larger than the wrapper's own block,
// arrives whole as the presentation's table has it.
TEST_F(Utf8ChannelTest, LongOutputArrivesWholeAndTranslated) {
  auto ch = WrapUtf8Caller(OpenSocketChannel(sv_[0], false));
  ASSERT_TRUE(ch->Initialise());
  std::string text, expected;
  for (int i = 0; i < 120000; ++i) {
    // Runs of ASCII of every length between bytes of the upper half, 127 among them.
    const int b = i % 23 == 0 ? 0x80 + (i / 23) % 128 : i % 101 == 0 ? 0x7F : 'a' + i % 26;
    text.push_back(static_cast<char>(b));
    AppendCp437AsUtf8(static_cast<uint8_t>(b), &expected);
  }
  std::string got;
  std::thread reader([&] { got = PeerRead(sv_[1], 5000, 300); });
  for (std::size_t at = 0; at < 20000; at += 250) {
    ASSERT_EQ(ch->Send(text.data() + at, 250), SendResult::kOk);
  }
  ASSERT_EQ(ch->Send(text.data() + 20000, text.size() - 20000), SendResult::kOk);
  ASSERT_EQ(ch->Flush(), SendResult::kOk);
  reader.join();
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected);
}

TEST_F(Utf8ChannelTest, TheLinesOwnOperationsPassThrough) {
  auto inner = OpenSocketChannel(sv_[0], false);
  const std::size_t block = inner->OutputBlock();
  auto ch = WrapUtf8Caller(std::move(inner));
  ASSERT_TRUE(ch->Initialise());
  EXPECT_EQ(ch->WaitHandle(), sv_[0]);
  EXPECT_EQ(ch->OutputBlock(), block);
  EXPECT_TRUE(ch->OutputRoom());
  EXPECT_TRUE(ch->Carrier());
  EXPECT_TRUE(ch->CarrierSeen());
  ASSERT_EQ(ch->Send("\xfe", 1), SendResult::kOk);
  ch->SetDtr(false);  // the hang-up: what is queued goes, then the peer sees the end
  char buf[16];
  std::string got;
  for (ssize_t n; (n = read(sv_[1], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "\xe2\x96\xa0");
  EXPECT_FALSE(ch->Carrier());
  EXPECT_EQ(ch->WaitHandle(), -1);
  EXPECT_EQ(ch->Send("x", 1), SendResult::kCarrierLost);
  EXPECT_EQ(ch->Send("", 0), SendResult::kCarrierLost);
}

// A line whose bytes come in when the door looks, counting every question that costs
// a real line a system call.
class LookedAtLine : public CommChannel {
 public:
  std::string arriving;  // comes in at the next look that finds input
  int asks = 0;

  bool Initialise() override { return true; }
  SendResult Send(const char*, std::size_t) override { return SendResult::kOk; }
  SendResult Flush() override { return SendResult::kOk; }
  bool CharReady() override {
    ++asks;
    return !buffered_.empty();
  }
  int ReadChar() override {
    if (buffered_.empty()) {
      ++asks;
      return -1;
    }
    const int c = static_cast<unsigned char>(buffered_[0]);
    buffered_.erase(0, 1);
    return c;
  }
  bool OutputRoom() override { return true; }
  bool Carrier() override {
    ++asks;
    return true;
  }
  void SetDtr(bool) override {}
  void SetFlowControl(bool) override {}
  int WaitHandle() const override { return 3; }
  bool CharBuffered() override { return !buffered_.empty(); }
  bool CarrierSeen() override { return true; }
  void Polled(bool readable) override {
    if (readable) buffered_ += arriving, arriving.clear();
  }

 private:
  std::string buffered_;
};

// Between the door's looks it asks only CharBuffered() and CarrierSeen(): through the
// wrapper they still ask the line nothing.
TEST(Utf8Channel, TheCheapQuestionsStayCheap) {
  auto owned = std::make_unique<LookedAtLine>();
  LookedAtLine& line = *owned;
  auto ch = WrapUtf8Caller(std::move(owned));
  line.arriving = "\xe2\x96";
  ch->Polled(true);
  EXPECT_FALSE(ch->CharBuffered());
  EXPECT_TRUE(ch->CarrierSeen());
  line.arriving = "\xa0" "a";
  EXPECT_FALSE(ch->CharBuffered());
  ch->Polled(true);
  EXPECT_TRUE(ch->CharBuffered());
  EXPECT_TRUE(ch->CharBuffered());
  EXPECT_EQ(ch->ReadChar(), 0xFE);
  EXPECT_TRUE(ch->CharBuffered());
  EXPECT_EQ(ch->ReadChar(), 'a');
  EXPECT_FALSE(ch->CharBuffered());
  EXPECT_EQ(line.asks, 0);
}

}  // namespace
}  // namespace platform
