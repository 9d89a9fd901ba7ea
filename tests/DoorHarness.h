// The door on the in-memory platform: a scripted keyboard, a caller's line
// whose bytes the test reads, a clock the test moves, files in a temp folder.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "door/core/Door.h"
#include "door/game/Game.h"
#include "platform/Clock.h"
#include "platform/ConsoleModel.h"
#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/MemoryDevices.h"

/// ANSI colour sequences as the caller receives them.
namespace seq {
inline const std::string kBrightBlue = "\x1b[1;34;40m", kBrightGreen = "\x1b[1;32;40m",
                         kBrightCyan = "\x1b[1;36;40m", kBrightRed = "\x1b[1;31;40m",
                         kBrightMagenta = "\x1b[1;35;40m", kYellow = "\x1b[1;33;40m",
                         kBrightWhite = "\x1b[1;37;40m";
inline const std::string kCrLf = "\r\n";
}  // namespace seq

/// Keys as the keyboard gives them.
namespace keys {
inline const std::string kF1 = platform::extendedKey(platform::scan::f1), kF5 = platform::extendedKey(platform::scan::f5),
                         kF6 = platform::extendedKey(platform::scan::f6), kF9 = platform::extendedKey(platform::scan::f9),
                         kF10 = platform::extendedKey(platform::scan::f10), kUp = platform::extendedKey(platform::scan::up);
}

/// Forwards to a MemoryLine the test keeps, so the test still reads it after the door owns the line.
class SharedLine : public platform::CallerLine {
 public:
  explicit SharedLine(std::shared_ptr<platform::MemoryLine> l) : l_(std::move(l)) {}
  void send(std::string_view b) override { l_->send(b); }
  bool byteWaiting() override { return l_->byteWaiting(); }
  std::uint8_t readByte() override { return l_->readByte(); }
  std::uint8_t modemStatus() override { return l_->modemStatus(); }
  std::uint8_t modemControl() override { return l_->modemControl(); }
  void setModemControl(std::uint8_t v) override { l_->setModemControl(v); }
  void close() override { l_->close(); }
  int pollFd() const override { return -1; }
  void setSendLimit(SendLimit limit) override { l_->setSendLimit(std::move(limit)); }
  bool takesEachLine() const override { return l_->takesEachLine(); }

 private:
  std::shared_ptr<platform::MemoryLine> l_;
};

struct DoorHarness {
  TempDir dir;
  platform::ConsoleModel console;
  platform::ScriptedKeyboard keyboard;
  platform::ManualClock clock{12, 0, 0};
  platform::ScriptedEvents events{clock};
  std::shared_ptr<platform::MemoryLine> line = std::make_shared<platform::MemoryLine>();
  std::vector<std::string> portTexts;
  int shellRuns = 0;
  std::function<void()> onShell;  ///< runs while the sysop's shell would have the terminal
  std::vector<std::string> consoleOpenings;  ///< when the door asked for the sysop's terminal
  bool consoleAllowed = true;  ///< whether the door's terminal is the sysop's (or PORTS.DEF turns it on)
  bool terminalOpens = true;   ///< whether a terminal is there to open
  std::set<int> socketsCarryingCaller;  ///< descriptors that are connected sockets of a caller
  std::unique_ptr<door::Door> door;

  DoorHarness() { makeDoor(); }

  void makeDoor() {
    door = std::make_unique<door::Door>(door::Platform{
        console, keyboard, clock, events,
        [this](const std::string& text, int) -> std::unique_ptr<platform::CallerLine> {
          portTexts.push_back(text);
          return std::make_unique<SharedLine>(line);
        },
        [this](const std::string&) {
          ++shellRuns;
          if (onShell) onShell();
          return true;
        },
        [this](const platform::CallerLine*, door::ConsoleMoment moment) {
          using M = door::ConsoleMoment;
          consoleOpenings.push_back(moment == M::localGame || moment == M::localCall ? "local"
                                    : moment == M::callerLine                       ? "line"
                                                                                    : "before the line");
          return terminalOpens;
        },
        [this] { return consoleAllowed; },
        [this](int fd) { return socketsCarryingCaller.count(fd) > 0; }});
    door->startGame = door::game::startGame;
  }

  /// Puts the door in a remote call, as a reader and start-up leave it, without a game.
  void remoteCall(bool ansi, std::string bbsName = "Test BBS") {
    door->caller.isLocal = 0;
    door->caller.bbsName = std::move(bbsName);
    door->caller.userName = "Huge Harry";
    door->caller.modemControlPort = 1020;
    door->caller.modemStatusPort = 1022;
    door->caller.speedDisplay = "2400";
    door->setAnsiMode(ansi);
    door->openCallerPort("COM1:2400,N,8,1,CS,DS,CD");
    readyForOutput();
  }

  /// A local call, as start-up leaves it.
  void localCall() {
    door->startLocalCall();
    readyForOutput();
  }

  void readyForOutput() {
    door->crText = "\r";
    door->lfText = "\n";
    door->localEraseText = "\x1d \x1d";
    door->remoteEraseText = "\b \b";
    door->bindSysopKeys();
    door->setTimeLimitEnd(door->secondsSinceMidnight() + 3600);
  }

  /// Runs a door operation that ends the door; returns the exit status.
  template <typename F>
  int untilExit(F&& f) {
    try {
      f();
    } catch (const door::DoorExit& e) {
      return e.status;
    }
    ADD_FAILURE() << "the door did not end";
    return -1;
  }

  /// Takes what the caller has received once the door sends what it queued (as it does when it
  /// waits).
  std::string takeSent() {
    door->flushToCaller();
    std::string s;
    s.swap(line->sent);
    return s;
  }

  /// Whether some row of the local screen holds the text.
  bool screenShows(const std::string& text) const {
    for (int r = 1; r <= platform::ConsoleModel::kRows; ++r)
      if (console.rowText(r).find(text) != std::string::npos) return true;
    return false;
  }
};
