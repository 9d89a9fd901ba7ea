// A caller's line on file descriptors: the common part of the serial device,
// standard input and output, an inherited descriptor and a telnet socket.
#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/CallerLine.h"
#include "platform/Lines.h"
#include "platform/SystemCalls.h"

namespace platform {

/// Raw mode, as the C library's cfmakeraw() sets it: no input or output processing, no echo,
/// line editing or keyboard signals, eight data bits, and a read that returns at the first byte.
inline void setRawMode(termios& t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag = (t.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

/// Reads and writes bytes on descriptors; a hang-up shows as a lost carrier.
class FdLine : public CallerLine {
 public:
  FdLine(int inFd, int outFd, bool ownsFds);
  ~FdLine() override;

  void send(std::string_view bytes) override;
  bool byteWaiting() override;
  std::uint8_t readByte() override;
  std::uint8_t modemStatus() override;
  void setSendLimit(SendLimit limit) override { sendLimit_ = std::move(limit); }
  std::uint8_t modemControl() override { return control_; }
  void setModemControl(std::uint8_t value) override { control_ = value; }
  void close() override;
  int pollFd() const override { return inFd_; }
  void polled(short revents) override;
  bool isControllingTerminal() const override;
  std::size_t echoTyped(std::string& typed, std::size_t room) override;
  bool typeAlongOn(int setFd, std::string& typed, std::size_t room, short& wakeEvents) override;

  /// Puts a terminal descriptor in raw mode for the call and restores it on close; any other
  /// descriptor is left as it is.
  void makeRaw(int fd);

 protected:
  /// Writes bytes whole; false when the caller has hung up.
  bool writeAll(std::string_view bytes);
  /// One send of bytes: how many the line took, or -1 with errno.
  ssize_t sendOnce(std::string_view bytes) const {
    return sockets_ ? sys::send(outFd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                    : sys::write(outFd_, bytes.data(), bytes.size());
  }
  /// One read of what the line has, into buf: how many bytes; 0 where none wait (or the line has
  /// ended: hungUp_ set). A failure of another kind throws IoError.
  std::size_t readSome(char* buf, std::size_t size) {
    const ssize_t n = sockets_ ? sys::recv(inFd_, buf, size, MSG_DONTWAIT) : sys::read(inFd_, buf, size);
    if (n <= 0) return readNothing(n);
    // Less than a buffer full: that was all there was, and poll() will say when more comes.
    drained_ = static_cast<std::size_t>(n) < size;
    return static_cast<std::size_t>(n);
  }
  /// A read that brought no byte: 0, with hungUp_ set where the line has ended; a failure of
  /// another kind throws IoError.
  std::size_t readNothing(ssize_t n);
  /// Takes bytes as they came off the line; a telnet line filters them first.
  virtual void received(const char* data, std::size_t size) { buffer_.append(data, size); }
  /// Whether the other end is still there, as far as poll() can tell: asked again only when the
  /// line has not been heard from for a moment (a wait's poll, a read, a send all tell).
  bool peerPresent();
  /// Notes that the line was just seen alive.
  void heardNow();

  // What a typed key looks at comes first, together: a key as a caller types it finds the
  // caches cold, and each line of the object it touches is fetched then.
  int inFd_, outFd_;
  bool hungUp_ = false;
  bool closed_ = false;
  bool sockets_ = false;      // both descriptors are sockets: non-blocking call by call
  bool drained_ = false;      // the last read took all there was: no read until poll() says more
  bool heardByPoll_ = false;  // set by poll(), for the read that follows it
  bool filters_ = false;      // what is read goes through received() (telnet's commands)
  bool owns_;
  std::uint8_t control_ = mcr::dtr | mcr::rts;
  std::size_t taken_ = 0;
  std::string buffer_;
  std::int64_t heardAtMs_ = -1;  // when the line was last seen alive (monotonic ms)
  std::optional<termios> restore_;
  int restoreFd_ = -1;
  int restoreFlags_ = -1;    // the output descriptor's flags before the call made it non-blocking
  int restoreInFlags_ = -1;  // and the input descriptor's
  SendLimit sendLimit_;  // none: five minutes
};

/// A telnet line on an inherited socket.
std::unique_ptr<CallerLine> makeTelnetLine(int fd);
/// A serial device through termios.
std::unique_ptr<CallerLine> makeDeviceLine(const std::string& path, const PortText& text, int line);
/// A serial line on an open terminal descriptor (owned from now on), set up as a device line is;
/// a line a board handed over gets its modes back at close.
std::unique_ptr<CallerLine> makeSerialLine(int fd, const PortText& text, const std::string& name, bool handedOver,
                                           int line);

}  // namespace platform
