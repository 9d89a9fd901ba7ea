// The sysop's side of the PC: the terminal that shows the console model and
// gives the local keys. It is opened only once the door knows that the
// terminal does not carry the caller; until then, and for good when it does,
// the console runs headless and no key is read.
#pragma once

#include <memory>

#include "platform/CallerLine.h"
#include "platform/ConsoleModel.h"
#include "platform/SysopTerminal.h"
#include "platform/Keyboard.h"

namespace platform {

/// Whether a descriptor is a terminal: what isatty() asks, the terminal's modes read.
bool isTerminal(int fd);

/// Whether a descriptor is this process's controlling terminal (by the terminal's session, not its
/// device number: /dev/tty always reports its own).
bool isControllingTerminal(int fd);

/// Whether the door's controlling terminal is the sysop's own: there is one, and the door runs in a
/// process group of its own under the shell or program that leads the terminal's session. A door
/// that leads the session (forkpty, setsid, a board's pty), runs in the leader's own group (a
/// shell a board started without job control), or has no controlling terminal is on a board's.
bool terminalIsTheSysops();
/// Whether the door's process group is its controlling terminal's foreground group: a background
/// job that drew there would be stopped by the kernel.
bool inTheForeground();
/// Whether standard input is a terminal made for this call, as a board that pumps the caller's
/// socket to a pseudo-terminal of the door's own makes it: its session is led by the door, or by
/// the door's parent running it without job control (the board's shell). A daemon's terminal is led
/// further up, and an interactive shell runs the door as a job of its own.
bool standardInputIsMadeForTheCall();
/// Whether what the door writes to a descriptor may reach the caller, where the caller is on
/// standard input and output: it is the same open file as one of them, a socket, or a terminal
/// that is not the sysop's.
bool mayReachCaller(int fd);

/// The local terminal, opened on demand; a keyboard that has no keys until then.
class LocalConsole : public Keyboard {
 public:
  explicit LocalConsole(ConsoleModel& model) : model_(model) {}
  ~LocalConsole() override;

  /// Opens the terminal for a call whose line is known: never when the line is the controlling
  /// terminal, since the caller would then see the sysop's screen and use the sysop's keys.
  void openFor(const CallerLine& line);
  /// Opens the terminal for a game at the local keyboard: the controlling terminal, else standard
  /// input and output when they are a terminal. Whether it is open.
  bool openForLocalGame() {
    open(true);
    return isOpen();
  }
  /// Opens the controlling terminal for a call a drop file calls local. Whether it is open.
  bool openForLocalCall() {
    open(false);
    return isOpen();
  }
  /// Opens the terminal when a remote call fails before its line is known, unless the caller
  /// may be on it: callerMayBeHere, and standard input or output is the controlling terminal.
  void openBeforeLine(bool callerMayBeHere);
  /// Whether the sysop's terminal shows the console.
  bool isOpen() const { return terminal_ != nullptr; }
  /// Closes the terminal, leaving the last screen's text on it.
  void close();

  std::string readKey() override { return terminal_ ? terminal_->readKey() : std::string(); }
  bool keyWaiting() override { return terminal_ && terminal_->keyWaiting(); }
  int pollFd() const override { return terminal_ ? terminal_->pollFd() : -1; }

 private:
  void open(bool standardStreamsToo = false);
  ConsoleModel& model_;
  std::unique_ptr<SysopTerminal> terminal_;
  bool tried_ = false;
};

}  // namespace platform
