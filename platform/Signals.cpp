// Signal handlers that only set a flag and wake the wait through an event counter: once a
// signal has come, the counter stays readable, so every later wait returns at once too.
#include "platform/Signals.h"

#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <cerrno>

namespace platform {
namespace {

volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gTerminate = 0;
int gWake = -1;

void onSignal(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) gHangup = 1;
  else gTerminate = 1;
  if (gWake >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto r = write(gWake, &one, sizeof one);
  }
  errno = saved;
}

}  // namespace

void installSignalHandlers() {
  // One descriptor, cheaper to make at every start than a pipe's two and its buffer.
  if (gWake < 0) gWake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  struct sigaction sa{};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGHUP, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
  // A door left in a background group of a terminal (a wrapper that did not exec it) is never
  // stopped by the kernel: setting that terminal's modes goes through, and reading it fails,
  // which ends the call as a hang-up does.
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
}

int signalWakeFd() { return gWake; }
void noteHangup() { gHangup = 1; }
bool hangupSignalled() { return gHangup != 0; }
bool terminateSignalled() { return gTerminate != 0; }

}  // namespace platform
