// Lines on plain descriptors: standard input and output, an inherited descriptor.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/FdLine.h"
#include "platform/Files.h"
#include "platform/LocalConsole.h"
#include "platform/Signals.h"
#include "platform/SystemCalls.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace platform {

FdLine::FdLine(int inFd, int outFd, bool ownsFds) : inFd_(inFd), outFd_(outFd), owns_(ownsFds) {
  // An inherited line is the door's alone: the sysop's shell must not get the caller's socket.
  if (owns_) fcntl(inFd_, F_SETFD, FD_CLOEXEC);
  // Writes must never block: a caller who stops reading would hold the door in write() for ever.
  // Reads do not either, so that one read says whether bytes wait. A socket is asked so call by
  // call, leaving its flags alone (a BBS that shares it keeps it as it was, even if the door is
  // killed); any other descriptor is made non-blocking for the call and put back at close.
  struct stat st{};
  sockets_ = sys::fstat(inFd_, &st) == 0 && S_ISSOCK(st.st_mode) && sys::fstat(outFd_, &st) == 0 &&
             S_ISSOCK(st.st_mode);
  if (sockets_) {
    // A screen goes to a TCP caller at once, not held back for the caller's delayed ACK of the
    // last small write (a unix socket refuses the option, and needs none).
    const int on = 1;
    sys::setsockopt(outFd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return;
  }
  for (auto [fd, saved] : {std::pair{inFd_, &restoreInFlags_}, std::pair{outFd_, &restoreFlags_}}) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0) *saved = flags;
  }
}

FdLine::~FdLine() { close(); }

void FdLine::makeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return;
  restore_ = t;
  restoreFd_ = fd;
  setRawMode(t);
  t.c_iflag &= ~(IXON | IXOFF | IXANY);  // XON and XOFF from the caller are keys like any other
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  tcsetattr(fd, TCSANOW, &t);
}

void FdLine::close() {
  if (closed_) return;
  closed_ = true;
  if (restore_) tcsetattr(restoreFd_, TCSANOW, &*restore_);
  if (restoreFlags_ >= 0) fcntl(outFd_, F_SETFL, restoreFlags_);
  if (restoreInFlags_ >= 0) fcntl(inFd_, F_SETFL, restoreInFlags_);
  if (owns_) {
    sys::close(inFd_);
    if (outFd_ != inFd_) sys::close(outFd_);
  }
}

namespace {

// When the line was last heard from is kept to the clock's tick (a few ms), which is all its
// 50 ms window needs, and the cheapest clock there is: it is read several times a key.
std::int64_t heardClockMs() { return steadyMillis(CLOCK_MONOTONIC_COARSE); }

}  // namespace

bool FdLine::writeAll(std::string_view bytes) {
  // The limit runs from the moment the line is found full after the caller last took bytes; a
  // send the line takes at once reads no clock.
  std::int64_t giveUpAt = -1;
  while (!bytes.empty() && !hungUp_) {
    const ssize_t n = sendOnce(bytes);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      giveUpAt = -1;  // the caller took bytes: the limit starts again
      continue;
    }
    switch (n < 0 ? errno : EAGAIN) {
      case EINTR: continue;
      case EAGAIN: {
        // The line is full: wait until it drains, but not past the limit, a hang-up, a lost
        // carrier or the BBS ending the door. The bytes not sent are dropped with the call.
        if (hangupSignalled() || terminateSignalled()) return false;
        const std::int64_t now = steadyMillis();
        if (giveUpAt < 0) giveUpAt = now + (sendLimit_ ? sendLimit_() : 5 * 60 * 1000);
        const std::int64_t left = giveUpAt - now;
        if (left <= 0) {
          hungUp_ = true;  // a caller who takes nothing is treated as one who has gone
          return false;
        }
        pollfd p[2] = {{outFd_, POLLOUT, 0}, {signalWakeFd(), POLLIN, 0}};
        const int check = carrierCheckMs();
        const std::int64_t wait = check >= 0 && check < left ? check : left;
        poll(p, signalWakeFd() >= 0 ? 2 : 1, static_cast<int>(wait > 86400000 ? 86400000 : wait));
        wakeUpSeen(p[1].revents);
        if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) hungUp_ = true;
        if (check >= 0 && !(modemStatus() & msr::carrier)) hungUp_ = true;
        continue;
      }
      case EPIPE:
      case EIO:
      case ECONNRESET:
      case ENXIO:
      case ENOTCONN:
        hungUp_ = true;
        return false;
      default: throw IoError(err::deviceIoError, __LINE__, std::string("caller's line: ") + std::strerror(errno));
    }
  }
  return !hungUp_;
}

