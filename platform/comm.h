// The comm channel: the caller's line, in the place of the FOSSIL driver.
//
// It offers exactly the driver operations the door layer uses: initialise with the
// presence answer, transmit with time-out, receive, status (character waiting, output
// room, carrier detect), DTR and flow control. Which channel stands behind a port
// comes from LT_COM1 .. LT_COM4:
//   unset or a device path  serial line (default /dev/ttyS0 .. /dev/ttyS3)
//   telnet:N                inherited TCP socket N, telnet commands filtered
//   socket:N                inherited socket N, a plain byte stream
//   stdio                   the caller on the door's own standard input and output
//   door32                  the type and handle of DOOR32.SYS in the drop-file
//                           directory (Door32LineOf below): the relayed socket as
//                           a plain byte stream, the serial line open on the
//                           handle, or the caller on standard input and output
// Received bytes are buffered by the channel as the driver's ring buffer was.
// Output is queued and goes out at Flush() (and when the queue is full), so that a
// text leaves in one write.
//
// Two ways to learn of input. CharReady() and Carrier() ask the line themselves (a
// system call now and then). The door's writers instead look at WaitHandle() together
// with everything else that can bring input, in one poll() when a look is due, tell
// the channel what the look found (Polled), and in between ask only CharBuffered()
// and CarrierSeen(), which never make a system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/console.h"

namespace platform {

enum class SendResult { kOk, kTimeout, kCarrierLost };

class CommChannel {
 public:
  virtual ~CommChannel() = default;
  // The driver's initialise: true when the channel answers (it could be opened).
  virtual bool Initialise() = 0;
  // Why `Initialise` answered false, for the sysop: a phrase that names the line and
  // what was wrong ("/dev/ttyS9: No such file or directory"); empty otherwise.
  virtual std::string Failure() const { return {}; }
  virtual SendResult Send(const char* data, std::size_t n) = 0;
  virtual SendResult Flush() = 0;
  // A received byte is waiting. Cheap: the channel decides how often it asks the
  // operating system.
  virtual bool CharReady() = 0;
  // The next received byte, or -1 when none is waiting.
  virtual int ReadChar() = 0;
  virtual bool OutputRoom() = 0;
  virtual bool Carrier() = 0;
  virtual void SetDtr(bool raised) = 0;
  virtual void SetFlowControl(bool ctsRts) = 0;
  // A descriptor that becomes readable when input arrives (or the line ends), or -1.
  virtual int WaitHandle() const { return -1; }
  // How much long output is best gathered into one send: a socket takes a large
  // block at once; a serial line about a quarter of a second of its speed, so that a
  // hot key or a lost carrier never waits long behind a block on its way out.
  virtual std::size_t OutputBlock() const { return 16384; }

  // What the channel knows without asking the line: a received byte is in its
  // buffer; the carrier as last seen. A channel with no WaitHandle() (nothing to
  // look at for it) answers these by asking, as CharReady() and Carrier() do.
  virtual bool CharBuffered() { return CharReady(); }
  virtual bool CarrierSeen() { return Carrier(); }
  // The door's look at WaitHandle(): readable when it found input there or the line
  // at its end. The channel reads what the line has, and brings what it knows of the
  // carrier up to date.
  virtual void Polled(bool readable) { (void)readable; }
};

// What the first two lines of DOOR32.SYS say (below).
struct Door32Comm {
  std::string Type;
  int Handle = -1;
};

// The line of a port whose LT_COMn is not set: the serial device of the port, as
// always; the line a DOOR32.SYS names, when that is the node's drop file; or standard
// input and output, for a host that hands the door DOOR.SYS and its caller there.
struct ChannelDefault {
  enum class Kind { kSerial, kDoor32, kStandardIo } Line = Kind::kSerial;
  Door32Comm Door32;  // for kDoor32
};

// Opens the channel for port comPort (0 is COM1) as LT_COMn says, or as fallback says
// when it is not set. dropDir is the drop-file directory in DOS form (for
// LT_COMn=door32). Never null: a channel that cannot be opened answers false to
// Initialise() and says why (Failure()). Every channel opened this way tells the
// standard console whose standard input and output are (StandardIoOwnerKnown).
std::unique_ptr<CommChannel> OpenCommChannel(int comPort, const std::string& dropDir,
                                             const ChannelDefault& fallback = {});

using CommFactory = std::function<std::unique_ptr<CommChannel>(int comPort, const std::string& dropDir)>;
// Tests put a fake in place; an empty factory restores the real one.
void SetCommFactory(CommFactory factory);

// The channels behind the factory, opened directly. Nothing is touched before
// Initialise(), which answers false when the line cannot be had.
std::unique_ptr<CommChannel> OpenSocketChannel(int fd, bool telnet);
std::unique_ptr<CommChannel> OpenStdioChannel();
std::unique_ptr<CommChannel> OpenSerialChannel(const std::string& device);

// The descriptors the program was started with, noted before it opens any of its
// own: a socket or handle the sysop's LT_COMn or the host's DOOR32.SYS names is the
// caller's line only when it is one of them. A descriptor the BBS did not hand over
// is otherwise taken by the door's own files or the node monitor's socket, and the
// door would talk to itself and end as though the caller had gone. Until this has
// been called, every open descriptor counts as handed over.
void NoteHandedDescriptors();
bool DescriptorHandedOver(int fd);

// The first two lines of DOOR32.SYS, stripped of spaces, tabs and the CR: the comm
// type ("0" local, "1" serial, "2" telnet) and the handle, which on this system is an
// inherited descriptor (-1 when the line is no number of at most nine digits).
Door32Comm ReadDoor32Comm(std::string_view data);

// Standard input and output could carry a caller: each is a terminal (one that has
// hung up too: the caller gone already) or a socket (a pipe or a file is the host's
// log or nothing).
bool StandardIoCanCarryACaller();

// The caller's line that a DOOR32.SYS names on this system. The hosts fill the two
// lines in many ways (0 / 0 and 0 / -1 for a pty, 2 / 0 and 2 / -1 for a pty called
// telnet, 0 with a socket's number behind a "local" type), so the handle is believed
// only where it is what the type says:
//   kSocket      type 2 with a handle that is a socket: the host relays the caller on
//                it and has decoded telnet already (the door adds none of its own)
//   kSerial      type 1 with a handle that is a terminal: the serial line open on it
//   kStandardIo  anything else, when standard input and output are each a terminal or
//                a socket: the caller is there (the pty every host gives a door)
//   kNone        anything else: no line
enum class Door32Line { kNone, kSocket, kSerial, kStandardIo };
Door32Line Door32LineOf(const Door32Comm& comm);

// The channel of that line (never null; kNone answers false to Initialise()). It also
// tells the standard console whose standard input and output are
// (StandardIoOwnerKnown): the caller's when the line is on them (kStandardIo, or a
// socket or terminal that is the one on standard input or output), else the sysop's.
std::unique_ptr<CommChannel> OpenDoor32Channel(const Door32Comm& comm);

// Whose standard input and output are, as LT_COM1 .. LT_COM4 tell before any drop
// file is read: the caller's when a port is stdio; not yet known when standard input
// and output could carry a caller (each a terminal or a socket), since the drop files
// and the channel decide that (a local caller, a DOOR32.SYS); else the sysop's.
StandardIoOwner StandardIoOwnerOfPorts();

// How long a transmit may stay blocked without progress before it reports kTimeout
// (60 seconds; tests shorten it).
void SetTransmitTimeoutMs(int ms);

}  // namespace platform
