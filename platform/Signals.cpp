// Signal handlers that only set a flag and wake the wait. The wake-up is a one-shot timer
// descriptor that every wait polls beside its own: a signal makes it readable at once, and it is
// never taken after that, so every later wait returns at once too. The main wait also sets it for
// its deadline, and poll() then sleeps with no timeout: a timeout is a kernel timer started and
// cancelled at every wait, a cost the caller pays at every key, where the wake-up is set once a
// deadline.
#include "platform/Signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Clock.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace {

volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gTerminate = 0;
int gWake = -1;
std::int64_t gWakeAt = -1;  // the steady clock's moment the wake-up is set for; -1: not set

// Waits that name moments this close together are taken as waits for the same deadline: a
// deadline's delay, worked out again at every wait, moves by the clocks' rounding, and the moment
// is told on the coarse clock (its tick is a few milliseconds, and it is the cheapest to read).
constexpr std::int64_t kSameMomentMs = 10;

bool signalled() { return gHangup != 0 || gTerminate != 0; }

// The wake-up made readable at once. A plain system call: it runs in the signal handler.
void wakeNow() {
  if (gWake < 0) return;
  itimerspec soon{};
  soon.it_value.tv_nsec = 1;
  syscall(SYS_timerfd_settime, gWake, 0, &soon, nullptr);
}

void onSignal(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) gHangup = 1;
  else gTerminate = 1;
  wakeNow();
  errno = saved;
}

}  // namespace

void setDisposition(int sig, void (*handler)(int)) {
  struct sigaction sa{};
  sa.sa_handler = handler;
  sigaction(sig, &sa, nullptr);
}

void installSignalHandlers() {
  // One descriptor, cheaper to make at every start than a pipe's two and its buffer.
  if (gWake < 0) gWake = sys::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  setDisposition(SIGHUP, onSignal);
  setDisposition(SIGTERM, onSignal);
  setDisposition(SIGINT, onSignal);
  setDisposition(SIGPIPE, SIG_IGN);
  // A door left in a background group of a terminal (a wrapper that did not exec it) is never
  // stopped by the kernel: setting that terminal's modes goes through, and reading it fails,
  // which ends the call as a hang-up does.
  setDisposition(SIGTTOU, SIG_IGN);
  setDisposition(SIGTTIN, SIG_IGN);
}

int signalWakeFd() { return gWake; }

bool wakeUpAfter(std::int64_t delayMs) {
  if (gWake < 0 || signalled()) return false;
  const std::int64_t at = steadyMillis(CLOCK_MONOTONIC_COARSE) + delayMs;
  if (gWakeAt >= 0 && at >= gWakeAt - kSameMomentMs && at <= gWakeAt + kSameMomentMs) return true;
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(delayMs / 1000);
  when.it_value.tv_nsec = static_cast<long>(delayMs % 1000) * 1000000;
  if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
  if (timerfd_settime(gWake, 0, &when, nullptr) != 0) return false;
  gWakeAt = at;
  // A signal whose wake-up the setting above replaced.
  if (signalled()) wakeNow();
  return true;
}

void cancelWakeUp() {
  if (gWakeAt < 0 || signalled()) return;
  const itimerspec off{};
  timerfd_settime(gWake, 0, &off, nullptr);
  gWakeAt = -1;
  if (signalled()) wakeNow();
}

void wakeUpSeen(short revents) {
  if (!(revents & POLLIN) || signalled()) return;
  std::uint64_t expirations = 0;
  [[maybe_unused]] const ssize_t n = sys::read(gWake, &expirations, sizeof expirations);
  gWakeAt = -1;
  if (signalled()) wakeNow();  // a signal's wake-up taken with the time's
}

void noteHangup() { gHangup = 1; }
bool hangupSignalled() { return gHangup != 0; }
bool terminateSignalled() { return gTerminate != 0; }

}  // namespace platform
