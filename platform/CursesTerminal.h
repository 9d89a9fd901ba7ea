// The sysop's terminal: draws the console model with ncurses (CP437 shown as
// Unicode) and reads the keyboard in keypad mode, function keys as PC scan codes.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <string>

#include "platform/ConsoleModel.h"
#include "platform/Keyboard.h"
#include "platform/SysopTerminal.h"

namespace platform {

/// The local terminal, opened on /dev/tty so that standard input and output stay free for a caller.
class CursesTerminal : public SysopTerminal {
 public:
  /// Opens the controlling terminal, or returns nothing when there is none to draw on (or TERM
  /// names no terminal). With standardStreamsToo, a process without a controlling terminal uses
  /// standard input and output when both are terminals (only where no caller can be there).
  static std::unique_ptr<CursesTerminal> open(bool standardStreamsToo = false);
  ~CursesTerminal() override;

  void present(const ConsoleModel& model) override;
  void suspend() override;
  void resume() override;

  std::string readKey() override;
  bool keyWaiting() override;
  int pollFd() const override { return fd_; }

 private:
  CursesTerminal() = default;
  void drain();
  int pairFor(int fg, int bg) const;

  void* screen_ = nullptr;  // SCREEN*
  void* in_ = nullptr;      // FILE*
  void* out_ = nullptr;     // FILE*
  int fd_ = -1;
  bool utf8_ = false;
  bool fullColour_ = false;
  bool suspended_ = false;
  int bellsShown_ = 0;
  std::deque<std::string> keys_;
  std::array<std::array<Cell, ConsoleModel::kCols>, ConsoleModel::kRows> shown_{};
  bool forceRedraw_ = true;
  bool presented_ = false;
};

}  // namespace platform
