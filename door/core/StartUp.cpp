// Start-up: the command line, the LOCAL start, and the common end of start-up
// that binds the sysop keys, sets the time limit and enters the game.
#include <cmath>
#include <new>

#include "door/core/Door.h"
#include "platform/Files.h"
#include "platform/Signals.h"

namespace door {

std::vector<std::string> splitCommandLine(std::string_view tail) {
  std::vector<std::string> words;
  std::size_t pos = 0;
  while (pos < tail.size()) {
    std::string word = " ";
    while (pos < tail.size() && tail[pos] == ' ') ++pos;
    while (pos < tail.size() && tail[pos] != ' ') word.push_back(tail[pos++]);
    if (word.size() > 1 && words.size() < 3) words.push_back(word);
  }
  return words;
}

namespace {

BbsType switchFor(const std::vector<std::string>& words) {
  if (words.size() < 2) return BbsType::none;
  const std::string s = trimBlanks(upperCase(words[1]));
  if (s == "/RY") return BbsType::ryBbs;
  if (s == "/WC") return BbsType::wildcat;
  if (s == "/PH") return BbsType::phoenix;
  if (s == "/GP") return BbsType::gap;
  if (s == "/QB") return BbsType::quickBbs;
  if (s == "/32") return BbsType::door32;
  return BbsType::none;
}

std::string withoutLeadingBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

}  // namespace

bool commandLineStartsCall(std::string_view tail) {
  const auto words = splitCommandLine(withoutLeadingBlanks(upperCase(tail)));
  if (words.empty()) return false;
  return trimBlanks(words[0]) == "LOCAL" || switchFor(words) != BbsType::none;
}

Door::Door(Platform platform) : p_(std::move(platform)) {
  // The call's limits count on the clock without the time zone: no zone file is read before the
  // first screen, and a limit does not move by an hour when summer time starts or ends.
  startDay_ = platform::Clock::floorDiv(p_.clock.runningSeconds(), 86400);
  // Room for a screen of text queued for the caller, taken once: a screen is queued without
  // growing it a step at a time, and the room is kept from one screen to the next.
  outgoing_.reserve(kOutgoingRoom);
}

Door::~Door() = default;

float Door::secondsSinceMidnight() {
  return static_cast<float>(static_cast<double>(p_.clock.runningSeconds() - startDay_ * 86400));
}

int Door::run(const std::string& commandTail) {
  rawTail_ = withoutLeadingBlanks(commandTail);
  try {
    try {
      startUp(upperCase(rawTail_));
    } catch (const DoorExit&) {
      throw;
    } catch (const platform::IoError& e) {
      errorTrap(e.code, e.line);
    } catch (const std::bad_alloc&) {
      errorTrap(platform::err::outOfMemory, 0);
    } catch (const std::length_error&) {
      errorTrap(14, 0);  // out of string space
    } catch (const std::out_of_range&) {
      errorTrap(9, 0);  // subscript out of range
    } catch (const std::overflow_error&) {
      errorTrap(6, 0);
    } catch (const std::exception&) {
      errorTrap(platform::err::illegalFunctionCall, 0);
    }
  } catch (const DoorExit& e) {
    p_.console.present();
    return e.status;
  }
  return 0;
}

void Door::invalidCommandLine() {
  p_.console.newLine();
  p_.console.print("Invalid comand line parameters.");
  p_.console.newLine();
  p_.console.newLine();
  throw DoorExit{1};
}

void Door::startUp(const std::string& tail) {
  p_.console.clearWindow();
  if (tail.empty()) invalidCommandLine();
  const auto words = splitCommandLine(tail);
  // The switch and LOCAL are read upper-cased; the path keeps the case it was given in,
  // because file names on this system are case-sensitive.
  const auto asGiven = splitCommandLine(rawTail_);
  caller.configPath = asGiven.empty() ? words[0] : asGiven[0];
  // A third word that is a path names this call's drop file (each node's own), in place of the
  // configured one; any other further words (a node number of an old batch line) are passed over.
  dropFileArgument = asGiven.size() >= 3 ? trimBlanks(asGiven[2]) : std::string();
  // A word that starts with a slash and holds no other (/N1, an old batch line's switch) is no path.
  if (dropFileArgument.find('/') == std::string::npos ||
      (dropFileArgument[0] == '/' && dropFileArgument.find('/', 1) == std::string::npos))
    dropFileArgument.clear();
  caller.bbsType = switchFor(words);
  p_.console.setColour(13, 0);
  // From here on every failure reaches the error trap (run() catches it).
  if (trimBlanks(words[0]) == "LOCAL") {
    startLocalCall();
  } else {
    // PORTS.DEF read whole before anything else of the call, so that a value it cannot read ends
    // every kind of call alike, whichever of its lines the call would have used.
    if (p_.consoleAllowed) p_.consoleAllowed();
    switch (caller.bbsType) {
      case BbsType::ryBbs: readRyBbs(); break;
      case BbsType::wildcat: readWildcat(); break;
      case BbsType::phoenix: readPhoenix(); break;
      case BbsType::gap: readGap(); break;
      case BbsType::quickBbs: readQuickBbs(); break;
      case BbsType::door32: readDoor32(); break;
      case BbsType::none: invalidCommandLine();
    }
  }
  finishStartUp();
}

void Door::startLocalCall() {
  // LOCAL plays at the sysop's terminal: with none to play on it ends at once.
  if (!openConsole(nullptr, ConsoleMoment::localGame)) {
    noTerminalForLocalGame = true;
    throw DoorExit{1};
  }
  caller.isLocal = 1;
  caller.userName = "SysOp";
  caller.speedDisplay = "Local";
  caller.dropLines[13] = "999";
  caller.bbsType = BbsType::ryBbs;
  caller.bbsName = "DOS";
  caller.configPath = "LOCAL";
}

void Door::finishStartUp() {
  const std::string& minutes = caller.dropLines[minutesLineFor(caller.bbsType)];
  p_.console.print(minutes);
  p_.console.newLine();
  crText = "\r";
  lfText = "\n";
  bindSysopKeys();
  localEraseText = "\x1d \x1d";
  remoteEraseText = "\b \b";
  setTimeLimitEnd(static_cast<float>(secondsSinceMidnight() + numericValue(minutes) * 60 - 60));
  if (startGame) startGame(*this);
  closingExit();
}

}  // namespace door