void FdLine::send(std::string_view bytes) {
  if (closed_) return;
  writeAll(bytes);
}

bool FdLine::isControllingTerminal() const {
  return platform::isControllingTerminal(inFd_) || platform::isControllingTerminal(outFd_);
}

namespace {

// How long what the line last told holds: within it, the carrier is not asked of poll() again.
constexpr std::int64_t kHeardForMs = 50;

}  // namespace

void FdLine::heardNow() { heardAtMs_ = heardClockMs(); }

void FdLine::polled(short revents) {
  if (revents & (POLLERR | POLLNVAL)) hungUp_ = true;
  // poll() has just looked: without POLLIN there is nothing to read, and no read is made until
  // a later poll() says there is.
  drained_ = !(revents & POLLIN);
  if (revents & (POLLHUP | POLLRDHUP)) {
    // A hang-up with bytes still unread: they are taken first, and the carrier goes
    // when a read finds the end of the stream.
    drained_ = false;
    if (!(revents & POLLIN)) hungUp_ = true;
    else if (taken_ >= buffer_.size()) byteWaiting();
    return;
  }
  heardNow();
  heardByPoll_ = true;
}

bool FdLine::peerPresent() {
  if (hungUp_) return false;
  if (heardAtMs_ >= 0 && heardClockMs() - heardAtMs_ < kHeardForMs) return true;
  pollfd p{inFd_, POLLIN | POLLRDHUP, 0};
  const int ready = poll(&p, 1, 0);
  if (ready >= 0) polled(p.revents);  // none ready: revents is 0, nothing to read and no hang-up
  return !hungUp_;
}

bool FdLine::byteWaiting() {
  if (taken_ < buffer_.size()) return true;
  if (closed_ || hungUp_) return false;
  buffer_.clear();
  taken_ = 0;
  while (buffer_.empty() && !drained_) {
    char buf[512];
    const std::size_t n = readSome(buf, sizeof buf);
    if (n == 0) return false;
    // Bytes a poll() has just told of were heard when it told; any others are heard now.
    if (!heardByPoll_) heardNow();
    heardByPoll_ = false;
    // A telnet line may take all of it as commands, and read again.
    if (filters_) received(buf, n);
    else buffer_.append(buf, n);
  }
  return !buffer_.empty();
}

std::size_t FdLine::readNothing(ssize_t n) {
  if (n == 0 || errno == EIO || errno == ECONNRESET || errno == ENXIO) {
    hungUp_ = true;
    return 0;
  }
  if (errno == EAGAIN || errno == EINTR) return 0;
  throw IoError(err::deviceIoError, __LINE__, std::string("caller's line: ") + std::strerror(errno));
}

namespace {

// How many of the bytes at the front are printable keys (space to '~'), at most room of them.
std::size_t printableKeys(std::string_view bytes, std::size_t room) {
  std::size_t keys = 0;
  while (keys < room && keys < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[keys]);
    if (b < 32 || b > 126) break;
    ++keys;
  }
  return keys;
}

}  // namespace

std::size_t FdLine::echoTyped(std::string& typed, std::size_t room) {
  if (!byteWaiting()) return 0;
  const std::string_view held = std::string_view(buffer_).substr(taken_);
  const std::string_view keys = held.substr(0, printableKeys(held, room));
  if (keys.empty()) return 0;
  taken_ += keys.size();
  typed.append(keys);
  send(keys);  // the line's own send: a telnet line's bytes keep their order
  return keys.size();
}

