// The door's one flow over its door-wide state: the caller record, the output
// and input state, the sysop console and the ways out. The operations are
// spread over the files of door/core, one concern each.
#pragma once

#include <array>
#include <cstdint>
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

/// The moments at which the door asks for the sysop's terminal.
enum class ConsoleMoment {
  localGame,     ///< LOCAL: a game at the sysop's own keyboard
  localCall,     ///< a drop file that says the call is local, where the console may open
  callerLine,    ///< the caller's line has just opened
  failedEarly,   ///< a remote call failed before its line was open
};

/// What the door runs on: the PC's parts, real or in memory.
struct Platform {
  platform::ConsoleModel& console;
  platform::Keyboard& keyboard;
  platform::Clock& clock;
  platform::Events& events;
  /// Opens the caller's line for a port text (throws platform::IoError).
  std::function<std::unique_ptr<platform::CallerLine>(const std::string&, int)> openLine;
  /// Runs the sysop's command interpreter on the local console, the banner shown above it.
  std::function<bool(const std::string& banner)> runShell;
  /// Opens the sysop's terminal where it may show this call (the line is given at callerLine);
  /// whether the terminal shows the console now. Unset: the console model is the screen.
  std::function<bool(const platform::CallerLine* line, ConsoleMoment moment)> openLocalConsole;
  /// Whether the sysop's console may open for a call from a drop file: PORTS.DEF says CONSOLE=on
  /// and the door runs in the foreground of its terminal (throws platform::IoError for
  /// a PORTS.DEF that cannot be read). Unset: it may.
  std::function<bool()> consoleAllowed;
  /// Whether a descriptor that DOOR32.SYS names with comm type 0 is a connected socket that
  /// carries the caller (not one a board pumps to the door's terminal). Unset: never.
  std::function<bool(int fd)> socketCarriesCaller;
};

