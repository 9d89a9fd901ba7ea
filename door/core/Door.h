// The door's one flow over its door-wide state: the caller record, the output
// and input state, the sysop console and the ways out. The operations are
// spread over the files of door/core, one concern each.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/core/CallerRecord.h"
#include "platform/CallerLine.h"
#include "platform/Clock.h"
#include "platform/ConsoleModel.h"
#include "platform/Events.h"
#include "platform/Keyboard.h"

namespace door {

/// The seven colours in which the door writes, each on black.
enum class TextColour { brightBlue, brightGreen, brightCyan, brightRed, brightMagenta, yellow, brightWhite };

/// Thrown by closeAndExit once everything is closed, so that the program ends from main().
struct DoorExit {
  int status;
};

/// What the door runs on: the PC's parts, real or in memory.
struct Platform {
  platform::ConsoleModel& console;
  platform::Keyboard& keyboard;
  platform::Clock& clock;
  platform::Events& events;
  /// Opens the caller's line for a port text (throws platform::IoError).
  std::function<std::unique_ptr<platform::CallerLine>(const std::string&, int)> openLine;
  /// Runs the sysop's command interpreter on the local console.
  std::function<bool()> runShell;
};

/// The words of a command tail: up to three, each with the leading blank it was stored with.
std::vector<std::string> splitCommandLine(std::string_view tail);
/// Whether a command tail starts a call at all (LOCAL, or a path and one of the five switches).
bool commandLineStartsCall(std::string_view tail);

/// The door for one run.
class Door {
 public:
  explicit Door(Platform platform);
  ~Door();

  /// Runs the door for a command tail to its end; returns the exit status.
  int run(const std::string& commandTail);

  // --- Caller record and start-up ---
  CallerRecord caller;
  /// Sets the moment the caller's time runs out; the time checks apply from then on.
  void setTimeLimitEnd(float seconds) {
    caller.timeLimitEnd = seconds;
    timeLimitSet_ = true;
  }
  std::string crText, lfText, localEraseText, remoteEraseText;
  /// Seconds since midnight of the day the run started; keeps counting past midnight.
  float secondsSinceMidnight();
  void startLocalCall();
  [[noreturn]] void finishStartUp();
  /// What finishStartUp enters: the game (set by the game's start).
  std::function<void(Door&)> startGame;

  // --- Drop files (fields used only while the port is opened) ---
  std::string dropFilePath, commPortText, connectSpeedText, portSpeedText, portOptions, portOpenText;
  void readRyBbs();
  void readWildcat();
  void readPhoenix();
  void readGap();
  void readQuickBbs();
  void readDropLines(const std::string& path);
  void readPortAddressFile(const std::string& fileName);
  void openCallerPort(const std::string& text);

  // --- Output ---
  std::string pendingText;
  int pendingNoLineEnd = 0;
  std::string remoteColourText;
  float outputLineCount = 0;
  int nonStop = 0;
  std::array<std::string, 7> colourEscapes{};
  void writeInColour(TextColour colour);
  void emitPending();
  void endLine();
  void clearScreen();
  void pressEnterPrompt();
  void morePrompt();
  void setAnsiMode(bool on);
  /// Puts text in pendingText and writes it in a colour.
  void write(TextColour colour, std::string_view text);
  /// A line holding one blank, in the colour selected last.
  void blankLine();
  /// Whether the call is remote: not local, and the caller's port is open.
  bool remote() const { return caller.isLocal == 0 && line_ != nullptr; }

  // --- Input and the watches ---
  std::string inputLine, typeAhead;
  std::string inactivityMinutesText = "5";
  float inputDeadline = 0;
  float lastWarnedMinutes = 0;
  std::string noticeText;
  void readLine();
  void checkCarrier();
  void checkTimeLimit();
  void warnTimeLeft();
  void showNotice();

  // --- Sysop console ---
  std::string minutesShown;
  float chatTimeLeft = 0;
  std::string chatSavedText, chatKey;
  void drawStatusLines();
  void refreshMinutesShown();
  void addTime();
  void lowerTime();
  void sysopChat();
  void returnToBbs();
  void dropToDos();
  /// Takes the keys that wait at the local keyboard and runs the sysop keys among them.
  void serviceKeys();
  /// Binds the sysop keys: from now on they are acted on between the door's steps.
  void bindSysopKeys() { keysBound_ = true; }

  // --- Error trap and the ways out ---
  [[noreturn]] void errorTrap(int errorCode, int errorLine);
  [[noreturn]] void closingExit();
  void writeClosingLine();
  [[noreturn]] void closeAndExit(int status = 0);

  // --- The PC underneath ---
  platform::ConsoleModel& console() { return p_.console; }
  platform::Clock& clock() { return p_.clock; }
  /// Writes on the local screen only.
  void localWrite(std::string_view bytes) { p_.console.print(bytes); }
  /// Queues bytes for the caller in a remote call; they go out in one write at the line end,
  /// before the door waits, or when the door ends.
  void sendToCaller(std::string_view bytes);
  /// Sends what is queued for the caller.
  void flushToCaller();
  /// Reads or writes a UART register by its I/O address, routed to the caller's line.
  std::uint8_t readRegister(std::uint16_t address);
  void writeRegister(std::uint16_t address, std::uint8_t value);

 private:
  [[noreturn]] void startUp(const std::string& tail);
  [[noreturn]] void invalidCommandLine();
  std::vector<std::string> readConfigLines(int count, int line = __builtin_LINE());
  /// The decoded fields of a drop file, applied by finishReader (the common reader steps 4 to 12).
  struct DropDecode {
    bool local = false;
    int port = 0;  // 1 to 4 named, 0 none
    std::optional<bool> ansi;
    std::string openTextHead;  // the port text before the speed
  };
  void finishReader(const DropDecode& d);
  std::string nextLocalKey();
  void waitForInput(std::optional<float> deadline);
  bool dispatchSysopKey(const std::string& key);
  void inactivityTimeOut();

  Platform p_;
  std::unique_ptr<platform::CallerLine> line_;
  std::deque<std::string> localKeys_;
  std::string outgoing_;
  unsigned activeHandlers_ = 0;
  bool keysBound_ = false;
  bool inTrap_ = false;
  bool timeLimitSet_ = false;
  std::string rawTail_;
  std::int64_t startDay_ = 0;
};

}  // namespace door
