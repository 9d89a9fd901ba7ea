// The sysop's side of the PC: the terminal that shows the console model and
// gives the local keys. It is opened only once the door knows that the
// terminal does not carry the caller; until then, and for good when it does,
// the console runs headless and no key is read.
#pragma once

#include <memory>

#include "platform/CallerLine.h"
#include "platform/ConsoleModel.h"
#include "platform/CursesTerminal.h"
#include "platform/Keyboard.h"

namespace platform {

/// Whether a descriptor is this process's controlling terminal (by the terminal's session, not its
/// device number: /dev/tty always reports its own).
bool isControllingTerminal(int fd);

/// The local terminal, opened on demand; a keyboard that has no keys until then.
class LocalConsole : public Keyboard {
 public:
  explicit LocalConsole(ConsoleModel& model) : model_(model) {}
  ~LocalConsole() override;

  /// Opens the terminal for a call whose line is known: never when the line is the controlling
  /// terminal, since the caller would then see the sysop's screen and use the sysop's keys.
  void openFor(const CallerLine& line);
  /// Opens the terminal for a local call.
  void openForLocalCall() { open(); }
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
  void open();
  ConsoleModel& model_;
  std::unique_ptr<CursesTerminal> terminal_;
  bool tried_ = false;
};

}  // namespace platform
