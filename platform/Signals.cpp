// Signal handlers that only set a flag and wake the wait through a pipe.
#include "platform/Signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

volatile sig_atomic_t gHangup = 0;
volatile sig_atomic_t gTerminate = 0;
int gPipe[2] = {-1, -1};

void onSignal(int sig) {
  const int saved = errno;
  if (sig == SIGHUP) gHangup = 1;
  else gTerminate = 1;
  if (gPipe[1] >= 0) {
    const char b = 1;
    [[maybe_unused]] auto r = write(gPipe[1], &b, 1);
  }
  errno = saved;
}

}  // namespace

void installSignalHandlers() {
  if (gPipe[0] < 0 && pipe2(gPipe, O_NONBLOCK | O_CLOEXEC) != 0) gPipe[0] = gPipe[1] = -1;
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

int signalPipeFd() { return gPipe[0]; }
void noteHangup() { gHangup = 1; }
bool hangupSignalled() { return gHangup != 0; }
bool terminateSignalled() { return gTerminate != 0; }

}  // namespace platform
