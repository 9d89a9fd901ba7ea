// The local terminal opened only where it cannot reach the caller.
#include "platform/LocalConsole.h"
#include "platform/SystemCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace platform {

bool isTerminal(int fd) {
  termios modes{};
  return tcgetattr(fd, &modes) == 0;
}

bool isControllingTerminal(int fd) {
  // tcgetpgrp answers only for the calling process's own controlling terminal (and, unlike
  // tcgetsid, is answered rightly under qemu-user too).
  return fd >= 0 && isTerminal(fd) && sys::tcgetpgrp(fd) >= 0;
}

bool terminalIsTheSysops() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (tty < 0) return false;  // no controlling terminal
  sys::close(tty);
  // Under the sysop's shell the door is a job of its own; under a board it leads the session, or
  // shares the group of the shell the board started for it.
  const pid_t session = sys::getsid(0);
  return session > 0 && sys::getpgrp() != session;
}

bool inTheForeground() {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (tty < 0) return false;
  const pid_t foreground = sys::tcgetpgrp(tty);
  sys::close(tty);
  return foreground > 0 && foreground == sys::getpgrp();
}

bool standardInputIsMadeForTheCall() {
  if (!isControllingTerminal(0)) return false;
  const pid_t leader = sys::getsid(0);  // a controlling terminal is its session's
  // The door leads it (a forkpty for the door), or the board's shell that leads it started the
  // door without job control. An interactive shell's job, or a daemon's child, is on a terminal
  // that was there before the call.
  return leader > 0 && (leader == sys::getpid() || (leader == sys::getppid() && sys::getpgrp() == leader));
}

bool mayReachCaller(int fd) {
  struct stat st{};
  if (sys::fstat(fd, &st) != 0) return false;
  if (S_ISSOCK(st.st_mode)) return true;
  if (isTerminal(fd)) return !terminalIsTheSysops();
  for (int stdio : {0, 1}) {
    struct stat other{};
    if (fd != stdio && sys::fstat(stdio, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
      return true;
  }
  return false;
}

LocalConsole::~LocalConsole() { close(); }

void LocalConsole::open(bool standardStreamsToo) {
  if (tried_) return;
  tried_ = true;
  terminal_ = openSysopTerminal(standardStreamsToo);
  if (terminal_) {
    model_.attachView(terminal_.get());
    model_.present();  // what the door has written so far
  }
}

void LocalConsole::openFor(const CallerLine& line) {
  if (line.isControllingTerminal()) {
    tried_ = true;  // the caller's terminal: headless for the whole call
    return;
  }
  open();
}

void LocalConsole::openBeforeLine(bool callerMayBeHere) {
  if (callerMayBeHere && (isControllingTerminal(0) || isControllingTerminal(1))) return;
  open();
}

void LocalConsole::close() {
  if (!terminal_) return;
  model_.attachView(nullptr);
  terminal_.reset();
}

}  // namespace platform
