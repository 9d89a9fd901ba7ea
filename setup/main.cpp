// ZMBINIT: the sysop's set-up utility, which writes ZMB.CFG for the door.
#include <cstdio>

#include "platform/ConsoleModel.h"
#include "platform/SysopTerminal.h"
#include "platform/Events.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "setup/Dialogue.h"

namespace {

// Opens the sysop's terminal, runs one set-up dialogue on it and passes the dialogue's status on
// as the exit status. An information option is answered first and ends the program without needing
// a terminal.
constexpr const char* kUsage =
    "Usage: zmbinit\n"
    "\n"
    "Asks which BBS package runs the board and where its drop file lives, and writes\n"
    "ZMB.CFG in the current folder. Run it in the door's folder, as the board's user:\n"
    "  cd /var/games/zambrel && sudo -u bbs /usr/games/zmbinit\n"
    "On Linux, answer the drive question with an empty line and the directory\n"
    "question with the drop file's folder (for example /var/bbs/node1).\n"
    "It ends by showing the line that starts the door (zmbdoor(6)).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int status = platform::answerInformationOption(argc, argv, "zmbinit", kUsage); status >= 0)
    return status;
  // Has to come before the dialogue, whose key loop polls the signal flags to notice a stop
  // request.
  platform::installSignalHandlers();
  platform::ConsoleModel console;
  auto terminal = platform::openSysopTerminal(true);  // the sysop's, on /dev/tty or standard input and output
  if (!terminal) {
    std::fputs("zmbinit: it asks its questions on a terminal, and none is open here: run it in a "
               "terminal window or a login session (with TERM set).\n", stderr);
    return 1;
  }
  // The same terminal object serves as the console's view and, below, as the dialogue's keyboard.
  console.attachView(terminal.get());
  platform::PollEvents events;
  setup::Dialogue dialogue(console, *terminal, events);
  const int status = dialogue.run();
  // The console and the dialogue still refer to the terminal, so neither may be used after this.
  terminal.reset();
  return status;
}