/// The words of a command tail: up to three, each with the leading blank it was stored with.
std::vector<std::string> splitCommandLine(std::string_view tail);
/// Whether a command tail starts a call at all (LOCAL, or a path and one of the six switches).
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
  /// Line-end bytes to the caller and the texts that rub out a character on each side.
  std::string crText, lfText, localEraseText, remoteEraseText;
  /// Seconds since midnight (UTC) of the day the run started; keeps counting past midnight, and
  /// takes no hour from a caller when summer time starts.
  float secondsSinceMidnight();
  /// Fills the caller record for a game at the local keyboard.
  void startLocalCall();
  /// Set when LOCAL found no terminal to play on (the door ended at once).
  bool noTerminalForLocalGame = false;
  /// The common end of start-up: minutes shown, keys bound, time limit set, the game entered.
  [[noreturn]] void finishStartUp();
  /// What finishStartUp enters: the game (set by the game's start).
  std::function<void(Door&)> startGame;

  // --- Drop files (fields used only while the port is opened) ---
  std::string dropFilePath, commPortText, connectSpeedText, portSpeedText, portOptions, portOpenText;
  /// The readers of CURRUSER.BBS, CALLINFO.BBS, INFO.BBS, DOOR.SYS and DORINFO1.DEF.
  void readRyBbs();
  void readWildcat();
  void readPhoenix();
  void readGap();
  void readQuickBbs();
  void readDoor32();
  /// The drop file named by the command line's third word, for this call only (empty: none).
  std::string dropFileArgument;
  /// Reads drop-file lines 1 to 35 into the caller record.
  void readDropLines(const std::string& path);
  /// Reads the two register addresses of COM3.DEF or COM4.DEF.
  void readPortAddressFile(const std::string& fileName);
  /// Opens the caller's line by a port text such as COM2:2400,N,8,1,CS,DS,CD.
  void openCallerPort(const std::string& text);

  // --- Output ---
  std::string pendingText;        ///< what the next output operation writes
  int pendingNoLineEnd = 0;       ///< 1: the next endLine leaves the line open (a prompt)
  std::string remoteColourText;   ///< colour sequence still to go before the next text
  float outputLineCount = 0;      ///< lines ended since last set; the More prompt comes at 23
  int nonStop = 0;                ///< 1 once the caller answered N at the More prompt
  std::array<std::string, 7> colourEscapes{};  ///< the sequence of each colour, empty in plain mode
  /// Selects a colour on both sides and writes the pending text in it.
  void writeInColour(TextColour colour);
  /// Writes the pending text without ending the line.
  void emitPending();
  /// Writes the pending text and ends the line, then the page and time checks.
  void endLine();
  /// Clears the caller's screen and the local text window.
  void clearScreen();
  /// "Press [ENTER] to continue..." and its wait.
  void pressEnterPrompt();
  /// The More prompt, after a screenful.
  void morePrompt();
  /// ANSI colour (on) or plain text (off) for the caller.
  void setAnsiMode(bool on);
  /// Puts text in pendingText and writes it in a colour.
  void write(TextColour colour, std::string_view text);
  /// A line holding one blank, in the colour selected last.
  void blankLine();
  /// Whether the call is remote: not local, and the caller's port is open.
  bool remote() const { return caller.isLocal == 0 && line_ != nullptr; }

  // --- Input and the watches ---
  std::string inputLine;                   ///< the answer of the last wait
  std::string typeAhead;                   ///< answers typed ahead, each ended by a CR
  std::string inactivityMinutesText = "5"; ///< the inactivity limit in minutes
  /// The inactivity limit in minutes, the number inactivityMinutesText holds (read once, not per key).
  double inactivityMinutes();
  float inputDeadline = 0;                 ///< when the current wait gives up
  float lastWarnedMinutes = 0;             ///< the minutes of the last time-left warning
  std::string noticeText;                  ///< a one-line notice for showNotice
  /// Reads one answer with echo on both sides, from the type-ahead, the keyboard or the caller.
  void readLine();
  /// Lets the wait take the printable keys of the answer as they are typed (see Events); false
  /// where it does not, and nothing was waited for.
  bool typeAlong();
  /// Ends the door with the local carrier message when a remote caller's carrier is gone.
  void checkCarrier();
  /// Ends the door with "TIME LIMIT EXCEEDED!" when the caller's time is used up.
  void checkTimeLimit();
  /// Warns once a minute in the last three minutes.
  void warnTimeLeft();
  /// Writes noticeText on both sides.
  void showNotice();

  // --- Sysop console ---
  std::string minutesShown;           ///< the minutes as last written on status row 24
  float chatTimeLeft = 0;             ///< the caller's time left when a chat began
  std::string chatSavedText, chatKey; ///< the pending text a chat put aside; the key in hand
  /// Clears the local screen and draws the two status lines.
  void drawStatusLines();
  /// Rewrites the minutes on row 24 when they have changed.
  void refreshMinutesShown();
  /// The sysop keys' handlers: F5, F6, F9, F10 and F1.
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
  /// Tells both sides of a failure, logs it to door.err and ends the door.
  [[noreturn]] void errorTrap(int errorCode, int errorLine);
  /// The door.err line of the failure that ended the door (empty when none did).
  std::string failureLine;
  /// Whether door.err could not take the failure line (a link or another user's hard link at its
  /// name, a folder the door may not write): whoever started the door is then told another way.
  bool failureNotLogged = false;
  /// The normal end of a game: the closing line, Please Wait, and the way out.
  [[noreturn]] void closingExit();
  /// The closing line that names the door and the BBS the caller returns to.
  void writeClosingLine();
  /// The one way out: the line flushed and closed with DTR up, then DoorExit.
  [[noreturn]] void closeAndExit(int status = 0);

  // --- The PC underneath ---
  /// The local console and the clock the door runs on.
  platform::ConsoleModel& console() { return p_.console; }
  platform::Clock& clock() { return p_.clock; }
  /// Writes on the local screen only.
  void localWrite(std::string_view bytes) { p_.console.print(bytes); }
  /// Queues bytes for the caller in a remote call. They go out in one write when the door
  /// waits (for a key, for the table's lock, for the sysop's shell), when 4 kB are queued, or
  /// when the door ends: a screen reaches the caller in one send, not a write a line. A serial
  /// port takes each line as it ends instead.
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
    bool onStandardStreams = false;  // the caller is on standard input and output
  };
  void finishReader(DropDecode d);
  /// Whether the sysop's console may open for this drop-file call.
  bool consoleMayOpen() { return !p_.consoleAllowed || p_.consoleAllowed(); }
  /// Asks for the sysop's terminal; whether it shows the console.
  bool openConsole(const platform::CallerLine* line, ConsoleMoment moment) {
    return !p_.openLocalConsole || p_.openLocalConsole(line, moment);
  }
  std::string nextLocalKey();
  void waitForInput(std::optional<float> deadline);
  /// Milliseconds from now until a deadline in door seconds is met.
  std::int64_t millisUntil(float deadline);
  bool dispatchSysopKey(const std::string& key);
  void inactivityTimeOut();
  /// The caller's line's modem status register (no carrier once SIGHUP has come).
  std::uint8_t lineStatus();
  std::int64_t sendLimitMs();

  Platform p_;
  std::unique_ptr<platform::CallerLine> line_;
  std::vector<std::string> localKeys_;  // oldest first; empty until the sysop types
  std::string outgoing_;
  static constexpr std::size_t kOutgoingRoom = 768, kOutgoingFlush = 4096;
  unsigned activeHandlers_ = 0;
  bool keysBound_ = false;
  std::string inactivityParsedFrom_;  // the text inactivityMinutes_ was read from
  double inactivityMinutes_ = 0;
  bool inTrap_ = false;
  bool timeLimitSet_ = false;
  bool reading_ = false;  // within readLine: sends give up by its deadline
  std::string rawTail_;
  std::int64_t startDay_ = 0;
};

}  // namespace door
