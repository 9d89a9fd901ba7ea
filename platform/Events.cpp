// The real poll() wait and the scripted one of the in-process tests.
#include "platform/Events.h"

#include <poll.h>

#include <cerrno>
#include <stdexcept>

#include "platform/Clock.h"
#include "platform/Signals.h"

namespace platform {
namespace {

// Deadlines at least this far off are waited for on the wake-up.
constexpr std::int64_t kWakeUpFromMs = 2000;

}  // namespace

void PollEvents::wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs) {
  // Each is asked once a wait: the line's answers come through its character-set layer.
  const int keyboardFd = keyboard.pollFd();
  const int lineFd = line ? line->pollFd() : -1;
  const int carrierCheckMs = line ? line->carrierCheckMs() : -1;
  pollfd fds[3];
  nfds_t n = 0;
  if (keyboardFd >= 0) fds[n++] = {keyboardFd, POLLIN, 0};
  if (lineFd >= 0) fds[n++] = {lineFd, POLLIN | POLLRDHUP, 0};
  const nfds_t wakeAt = n;
  fds[n++] = {signalWakeFd(), POLLIN, 0};
  if (carrierCheckMs >= 0 && (timeoutMs < 0 || timeoutMs > carrierCheckMs)) timeoutMs = carrierCheckMs;
  // A far deadline (the inactivity limit, the caller's time) is left to the wake-up, set once for
  // it; a near one, as a modem line's carrier check, stays poll()'s own.
  if (timeoutMs >= kWakeUpFromMs && wakeUpAfter(timeoutMs)) timeoutMs = -1;
  else if (timeoutMs < 0) cancelWakeUp();
  const int ms = timeoutMs < 0 ? -1 : static_cast<int>(timeoutMs > 86400000 ? 86400000 : timeoutMs);
  const nfds_t lineAt = keyboardFd >= 0 ? 1 : 0;
  const int ready = poll(fds, n, ms);
  if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  if (ready > 0) wakeUpSeen(fds[wakeAt].revents);
  if (lineFd >= 0 && ready >= 0) line->polled(fds[lineAt].revents);
  // A sysop's terminal that has gone away would report itself ready forever: take it as
  // the hang-up that the system normally signals, so the door ends instead of spinning.
  if (keyboardFd >= 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) noteHangup();
}

void ScriptedEvents::wait(Keyboard& keyboard, CallerLine* line, std::int64_t timeoutMs) {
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
