// ZMBINIT: the sysop's set-up utility, which writes ZMB.CFG for the door.
#include <cstdio>
#include <string_view>

#include "platform/ConsoleModel.h"
#include "platform/CursesTerminal.h"
#include "platform/Events.h"
#include "platform/Signals.h"
#include "setup/Dialogue.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    std::fputs(
        "Usage: zmbinit\n"
        "\n"
        "Asks which BBS package runs the board and where its drop file lives, and writes\n"
        "ZMB.CFG in the current folder. Run it in the door's folder:\n"
        "  cd /var/games/zambrel && zmbinit\n"
        "On Linux, answer the drive question with an empty line and the directory\n"
        "question with the drop file's folder (for example /var/bbs/node1).\n"
        "It ends by showing the line that starts the door (zmbdoor(6)).\n",
        stdout);
    return 0;
  }
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::printf("zmbinit (Zambrel) %s\n", ZMB_VERSION);
    return 0;
  }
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
