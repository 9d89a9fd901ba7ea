// The local terminal opened only where it cannot reach the caller.
#include "platform/LocalConsole.h"

#include <termios.h>
#include <unistd.h>

namespace platform {

bool isControllingTerminal(int fd) {
  // tcgetsid answers only for the calling process's own controlling terminal.
  return fd >= 0 && isatty(fd) && tcgetsid(fd) >= 0;
}

LocalConsole::~LocalConsole() { close(); }

void LocalConsole::open() {
  if (tried_) return;
  tried_ = true;
  terminal_ = CursesTerminal::open();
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
