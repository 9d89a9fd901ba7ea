// A serial device through termios: speed and framing from the port text, the
// modem status register built from the line's modem signals, DTR kept up.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FdLine.h"
#include "platform/Files.h"
#include "platform/LocalConsole.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace {

speed_t speedFor(long bps) {
  switch (bps) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

class SerialLine : public FdLine {
 public:
  SerialLine(int fd, bool modemLines, std::optional<termios> handBack)
      : FdLine(fd, fd, true), modemLines_(modemLines), handBack_(handBack) {}

  std::uint8_t modemStatus() override {
    if (!modemLines_) return FdLine::modemStatus();
    int bits = 0;
    if (sys::ioctl(inFd_, TIOCMGET, &bits) != 0) return hungUp_ ? 0 : msr::carrier;
    std::uint8_t v = 0;
    if (bits & TIOCM_CAR) v |= msr::carrier;
    if (bits & TIOCM_DSR) v |= msr::dsr;
    if (bits & TIOCM_CTS) v |= msr::cts;
    if (bits & TIOCM_RNG) v |= msr::ring;
    return hungUp_ ? 0 : v;
  }

  void setModemControl(std::uint8_t value) override {
    control_ = value;
    if (!modemLines_ || closed_) return;
    int bits = 0;
    if (sys::ioctl(inFd_, TIOCMGET, &bits) != 0) return;
    bits = (bits & ~(TIOCM_DTR | TIOCM_RTS)) | ((value & mcr::dtr) ? TIOCM_DTR : 0) |
           ((value & mcr::rts) ? TIOCM_RTS : 0);
    sys::ioctl(inFd_, TIOCMSET, &bits);
  }

  void close() override {
    if (closed_) return;
    termios t{};
    if (handBack_) {
      // The board's own line goes back as the board set it (it holds the device open itself).
      tcsetattr(inFd_, TCSANOW, &*handBack_);
    } else if (tcgetattr(inFd_, &t) == 0) {
      // Without HUPCL the driver leaves DTR as it is when the device closes.
      t.c_cflag &= ~HUPCL;
      tcsetattr(inFd_, TCSANOW, &t);
    }
    FdLine::close();
  }

  int carrierCheckMs() const override { return modemLines_ ? 1000 : -1; }
  bool takesEachLine() const override { return modemLines_; }  // a real port, not a terminal device

 private:
  bool modemLines_;
  std::optional<termios> handBack_;  // a board's line: its modes as the door found them
};

}  // namespace

std::unique_ptr<CallerLine> makeDeviceLine(const std::string& path, const PortText& text, int line) {
  if (path.empty()) throw IoError(err::badFileName, line, "no device for the port");
  // Opened without waiting for carrier and without becoming the controlling terminal.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    throw IoError(e == EACCES || e == EPERM ? err::permissionDenied : 68, line, path + ": cannot open the port");
  }
  if (!isTerminal(fd)) return std::make_unique<FdLine>(fd, fd, true);
  return makeSerialLine(fd, text, path, false, line);
}

std::unique_ptr<CallerLine> makeSerialLine(int fd, const PortText& text, const std::string& name, bool handedOver,
                                           int line) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) {
    sys::close(fd);
    throw IoError(err::deviceIoError, line, name + ": not a serial port");
  }
  const termios found = t;
  // Without framing in the port text the device keeps its own; raw mode would reset it to 8N1.
  const tcflag_t framing = t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  setRawMode(t);
  t.c_cflag = (t.c_cflag & ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) | framing | CLOCAL | CREAD;
  // The port text's CS, DS and CD: no waiting for the modem's lines, and no XON/XOFF either,
  // whatever the device was left with (a modem holding CTS low would stall every send).
  t.c_cflag &= ~CRTSCTS;
  t.c_iflag &= ~(IXON | IXOFF | IXANY);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  if (text.speed) {
    const speed_t s = speedFor(text.speed);
    if (s == B0) {
      sys::close(fd);
      throw IoError(err::illegalFunctionCall, line, name + ": speed not supported");
    }
    cfsetspeed(&t, s);
  }
  if (text.dataBits) {
    t.c_cflag &= ~CSIZE;
    t.c_cflag |= text.dataBits == 5 ? CS5 : text.dataBits == 6 ? CS6 : text.dataBits == 7 ? CS7 : CS8;
  }
  if (text.parity) {
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    if (text.parity == 'E') t.c_cflag |= PARENB;
    if (text.parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (text.parity == 'M') t.c_cflag |= PARENB | PARODD | CMSPAR;
    if (text.parity == 'S') t.c_cflag |= PARENB | CMSPAR;
  }
  if (text.stopBits == 2) t.c_cflag |= CSTOPB;
  if (text.stopBits == 1) t.c_cflag &= ~CSTOPB;
  if (tcsetattr(fd, TCSANOW, &t) != 0) {
    sys::close(fd);
    throw IoError(err::deviceIoError, line, name + ": cannot set up the port");
  }
  int bits = 0;
  const bool modemLines = sys::ioctl(fd, TIOCMGET, &bits) == 0;
  auto port = std::make_unique<SerialLine>(fd, modemLines, handedOver ? std::optional<termios>(found) : std::nullopt);
  port->setModemControl(mcr::dtr | mcr::rts);
  return port;
}

}  // namespace platform
