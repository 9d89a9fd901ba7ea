// The entry of the terminal module that the door loads when it draws a console: everything
// ncurses needs stays out of a door that serves a caller alone.
#include "platform/CursesTerminal.h"

extern "C" __attribute__((visibility("default"))) platform::SysopTerminal* zmbOpenSysopTerminal(bool standardStreamsToo) {
  return platform::CursesTerminal::open(standardStreamsToo).release();
}
