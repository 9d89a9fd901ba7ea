// The sysop console: the two status lines on the local screen and the
// function keys (time, chat, shell, return to the BBS) that the door acts on
// between any two of its steps.
#include <cmath>

#include "door/core/Door.h"
#include "platform/Signals.h"

namespace door {
namespace {

// Column 80 is left out here; drawStatusLines paints that cell separately on both rows.
constexpr std::string_view kBlanks79 =
    "                                                                               ";

// The sysop keys, their legends on row 25 and the columns those start at. Text and numbers only,
// with the handlers in a switch: a table holding addresses is relocated, and written, at every start.
struct SysopKeyEntry {
  int scanCode;
  char legend[20];
  int column;
};

constexpr SysopKeyEntry kSysopKeys[] = {
    {platform::scan::f1, "[F1]-Drop to DOS", 2},   {platform::scan::f5, "[F5]-AddTime", 19},
    {platform::scan::f6, "[F6]-LowerTime", 32},    {platform::scan::f9, "[F9]-Chat On", 47},
    {platform::scan::f10, "[F10]-Return to BBS", 60},
};

// Writes on a status row without running past column 80: a long name or a four-digit
// minutes count must not wrap onto row 25 and scroll the status lines away.
void putOnRow(platform::ConsoleModel& con, int row, int col, std::string_view text) {
  // The room left is counted from the cursor: at column 76 it is 81 - 76 = 5 characters, so "
  // 1234" fits and a blank after it is cut off.
  con.locate(row, col);
  con.print(text.substr(0, static_cast<std::size_t>(platform::ConsoleModel::kCols + 1 - con.col())));
}

}  // namespace

// Output and input both call this, so a handler can run in the middle of either, and its own
// output comes back here. Keys no handler takes queue in localKeys_ in typed order for
// nextLocalKey.
void Door::serviceKeys() {
  if (platform::terminateSignalled()) closeAndExit();
  if (platform::hangupSignalled()) {
    checkCarrier();  // a remote call ends with the carrier message
    closeAndExit();
  }
  while (true) {
    std::string key = p_.keyboard.readKey();
    if (key.empty()) break;
    if (!dispatchSysopKey(key)) localKeys_.push_back(std::move(key));
  }
}

bool Door::dispatchSysopKey(const std::string& key) {
  if (!keysBound_ || key.size() != 2 || key[0] != '\0') return false;
  const int code = static_cast<unsigned char>(key[1]);
  if (code == platform::scan::up || code == platform::scan::down) return true;
  for (std::size_t i = 0; i < std::size(kSysopKeys); ++i) {
    const auto& entry = kSysopKeys[i];
    if (entry.scanCode != code) continue;
    if (code == platform::scan::f9 && caller.isLocal != 0) return false;  // not bound in a local call
    const unsigned bit = 1u << i;
    if (activeHandlers_ & bit) return true;  // its own key is not acted on while it runs
    activeHandlers_ |= bit;
    try {
      switch (code) {
        case platform::scan::f1: dropToDos(); break;
        case platform::scan::f5: addTime(); break;
        case platform::scan::f6: lowerTime(); break;
        case platform::scan::f9: sysopChat(); break;
        default: returnToBbs(); break;  // F10
      }
    } catch (...) {
      activeHandlers_ &= ~bit;
      throw;
    }
    activeHandlers_ &= ~bit;
    return true;
  }
  return false;
}

void Door::drawStatusLines() {
  auto& con = p_.console;
  con.setWindow(1, 25);
  con.clearWindow();
  con.locate(24, 1);
  con.showCursor(false);
  con.setColour(14, 1);
  pendingText = kBlanks79;
  con.print(pendingText);
  // With 3590 seconds left this is " 59"; refreshMinutesShown compares against the same text.
  minutesShown = numberText(wholePart((caller.timeLimitEnd - secondsSinceMidnight()) / 60));
  const std::string title = std::string(doorTitle) + " " + std::string(doorVersion);
  int column = static_cast<int>(wholePart((79.0 - static_cast<double>(title.size())) / 2));
  putOnRow(con, 24, 1, caller.userName);
  // A name that runs past the centred column pushes the title right, leaving one blank between
  // them.
  if (con.col() > column) column = con.col() + 1;
  putOnRow(con, 24, column, title);
  putOnRow(con, 24, 60, "[" + caller.speedDisplay + "]");
  putOnRow(con, 24, 76, minutesShown + " ");
  con.newLine();
  con.locate(25, 1);
  con.setColour(14, 1);
  con.print(kBlanks79);
  for (const auto& entry : kSysopKeys) {
    con.locate(25, entry.column);
    con.print(entry.legend);
  }
  if (minutesShown.size() < 5) putOnRow(con, 24, 80, " ");  // a four-digit count reaches column 80 itself
  con.locate(25, 80);
  con.print(" ");
  // The window shrinks before more text is written, so that scrolling stays above the status rows.
  // pendingText still holds the 79 blanks, which now go to the caller as well.
  con.setWindow(1, 23);
  writeInColour(TextColour::brightGreen);
  endLine();
  con.locate(1, 1);
  con.showCursor(true);
}

void Door::refreshMinutesShown() {
  auto minutesText = [this] { return numberText(wholePart((caller.timeLimitEnd - secondsSinceMidnight()) / 60)); };
  // An unchanged count returns before the cursor or colours are touched.
  if (minutesText() == minutesShown) return;
  auto& con = p_.console;
  const int row = con.row(), col = con.col();
  con.setWindow(1, 24);
  con.locate(24, 76);
  con.showCursor(false);
  con.setColour(1, 15);
  // Five blanks wipe columns 76 to 80, so a shorter count leaves no digit of a longer one behind.
  con.print("     ");
  con.locate(24, 76);
  con.setColour(1, 15);
  putOnRow(con, 24, 76, minutesText());
  con.setWindow(1, 23);
  con.locate(row, col);
  con.showCursor(true);
  minutesShown = minutesText();
  con.setColour(11, 0);
}

void Door::addTime() {
  caller.timeLimitEnd += 300;
  refreshMinutesShown();
}

// There is no lower bound: with four minutes left the limit lands a minute in the past, and the
// time check in the next endLine ends the call.
void Door::lowerTime() {
  caller.timeLimitEnd -= 300;
  refreshMinutesShown();
}

void Door::sysopChat() {
  auto& con = p_.console;
  chatTimeLeft = caller.timeLimitEnd - secondsSinceMidnight();
  // The chat writes through pendingText too, so text interrupted by the key is set aside and
  // written as a line at the end.
  chatSavedText = pendingText;
  pendingNoLineEnd = 0;
  pendingText.clear();
  endLine();
  endLine();
  write(TextColour::brightGreen, "Sysop CHAT has been activated...");
  endLine();
  con.setColour(15, 0);
  con.print("Sysop - press ESC to exit Chat Mode.");
  con.newLine();
  endLine();
  con.setColour(11, 0);
  con.locate(con.row(), 1);
  checkCarrier();
  auto eraseBoth = [this] {
    localWrite(localEraseText);
    sendToCaller(remoteEraseText);
  };
  auto echoBoth = [this](TextColour colour, const std::string& key) {
    // With pendingText empty, writeInColour sends just the colour change; the key follows by
    // itself, and the caller's carriage return gains a line feed.
    pendingText.clear();
    writeInColour(colour);
    localWrite(key);
    sendToCaller(key == "\r" ? key + lfText : key);
  };
  while (true) {
    serviceKeys();
    if (remote() && line_->byteWaiting()) {
      chatKey = std::string(1, static_cast<char>(line_->readByte()));
      if (chatKey == "\b" || chatKey == "\x7f") eraseBoth();
      else echoBoth(TextColour::brightRed, chatKey);
      continue;
    }
    checkCarrier();
    chatKey = nextLocalKey();
    if (chatKey.empty()) {
      // No deadline is given, so a silent chat does not time out. The wait also sends the queued
      // echoes first.
      waitForInput(std::nullopt);
      continue;
    }
    // ESC ends the chat from the sysop's keyboard only; from the caller it is echoed like other
    // bytes.
    if (chatKey == "\x1b") break;
    if (chatKey == "\b" || chatKey == "\x7f") eraseBoth();
    else echoBoth(TextColour::brightBlue, chatKey);
  }
  // Chat time is not charged: 600 seconds left at second 1000 are still 600 at second 1900, so the
  // limit moves from 1600 to 2500.
  caller.timeLimitEnd = secondsSinceMidnight() + chatTimeLeft;
  // The chat may have interrupted readLine, whose deadline could have passed meanwhile; it gets
  // four fresh minutes and, below, an empty answer.
  inputDeadline = secondsSinceMidnight() + 240;
  pendingText.clear();
  endLine();
  inputLine.clear();
  write(TextColour::brightGreen, "Sysop CHAT has been Deactivated.  Press <ENTER> to continue...");
  endLine();
  endLine();
  pendingText = chatSavedText;
  endLine();
}

void Door::returnToBbs() {
  endLine();
  endLine();
  write(TextColour::brightGreen, "Sysop has requested that you return to ");
  write(TextColour::brightRed, caller.bbsName);
  endLine();
  endLine();
  // Restarting the count keeps the closing lines from reaching 23 and stopping at a More prompt.
  outputLineCount = 1;
  endLine();
  writeClosingLine();
  closeAndExit();
}

void Door::dropToDos() {
  auto& con = p_.console;
  pendingText.clear();
  endLine();
  pendingText.clear();
  endLine();
  write(TextColour::brightGreen, "Sysop has dropped to DOS.  Please wait...");
  endLine();
  con.clearWindow();
  // The fixed words and blanks take 25 columns, and 79 - 25 = 54; a 20-character title starts at
  // column 17.
  con.locate(1, static_cast<int>(wholePart((54.0 - static_cast<double>(doorTitle.size())) / 2)));
  con.setColour(14, 1);
  con.print(" Type");
  con.setColour(15, 1);
  con.print(" EXIT ");
  con.setColour(14, 1);
  con.print("to return to " + std::string(doorTitle) + " ");
  con.newLine();
  con.present();
  flushToCaller();  // the caller reads "Please wait" while the sysop's shell runs
  if (p_.runShell) p_.runShell(" Type EXIT to return to " + std::string(doorTitle) + " ");
  if (platform::terminateSignalled()) closeAndExit();  // the board ended the door while the shell ran
  con.setColour(14, 0);
  con.clearWindow();
  // The window was cleared and the shell may have written over the screen, so both status rows and
  // the 23-row window are set up again before further output.
  drawStatusLines();
  checkCarrier();
  pendingText.clear();
  endLine();
  write(TextColour::brightGreen, "Sysop has returned from DOS, Press [enter] to continue...");
  endLine();
  pendingText = " ";
  endLine();
}

}  // namespace door
