// The telnet filter of a telnet:N caller, on a socket pair: what a client sends is
// the input. The first byte of the input picks the size of the pieces the rest is
// sent in (1 to 64). The door never receives more bytes than were sent; the pieces
// give the very bytes that sending it all at once gives (the parser's state carries
// across reads); input without a telnet command arrives as it was sent, with CR NUL
// and CR LF made one CR; and whatever the door sends reaches the client with byte
// 255 doubled and nothing else changed.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/comm.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes.substr(0, 64)) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
    out += ' ';
  }
  return out;
}

struct Line {
  int fds[2] = {-1, -1};  // [0] the door's end, [1] the client's
  std::unique_ptr<platform::CommChannel> channel;
  Line() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) fuzz::Finding("socketpair");
    channel = platform::OpenSocketChannel(fds[0], true);
    fuzz::Check(channel->Initialise(), "the channel does not open");
  }
  ~Line() {
    channel.reset();
    close(fds[0]);
    close(fds[1]);
  }
  // Everything the client has been sent so far.
  std::string ClientReads() {
    std::string got;
    char buf[8192];
    for (ssize_t n; (n = recv(fds[1], buf, sizeof buf, MSG_DONTWAIT)) > 0;) {
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  void ClientSends(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = send(fds[1], bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) fuzz::Finding("the client cannot send");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  // Everything the door has received so far.
  std::string DoorReads() {
    std::string got;
    for (int c; (c = channel->ReadChar()) >= 0;) got.push_back(static_cast<char>(c));
    return got;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = (data[0] & 63) + 1;
  const std::string_view sent = fuzz::Bytes(data + 1, size - 1);

  std::string atOnce, inPieces;
  {
    Line line;
    line.ClientSends(sent);
    atOnce = line.DoorReads();
  }
  Line line;
  for (std::size_t at = 0; at < sent.size(); at += piece) {
    line.ClientSends(sent.substr(at, piece));
    inPieces += line.DoorReads();
  }
  fuzz::Check(atOnce.size() <= sent.size(), "the filter made bytes");
  fuzz::Check(inPieces == atOnce, "sent in pieces of " + std::to_string(piece) +
                                      " the door receives " + Hex(inPieces) + ", at once " +
                                      Hex(atOnce));
  if (sent.find('\xff') == std::string_view::npos) {
    std::string expected;
    bool afterCr = false;
    for (char c : sent) {
      const bool skip = afterCr && (c == '\0' || c == '\n');
      afterCr = c == '\r';
      if (!skip) expected.push_back(c);
    }
    fuzz::Check(atOnce == expected, "plain input arrived changed");
  }

  // The door's own bytes to the client.
  line.ClientReads();
  fuzz::Check(line.channel->Send(sent.data(), sent.size()) == platform::SendResult::kOk &&
                  line.channel->Flush() == platform::SendResult::kOk,
              "the door cannot send");
  std::string doubled;
  for (char c : sent) {
    doubled.push_back(c);
    if (c == '\xff') doubled.push_back(c);
  }
  fuzz::Check(line.ClientReads() == doubled, "the door's bytes reached the client changed");
  return 0;
}
