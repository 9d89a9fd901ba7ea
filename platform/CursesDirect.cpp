// The sysop's terminal opened directly through ncurses, for a program linked with it.
#include "platform/CursesTerminal.h"
#include "platform/SysopTerminal.h"

namespace platform {

std::unique_ptr<SysopTerminal> openSysopTerminal(bool standardStreamsToo) {
  return CursesTerminal::open(standardStreamsToo);
}

}  // namespace platform
