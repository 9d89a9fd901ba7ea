// The real poll() wait and the scripted one of the in-process tests.
#include "platform/Events.h"

#include <poll.h>
#include <sys/epoll.h>

#include <cerrno>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Signals.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace {

// Deadlines at least this far off are waited for on the wake-up.
constexpr std::int64_t kWakeUpFromMs = 2000;

}  // namespace

PollEvents::~PollEvents() {
  if (epollFd_ >= 0) sys::close(epollFd_);
}

// What epoll reports is what poll() would, bit for bit.
static_assert(EPOLLIN == POLLIN && EPOLLERR == POLLERR && EPOLLHUP == POLLHUP && EPOLLRDHUP == POLLRDHUP);

bool PollEvents::watching(int keyboardFd, int lineFd, int wakeFd) {
  const int wanted[3] = {keyboardFd, lineFd, wakeFd};
  if (made_ && wanted[0] == watched_[0] && wanted[1] == watched_[1] && wanted[2] == watched_[2]) return epollWatches_;
  // A set is made afresh, not changed: closing the old set takes every descriptor out of it,
  // also one whose file is still open elsewhere (a socket the BBS holds too), which a removal
  // after the descriptor was closed could not.
  if (epollFd_ >= 0) sys::close(epollFd_);
  made_ = true;
  epollWatches_ = false;
  for (int i = 0; i < 3; ++i) watched_[i] = wanted[i];
  epollFd_ = sys::epoll_create1(EPOLL_CLOEXEC);
  if (epollFd_ < 0) return false;
  // Each is reported in its own place (watchedKeyboard, watchedLine, watchedWakeUp).
  constexpr std::uint32_t kEvents[3] = {EPOLLIN, EPOLLIN | EPOLLRDHUP, EPOLLIN};
  for (std::uint32_t i = 0; i < 3; ++i) {
    if (wanted[i] < 0) continue;
    epoll_event e{};
    e.events = kEvents[i];
    e.data.u32 = i;
    // EPERM: a descriptor epoll cannot watch; EEXIST: the same one named twice.
    if (sys::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wanted[i], &e) != 0) return false;
  }
  epollWatches_ = true;
  return true;
}

void PollEvents::wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs, SendFirst send) {
  // Each is asked once a wait: the line's answers come through its character-set layer.
  const int keyboardFd = keyboard.pollFd();
  const int lineFd = line ? line->pollFd() : -1;
  const int wakeFd = signalWakeFd();
  const int carrierCheckMs = line ? line->carrierCheckMs() : -1;
  if (carrierCheckMs >= 0 && (timeoutMs < 0 || timeoutMs > carrierCheckMs)) timeoutMs = carrierCheckMs;
  // A far deadline (the inactivity limit, the caller's time) is left to the wake-up, set once for
  // it; a near one, as a modem line's carrier check, stays the wait's own.
  if (timeoutMs >= kWakeUpFromMs && wakeUpAfter(timeoutMs)) timeoutMs = -1;
  else if (timeoutMs < 0) cancelWakeUp();
  const int ms = timeoutMs < 0 ? -1 : static_cast<int>(timeoutMs > 86400000 ? 86400000 : timeoutMs);
  short seen[3] = {0, 0, 0};  // what the wait saw of the keyboard, the line and the wake-up
  int ready;
  // A set costs more to make than many poll() calls (three system calls that allocate, about
  // 30 us in all): the first wait, which sends the call's first screen on its way, is a poll(),
  // and the set is made at the next.
  const bool first = !waitedOnce_;
  waitedOnce_ = true;
  if (!first && watching(keyboardFd, lineFd, wakeFd)) {
    send();
    // The set already holds the descriptors: a wait asks the kernel to watch nothing anew.
    ready = waitOnWatchedSet(epollFd_, ms, seen);
  } else {
    pollfd fds[3];
    int at[3] = {-1, -1, -1};
    nfds_t n = 0;
    if (keyboardFd >= 0) at[watchedKeyboard] = static_cast<int>(n), fds[n++] = {keyboardFd, POLLIN, 0};
    if (lineFd >= 0) at[watchedLine] = static_cast<int>(n), fds[n++] = {lineFd, POLLIN | POLLRDHUP, 0};
    if (wakeFd >= 0) at[watchedWakeUp] = static_cast<int>(n), fds[n++] = {wakeFd, POLLIN, 0};
    send();
    ready = poll(fds, n, ms);
    for (int i = 0; i < 3 && ready > 0; ++i)
      if (at[i] >= 0) seen[i] = fds[at[i]].revents;
  }
  if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  if (ready > 0) wakeUpSeen(seen[watchedWakeUp]);
  if (lineFd >= 0 && ready >= 0) line->polled(seen[watchedLine]);
  // A sysop's terminal that has gone away would report itself ready forever: take it as
  // the hang-up that the system normally signals, so the door ends instead of spinning.
  if (keyboardFd >= 0 && (seen[watchedKeyboard] & (POLLHUP | POLLERR | POLLNVAL))) noteHangup();
}

