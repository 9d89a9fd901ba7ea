// ZMBDOOR: the rock-paper-scissors door that a BBS starts for one caller.
#include <new>
#include <optional>
#include <utility>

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

// The door's state (2.7 kB) is kept in the program's data page, which start-up has touched
// already, rather than in main()'s frame, where it would push every waiting node's stack a page
// deeper. It is made and ended where a local of main() would be.
alignas(door::Door) unsigned char doorRoom[sizeof(door::Door)];

struct DoorInRoom {
  door::Door& state;
  explicit DoorInRoom(door::Platform platform) : state(*::new (doorRoom) door::Door(std::move(platform))) {}
  ~DoorInRoom() { state.~Door(); }
  DoorInRoom(const DoorInRoom&) = delete;
  DoorInRoom& operator=(const DoorInRoom&) = delete;
};

}  // namespace

int main(int argc, char** argv) {
  if (const int status = platform::answerInformationOption(argc, argv, "zmbdoor", kUsage); status >= 0)
    return status;
  platform::installSignalHandlers();
  const std::string tail = platform::rawCommandTail(argc, argv);
  if (!door::commandLineStartsCall(tail)) {
    // Nothing is started: the message goes to the terminal as plain text, where it stays in view.
    platform::writeText(1, "\r\nInvalid comand line parameters.\r\n\r\n");
    return 1;
  }

  // The sysop's terminal is opened only once the door knows it does not carry the caller.
  platform::ConsoleModel console;
  platform::LocalConsole local(console);
  platform::SystemClock clock;
  platform::PollEvents events;

  // For a call from a drop file the console is drawn only where the sysop asks for it
  // (CONSOLE=on in PORTS.DEF), never on the caller's line, and only from the terminal's
  // foreground: a background door that drew there would be stopped. A PORTS.DEF that cannot be
  // read ends the call (64).
  // PORTS.DEF is read once a call, here, and its lines kept for the caller's line.
  std::optional<std::vector<std::string>> portsLines;
  std::optional<bool> allowed;
  const auto consoleAllowed = [&allowed, &portsLines] {
    if (!allowed) {
      if (!portsLines) portsLines = platform::readPortsFile();
      platform::checkPortsFile(*portsLines);
      allowed = platform::consoleSetting(*portsLines) == platform::ConsoleSetting::on && platform::inTheForeground();
    }
    return *allowed;
  };
  const auto consoleAllowedHere = [&consoleAllowed] {
    try {
      return consoleAllowed();
    } catch (const platform::IoError&) {
      return false;  // a PORTS.DEF that cannot be read turns nothing on
    }
  };
  // Before its line is open, a remote call's caller may be on this terminal when a port may be,
  // or when the drop file names a descriptor the board handed over.
  const auto words = door::splitCommandLine(platform::commandTail(argc, argv));
  const bool handedOver = words.size() >= 2 && door::trimBlanks(words[1]) == "/32";
  // A call from a drop file whose console stays off has a screen nobody is shown: what is written
  // to it is not followed, and the 4 kB of its characters are never touched.
  if ((words.empty() || door::trimBlanks(words[0]) != "LOCAL") && !consoleAllowedHere()) console.keepNothing();
  const auto callerMayBeOnTerminal = [handedOver, &portsLines] {
    if (handedOver) return true;
    try {
      if (!portsLines) portsLines = platform::readPortsFile();
      return platform::portsMayUseControllingTerminal(*portsLines);
    } catch (const platform::IoError&) {
      return true;
    }
  };
  DoorInRoom room(door::Platform{
      console, local, clock, events,
      [&portsLines](const std::string& text, int line) {
        if (!portsLines) portsLines = platform::readPortsFile(line);
        return platform::openCallerLine(text, *portsLines, line);
      },
      [&console](const std::string& banner) { return platform::runShell(console, banner); },
      [&](const platform::CallerLine* line, door::ConsoleMoment moment) {
        switch (moment) {
          case door::ConsoleMoment::localGame: return local.openForLocalGame();
          case door::ConsoleMoment::localCall:
            // Turned on by PORTS.DEF, still never on a board's terminal that carries the caller.
            if (!platform::terminalIsTheSysops() &&
                (platform::isControllingTerminal(0) || platform::isControllingTerminal(1)))
              return false;
            return local.openForLocalCall();
          case door::ConsoleMoment::callerLine:
            if (line && consoleAllowedHere()) local.openFor(*line);
            break;
          case door::ConsoleMoment::failedEarly:
            // On the sysop's own terminal it shows; turned on elsewhere, not where the caller may be.
            if (consoleAllowedHere())
              local.openBeforeLine(!platform::terminalIsTheSysops() && callerMayBeOnTerminal());
            break;
        }
        return local.isOpen();
      },
      consoleAllowed,
      [](int fd) { return platform::isConnectedSocket(fd) && !platform::standardInputIsMadeForTheCall(); }});
  door::Door& doorRun = room.state;
  doorRun.startGame = door::game::startGame;
  const int status = doorRun.run(tail);
  const bool shown = local.isOpen();
  local.close();
  if (doorRun.noTerminalForLocalGame) {
    platform::writeText(2, "zmbdoor: LOCAL plays on a terminal, and none is open here: run it in a terminal "
                           "window or a login session (with TERM set).\n");
    return status;
  }
  // A failure that neither a local screen nor the caller's line showed still reaches whoever
  // started the door, unless standard error may be the caller's connection.
  // A line door.err could not take (a link or another user's hard link planted at its name) goes
  // to standard error, or, where that may be the caller's, into a fresh door.err in its place.
  if (!doorRun.failureLine.empty() && ((!shown && !doorRun.remote()) || doorRun.failureNotLogged)) {
    if (!platform::mayReachCaller(2)) {
      platform::writeText(2, "zmbdoor: " + doorRun.failureLine + "\n");
    } else if (doorRun.failureNotLogged) {
      try {
        platform::appendToFreshFile("door.err", doorRun.failureLine + "\r\n");
      } catch (const platform::IoError&) {
        // Neither way is open: the caller and the console were told.
      }
    }
  }
  return status;
}
