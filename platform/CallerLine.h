// The caller's line: the serial port of the PC, or whatever stands in for it
// (a terminal device, standard input and output, an inherited socket).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

/// 8250 modem status register bits, as the door reads them.
namespace msr {
inline constexpr std::uint8_t cts = 0x10, dsr = 0x20, ring = 0x40, carrier = 0x80;
}
/// 8250 modem control register bits.
namespace mcr {
inline constexpr std::uint8_t dtr = 0x01, rts = 0x02;
}

/// What the caller's line does. Abstract so that tests can play the caller.
class CallerLine {
 public:
  virtual ~CallerLine() = default;
  /// Sends bytes exactly as given, in one write; waits while the line is full, but not past the
  /// send limit without a byte taken, a lost carrier, SIGTERM or SIGHUP. A caller who has hung up,
  /// or who took no byte within the limit, shows as a lost carrier; other failures throw IoError 57.
  virtual void send(std::string_view bytes) = 0;
  /// How long (ms) a send may wait for the caller to take a byte before the caller counts as gone:
  /// asked when the line is found full, so that a send the line takes at once asks nothing.
  using SendLimit = std::function<std::int64_t()>;
  virtual void setSendLimit(SendLimit limit) { (void)limit; }
  /// Whether a byte from the caller waits.
  virtual bool byteWaiting() = 0;
  /// Takes one waiting byte (call only when byteWaiting() said so).
  virtual std::uint8_t readByte() = 0;
  /// The modem status register: carrier detect in bit 7.
  virtual std::uint8_t modemStatus() = 0;
  /// The modem control register as last set.
  virtual std::uint8_t modemControl() = 0;
  /// Sets DTR and RTS from a modem control register value.
  virtual void setModemControl(std::uint8_t value) = 0;
  /// Closes the line, leaving DTR as it is.
  virtual void close() = 0;
  /// A descriptor that poll() reports readable when bytes or a hang-up arrive, or -1.
  virtual int pollFd() const = 0;
  /// What a wait's poll() reported for pollFd() (its revents), so that the line need not ask again.
  virtual void polled(short revents) { (void)revents; }
  /// How often a wait must look at the carrier itself (ms), or -1 when poll() reports hang-ups.
  virtual int carrierCheckMs() const { return -1; }
  /// Whether the line is this process's controlling terminal (then it carries the caller, and
  /// the sysop's console must not be drawn there).
  virtual bool isControllingTerminal() const { return false; }
  /// The call begins (the caller's ANSI wish known): a line that finds out the caller's character
  /// set does so now, waiting at most waitMs for the terminal's answers.
  virtual void startCall(bool ansi, int waitMs) {
    (void)ansi;
    (void)waitMs;
  }
  /// Whether the door's bytes from 0x80 up go to the caller as UTF-8.
  virtual bool sendsUtf8() const { return false; }
  /// Whether the door sends each line as it ends rather than a screen at a time: a serial port,
  /// where a screen drains at the modem's speed and the sysop's keys are looked at between lines.
  virtual bool takesEachLine() const { return false; }
  /// Takes the printable keys (space to '~') at the front of what the caller sent, at most room
  /// of them, appends them to typed and echoes them back at once; how many it took (0 also where
  /// the line cannot: a character set that translates, a line without a descriptor). A byte of
  /// any other kind stays to be read.
  virtual std::size_t echoTyped(std::string& typed, std::size_t room) {
    (void)typed;
    (void)room;
    return 0;
  }
  /// A prompt's typing taken on the line itself: what echoTyped() does, key after key, waiting
  /// between them on setFd, an epoll set of the wait's (Events.h: this line in watchedLine, the
  /// signals' wake-up in watchedWakeUp), until anything else comes: another byte (left to be
  /// read), a hang-up, a signal, the wake-up (its events put in wakeEvents), room keys taken.
  /// False, having done nothing, where the line cannot (one that filters or translates).
  virtual bool typeAlongOn(int setFd, std::string& typed, std::size_t room, short& wakeEvents) {
    (void)setFd, (void)typed, (void)room, (void)wakeEvents;
    return false;
  }
};

}  // namespace platform