bool PollEvents::typeAlong(Keyboard& keyboard, CallerLine& line, std::int64_t timeoutMs, std::string& typed,
                           std::size_t room, SendFirst send) {
  // Only where the wait's own answers tell all the door would look at between keys: no keyboard,
  // a carrier that waits and reads report, a deadline on the wake-up.
  if (keyboard.pollFd() >= 0 || line.carrierCheckMs() >= 0 || timeoutMs < kWakeUpFromMs || room == 0) return false;
  const int lineFd = line.pollFd(), wakeFd = signalWakeFd();
  if (lineFd < 0 || wakeFd < 0 || !waitedOnce_ || !watching(-1, lineFd, wakeFd) || !wakeUpAfter(timeoutMs))
    return false;
  // The set and the wake-up are ready: what the door has queued goes out before any echo.
  send();
  // A line that takes the keys itself, between its own waits on the set, ends at the wake-up.
  short wake = 0;
  if (line.typeAlongOn(epollFd_, typed, room, wake)) {
    wakeUpSeen(wake);
    return true;
  }
  // The deadline is told on the coarse clock, the cheapest (its tick is a few milliseconds); the
  // wake-up set for it is what ends a wait.
  const std::int64_t deadline = steadyMillis(CLOCK_MONOTONIC_COARSE) + timeoutMs;
  std::size_t taken = 0;
  while (taken < room) {
    const std::size_t n = line.echoTyped(typed, room - taken);
    taken += n;
    // The carrier is looked at after each echo, as the door does.
    if (n > 0 && !(line.modemStatus() & msr::carrier)) break;
    if (line.byteWaiting()) {
      if (n > 0) continue;  // more keys came together
      break;                // a byte of another kind: the door's
    }
    short seen[3] = {0, 0, 0};
    const int ready = waitOnWatchedSet(epollFd_, -1, seen);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (ready <= 0) break;  // a signal
    line.polled(seen[watchedLine]);
    if (seen[watchedWakeUp]) {
      wakeUpSeen(seen[watchedWakeUp]);
      break;
    }
    // A hang-up, or the deadline met before its wake-up came: the door sees to them.
    if ((seen[watchedLine] & (POLLHUP | POLLRDHUP | POLLERR)) || steadyMillis(CLOCK_MONOTONIC_COARSE) >= deadline) break;
  }
  return true;
}

void ScriptedEvents::wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs, SendFirst send) {
  send();
  if (keyboard.keyWaiting() || (line && (line->byteWaiting() || !(line->modemStatus() & msr::carrier)))) {
    zeroWaitsInRow_ = 0;
    return;
  }
  if (!steps_.empty()) {
    auto step = std::move(steps_.front());
    steps_.pop_front();
    zeroWaitsInRow_ = 0;
    step();
    return;
  }
  if (timeoutMs < 0) throw ScriptStuck{"the door waits for input that the script never gives"};
  // A loop that keeps asking for a zero wait would spin a real CPU.
  if (timeoutMs == 0 && ++zeroWaitsInRow_ > 1000) throw ScriptStuck{"busy loop: zero-length waits"};
  if (timeoutMs > 0) zeroWaitsInRow_ = 0;
  movedMs_ += timeoutMs;
  if (movedMs_ > budgetMs) throw ScriptStuck{"the door keeps waiting: clock budget used up"};
  clock_.advanceMillis(timeoutMs);
}

}  // namespace platform
