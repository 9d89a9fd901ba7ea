// ZMBDOOR: the rock-paper-scissors door that a BBS starts for one caller.
#include <cstdio>
#include <memory>

#include "door/core/Door.h"
#include "door/game/Game.h"
#include "platform/Clock.h"
#include "platform/CursesTerminal.h"
#include "platform/Events.h"
#include "platform/Lines.h"
#include "platform/Process.h"
#include "platform/Signals.h"

int main(int argc, char** argv) {
  platform::installSignalHandlers();
  const std::string tail = platform::rawCommandTail(argc, argv);
  if (!door::commandLineStartsCall(tail)) {
    // Nothing is started: the message goes to the terminal as plain text, where it stays in view.
    std::fputs("\r\nInvalid comand line parameters.\r\n\r\n", stdout);
    return 1;
  }
  const auto words = door::splitCommandLine(platform::commandTail(argc, argv));
  const bool local = door::trimBlanks(words[0]) == "LOCAL";
  // A caller on standard input and output that is this terminal must never see the sysop's screen.
  const bool headless = !local && platform::portsUseStdio(platform::readPortsFile()) &&
                        platform::stdioIsControllingTerminal();

  platform::ConsoleModel console;
  std::unique_ptr<platform::CursesTerminal> terminal;
  if (!headless) terminal = platform::CursesTerminal::open();
  platform::NoKeyboard noKeyboard;
  platform::Keyboard& keyboard = terminal ? static_cast<platform::Keyboard&>(*terminal) : noKeyboard;
  if (terminal) console.attachView(terminal.get());
  platform::SystemClock clock;
  platform::PollEvents events;

  door::Door doorRun(door::Platform{
      console, keyboard, clock, events,
      [](const std::string& text, int line) { return platform::openCallerLine(text, line); },
      [&console] { return platform::runShell(console); }});
  doorRun.startGame = door::game::startGame;
  const int status = doorRun.run(tail);
  terminal.reset();
  return status;
}
