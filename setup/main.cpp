// ZMBINIT: the sysop's set-up utility, which writes ZMB.CFG for the door.
#include <cstdio>

#include "platform/ConsoleModel.h"
#include "platform/CursesTerminal.h"
#include "platform/Events.h"
#include "platform/Signals.h"
#include "setup/Dialogue.h"

int main() {
  platform::installSignalHandlers();
  platform::ConsoleModel console;
  auto terminal = platform::CursesTerminal::open();
  if (!terminal) {
    std::fputs("zmbinit: it asks its questions on a terminal, and none is open here.\n", stderr);
    return 1;
  }
  console.attachView(terminal.get());
  platform::PollEvents events;
  setup::Dialogue dialogue(console, *terminal, events);
  const int status = dialogue.run();
  terminal.reset();
  return status;
}
