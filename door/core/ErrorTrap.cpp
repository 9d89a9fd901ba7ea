// The error trap and the ways out: every failure is told to the caller and
// the sysop, logged as one line in door.err, and ends the door; every way out
// closes the line with DTR kept up and ends the program.
#include "door/core/Door.h"
#include "platform/Files.h"

namespace door {
namespace {

constexpr const char* kPleaseWait = "                              .....Please Wait.....";

const char* messageFor(int errorCode) {
  switch (errorCode) {
    case 57: return "Comm Port I/O Error";
    case 64: return "Bad file name specified";
    case 53: return "File not found";
    case 70: return "Permission denied";
    default: return nullptr;
  }
}

}  // namespace

void Door::errorTrap(int errorCode, int errorLine) {
  if (inTrap_) closeAndExit(1);  // a failure inside the trap: end at once
  inTrap_ = true;
  try {
    // The log line goes first, so that neither a More prompt nor the time limit met
    // while the messages are shown can keep it out of door.err.
    const std::string logLine = std::string(doorTitle) + " ERROR" + numberText(errorCode) + " " + "at line" +
                                numberText(errorLine) + " " + "on " + p_.clock.dateText() + " at " +
                                p_.clock.timeText() + "\r\n";
    failureLine = logLine.substr(0, logLine.size() - 2);
    // A remote call that failed before its line was open has not shown the sysop's screen yet.
    if (!line_ && caller.isLocal == 0) openConsole(nullptr, ConsoleMoment::failedEarly);
    try {
      platform::appendToFile("door.err", logLine);
    } catch (const platform::IoError&) {
      // The messages below still tell the sysop, and the line goes out another way when the
      // door ends; the door must end all the same.
      failureNotLogged = true;
    }
    pendingNoLineEnd = 0;
    if (const char* message = messageFor(errorCode)) {
      pendingText = message;
      endLine();
    }
    pendingText = "Please notify SYSOP: Pgm failure in " + std::string(doorTitle);
    endLine();
    pendingText = "Error " + numberText(errorCode) + " in line " + numberText(errorLine);
    endLine();
    outputLineCount = 1;
    endLine();
    writeClosingLine();
    write(TextColour::yellow, kPleaseWait);
    endLine();
  } catch (const DoorExit&) {
    throw;
  } catch (...) {
    // The port or the screen failed again while the messages went out.
  }
  closeAndExit(1);
}

void Door::closingExit() {
  outputLineCount = 1;
  endLine();
  writeClosingLine();
  write(TextColour::yellow, kPleaseWait);
  endLine();
  closeAndExit();
}

void Door::writeClosingLine() {
  write(TextColour::yellow, "\xAE Closing the ");
  write(TextColour::brightRed, doorTitle);
  write(TextColour::yellow, " Door and Returning to ");
  write(TextColour::brightRed, caller.bbsName);
  endLine();
}

void Door::closeAndExit(int status) {
  if (inTrap_) status = 1;  // a failure ends with 1 however the trap's own output ends it
  if (line_) {
    // Each step is taken whatever the one before met: a caller gone before the last screen
    // went out still leaves DTR up and the line closed.
    try {
      flushToCaller();
    } catch (...) {
    }
    try {
      // DTR is raised while the line is still ours; the line then closes without dropping it.
      if (caller.isLocal == 0 && caller.modemControlPort != caller.modemStatusPort)
        writeRegister(caller.modemControlPort, static_cast<std::uint8_t>(readRegister(caller.modemControlPort) | 1));
    } catch (...) {
    }
    try {
      line_->close();
    } catch (...) {
    }
  }
  p_.console.present();
  throw DoorExit{status};
}

}  // namespace door
