// ZMBDOOR: the rock-paper-scissors door that a BBS starts for one caller.
#include <cstdio>

#include "door/core/Door.h"
#include "door/game/Game.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Lines.h"
#include "platform/LocalConsole.h"
#include "platform/Process.h"
#include "platform/Signals.h"

namespace {

constexpr const char* kUsage =
    "Usage: zmbdoor CONFIG SWITCH [DROPFILE]   a call from the BBS\n"
    "       zmbdoor LOCAL                      a game at the local keyboard\n"
    "\n"
    "CONFIG is the ZMB.CFG that zmbinit wrote; SWITCH names the drop file the BBS writes:\n"
    "  /GP  DOOR.SYS       Gap, Force, and most BBS packages on Linux\n"
    "  /32  DOOR32.SYS     boards that hand over the caller's socket or serial device\n"
    "  /QB  DORINFO1.DEF   RBBS-PC, QuickBBS, TP-Board, Professional OleCom\n"
    "  /WC  CALLINFO.BBS   Wildcat!\n"
    "  /PH  INFO.BBS       Phoenix\n"
    "  /RY  CURRUSER.BBS   RyBBS\n"
    "DROPFILE, when given, is this call's drop file in place of the one ZMB.CFG names.\n"
    "\n"
    "Start it from the BBS in the door's folder, for example:\n"
    "  cd /var/games/zambrel && exec /usr/games/zmbdoor ZMB.CFG /GP\n"
    "\n"
    "PORTS.DEF in that folder says what stands behind COM1 to COM4 (zmbdoor(6)).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const int status = platform::answerInformationOption(argc, argv, "zmbdoor", kUsage); status >= 0)
    return status;
  platform::installSignalHandlers();
  const std::string tail = platform::rawCommandTail(argc, argv);
  if (!door::commandLineStartsCall(tail)) {
    // Nothing is started: the message goes to the terminal as plain text, where it stays in view.
    std::fputs("\r\nInvalid comand line parameters.\r\n\r\n", stdout);
    return 1;
  }

  // The sysop's terminal is opened only once the door knows it does not carry the caller.
  platform::ConsoleModel console;
  platform::LocalConsole local(console);
  platform::SystemClock clock;
  platform::PollEvents events;

  // Before its line is open, a remote call's caller may be on this terminal when a port may be,
  // or when the drop file names a descriptor the board handed over.
  const auto words = door::splitCommandLine(platform::commandTail(argc, argv));
  const bool handedOver = words.size() >= 2 && door::trimBlanks(words[1]) == "/32";
  const auto callerMayBeOnTerminal = [handedOver] {
    if (handedOver) return true;
    try {
      return platform::portsMayUseControllingTerminal(platform::readPortsFile());
    } catch (const platform::IoError&) {
      return true;
    }
  };
  door::Door doorRun(door::Platform{
      console, local, clock, events,
      [](const std::string& text, int line) { return platform::openCallerLine(text, line); },
      [&console](const std::string& banner) { return platform::runShell(console, banner); },
      [&](const platform::CallerLine* line, bool localCall) {
        if (localCall) local.openForLocalCall();
        else if (line) local.openFor(*line);
        else local.openBeforeLine(callerMayBeOnTerminal());
      }});
  doorRun.startGame = door::game::startGame;
  const int status = doorRun.run(tail);
  const bool shown = local.isOpen();
  local.close();
  // A failure that neither a local screen nor the caller's line showed still reaches whoever
  // started the door.
  if (!shown && !doorRun.remote() && !doorRun.failureLine.empty())
    std::fprintf(stderr, "zmbdoor: %s\n", doorRun.failureLine.c_str());
  return status;
}