bool FdLine::typeAlongOn(int setFd, std::string& typed, std::size_t room, short& wakeEvents) {
  if (filters_ || closed_) return false;
  // All in one function, with no clock read and no call through the line's table between keys:
  // a key as a caller types it finds the CPU's caches cold, and each line of code and data taken
  // between two keys is paid for then. A read's keys are echoed from where they were read; only
  // what the door is left to take is kept. The carrier is what the reads, sends and waits tell.
  std::size_t left = room;
  char buf[512];
  while (left > 0 && !hungUp_) {
    std::string_view got;
    const bool held = taken_ < buffer_.size();
    if (held) {
      got = std::string_view(buffer_).substr(taken_);
    } else if (!drained_) {
      const std::size_t n = readSome(buf, sizeof buf);
      if (n == 0) {
        drained_ = true;  // nothing more until the wait says so (or the end: hungUp_)
        continue;
      }
      heardByPoll_ = false;
      got = std::string_view(buf, n);
    } else {
      short seen[3] = {0, 0, 0};
      const int ready = waitOnWatchedSet(setFd, -1, seen);
      if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
      if (ready <= 0) break;  // a signal
      const short lineEvents = seen[watchedLine];
      // Written only when the wake-up came: the caller's frame is a line of its own.
      if (seen[watchedWakeUp]) wakeEvents = seen[watchedWakeUp];
      if (lineEvents & (POLLHUP | POLLRDHUP | POLLERR)) {
        FdLine::polled(lineEvents);  // a hang-up, taken as after any wait
        break;
      }
      // As polled() takes them, but the moment heard is noted once, when the typing ends.
      drained_ = !(lineEvents & POLLIN);
      heardByPoll_ = true;
      if (seen[watchedWakeUp]) break;
      continue;
    }
    const std::size_t keys = printableKeys(got, left);
    if (held) {
      taken_ += keys;
    } else if (keys < got.size()) {
      buffer_.assign(got.substr(keys));  // the rest of the read is the door's
      taken_ = 0;
    }
    if (keys == 0) break;
    typed.append(got.data(), keys);
    // The echo in one send, as the line nearly always takes it; what it did not take, as any send.
    const ssize_t sent = sendOnce(got.substr(0, keys));
    const std::size_t done = sent > 0 ? static_cast<std::size_t>(sent) : 0;
    if (done < keys) writeAll(got.substr(done, keys - done));
    left -= keys;
    if (keys < got.size()) break;
  }
  heardNow();
  return true;
}

std::uint8_t FdLine::readByte() {
  if (!byteWaiting()) return 0;
  return static_cast<std::uint8_t>(buffer_[taken_++]);
}

std::uint8_t FdLine::modemStatus() {
  return peerPresent() ? (msr::carrier | msr::dsr | msr::cts) : 0;
}

std::unique_ptr<CallerLine> openDevice(const PortDevice& device, const PortText& text, int line) {
  switch (device.kind) {
    case PortDevice::Kind::stdio: {
      auto line = std::make_unique<FdLine>(0, 1, false);
      line->makeRaw(0);  // a terminal put in raw mode; anything else left as it is
      return line;
    }
    case PortDevice::Kind::fd:
      if (fcntl(device.fd, F_GETFD) < 0)
        throw IoError(68, line, "descriptor " + std::to_string(device.fd) + " is not open");
      return std::make_unique<FdLine>(device.fd, device.fd, true);
    case PortDevice::Kind::telnet:
      if (fcntl(device.fd, F_GETFD) < 0)
        throw IoError(68, line, "descriptor " + std::to_string(device.fd) + " is not open");
      return makeTelnetLine(device.fd);
    case PortDevice::Kind::device: break;
  }
  return makeDeviceLine(device.path, text, line);
}

}  // namespace platform
