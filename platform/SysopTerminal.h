// The sysop's terminal as both programs see it: a view of the console model and the keyboard.
// Two ways to open it, chosen when linking: directly (the set-up utility), or by loading the
// terminal module only when a console is wanted (the door, whose callers never need it).
#pragma once

#include <memory>

#include "platform/ConsoleModel.h"
#include "platform/Keyboard.h"

namespace platform {

/// A terminal that shows the console model and gives the local keys.
class SysopTerminal : public ConsoleView, public Keyboard {};

/// Opens the controlling terminal, or nothing when there is none to draw on (or TERM names no
/// terminal, or the terminal module cannot be loaded: then why goes to standard error). With
/// standardStreamsToo, a process without a controlling terminal uses standard input and output
/// when both are terminals (only where no caller can be there).
std::unique_ptr<SysopTerminal> openSysopTerminal(bool standardStreamsToo = false);

}  // namespace platform
