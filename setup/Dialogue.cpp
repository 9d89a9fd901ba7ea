// The screens of the set-up dialogue, in the order in which they run.
#include "setup/Dialogue.h"

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Signals.h"

namespace setup {
namespace {

// Carries a set-up from the first screen to the batch-line advice, with bbsKind and record as the
// state the screens hand on. The chosen or kept kind selects one row of this table, which supplies
// the prompts, the drop file's name, the path label and the door's switch. Keys come up through
// nextKey, on which singleKey and typedLine build; a stop signal or a failed file step leaves a
// screen as an exception, which run turns into status 1. The row for none has to stay last, since
// kindEntry falls back on the last row.
constexpr KindEntry kKinds[] = {
    {BbsKind::wildcat, "Aa", "Drive of CALLINFO.BBS (Ex. C): ", "Directory to CALLINFO.BBS (ex. \\wildcat): ",
     "\\callinfo.bbs", "Path to CALLINFO.BBS..: ", "/WC"},
    {BbsKind::quickBbs, "BCGIbcgi", "Drive of DORINFO1.DEF (Ex. C): ", "Directory to DORINFO1.DEF (ex. \\rbbs): ",
     "\\dorinfo1.def", "Path to DORINFO1.DEF..: ", "/QB"},
    {BbsKind::phoenix, "Dd", "Drive of INFO.BBS (Ex. C): ", "Directory to INFO.BBS (ex. \\phoenix): ", "\\info.bbs",
     "Path to INFO.BBS......: ", "/PH"},
    {BbsKind::gap, "EFef", "Drive of DOOR.SYS (Ex. C): ", "Directory to DOOR.SYS (ex. \\gap): ", "\\door.sys",
     "Path to DOOR.SYS......: ", "/GP"},
    {BbsKind::ryBbs, "Hh", "Drive of CURRUSER.BBS (Ex. C): ", "Directory to CURRUSER.BBS (ex. \\rybbs): ",
     "\\curruser.bbs", "Path to CURRUSER.BBS..: ", "/RY"},
    {BbsKind::door32, "Jj", "Drive of DOOR32.SYS (Ex. C): ", "Directory to DOOR32.SYS (ex. \\bbs): ",
     "\\door32.sys", "Path to DOOR32.SYS....: ", "/32"},
    {BbsKind::keptFile, "", "", "", "", "Path to user file.....: ", ""},
    {BbsKind::none, "", "", "", "", "", nullptr},
};

/// A file step that failed: the one line the sysop is shown.
struct SetupFailure {
  std::string message;
};

/// The utility was told to stop (SIGTERM, or its terminal went away) while it waited for a key.
struct Interrupted {};

// Runs one file operation and hands back its result. An IoError becomes a SetupFailure that opens
// with the action, so a failed removal reads "Cannot delete " followed by the error's own text.
// Other exceptions pass through unchanged and do not reach the sysop as a message.
template <typename Step>
auto fileStep(const char* action, Step step) {
  try {
    return step();
  } catch (const platform::IoError& e) {
    throw SetupFailure{std::string("Cannot ") + action + " " + e.what()};
  }
}

}  // namespace

const KindEntry& kindEntry(BbsKind kind) {
  for (const auto& k : kKinds)
    if (k.kind == kind) return k;
  return kKinds[std::size(kKinds) - 1];
}

// A longer answer such as "aa" matches no row, and the empty letters of keptFile and none match
// nothing, so the menu cannot choose either. With current at none, "g" gives quickBbs and "z"
// leaves none.
BbsKind kindForAnswer(std::string_view answer, BbsKind current) {
  if (answer.size() != 1) return current;
  for (const auto& k : kKinds)
    if (std::string_view(k.letters).find(answer[0]) != std::string_view::npos) return k.kind;
  return current;
}

void Dialogue::text(int c, std::string_view s) {
  colour(c);
  con_.print(s);
}

void Dialogue::line(int c, std::string_view s) {
  text(c, s);
  con_.newLine();
}

void Dialogue::wrappedLine(int c, std::string_view s) {
  colour(c);
  bool first = true;
  while (!s.empty()) {
    const auto end = s.find(' ');
    const std::string_view word = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end + 1);
    if (word.empty()) continue;
    // Cells left in the row, counting the one under the cursor. With 10 left, a space and a
    // 9-letter word just fit, while a 10-letter word starts the next row without the space.
    const int room = platform::ConsoleModel::kCols + 1 - con_.col();
    if (!first && static_cast<int>(word.size()) + 1 > room) con_.newLine();
    else if (!first) con_.print(" ");
    con_.print(word);
    first = false;
  }
  con_.newLine();
}

void Dialogue::at(int row, int col, int c, std::string_view s) {
  con_.locate(row, col);
  text(c, s);
}

// The loop returns to the signal flags after each wait, so a stop request ends whichever question
// is pending. The key returned is never empty, which lets typedLine look at key[0] without a
// check.
std::string Dialogue::nextKey() {
  while (true) {
    if (platform::terminateSignalled() || platform::hangupSignalled()) throw Interrupted{};
    std::string key = keyboard_.readKey();
    if (!key.empty()) return key;
    // Brings the screen up to date before blocking; otherwise the sysop could be asked for a key
    // while the prompt is still undrawn.
    con_.present();
    events_.wait(keyboard_, nullptr, -1);
  }
}

std::string Dialogue::typedLine() {
  std::string answer;
  while (true) {
    const std::string key = nextKey();
    const auto b = static_cast<unsigned char>(key[0]);
    if (key.size() != 1) continue;  // function and cursor keys type nothing
    if (b == 13) break;
    if (b == 8 || b == 127) {  // DEL is Backspace on most terminals
      if (!answer.empty()) {
        answer.pop_back();
        // Steps back, blanks the cell and steps back again, so the echo keeps pace with the
        // answer. With an empty answer nothing is printed, which protects the prompt.
        con_.print("\x1d \x1d");
      }
      continue;
    }
    // Dropping the other control bytes keeps a line feed out of the answer, which matters because
    // each field of the record becomes one line of ZMB.CFG.
    if (b < 32) continue;
    answer += key;
    con_.print(key);
  }
  con_.newLine();
  return answer;
}

std::string Dialogue::singleKey() {
  while (true) {
    std::string key = nextKey();
    if (key.size() == 1) return key;  // keys without a character are passed over
  }
}

void Dialogue::waitForKey() {
  text(5, "  PRESS A KEY TO CONTINUE!");
  singleKey();
}

int Dialogue::run() {
  try {
    showBanner();
    bool keep = false;
    if (checkConfigFile()) keep = showExistingConfig();
    if (keep) {
      // Set before the statistics screen, because this kind's row gives the path a neutral label
      // and its empty switch holds back the batch line.
      bbsKind = BbsKind::keptFile;
    } else {
      askBbsKind();
      askSetupQuestions();
      askLockedBaud();
    }
    showFileStatistics();
    showClosingAdvice();
    con_.present();
    return 0;
  } catch (const Interrupted&) {
    // A stop ends without a message or a key prompt, as the terminal may already be gone.
    return 1;
  } catch (const SetupFailure& failure) {
    con_.newLine();
    line(12, failure.message);
    waitForKey();
    con_.present();
    return 1;
  }
}

void Dialogue::showBanner() {
  con_.clearWindow();
  at(2, 20, 11, "Zambrel Initialization");
  at(14, 18, 10, "     PLEASE READ THE DOCS FIRST!");
  con_.locate(21, 1);
  waitForKey();
  con_.clearWindow();
}

bool Dialogue::checkConfigFile() {
  const auto length = fileStep("open", [] { return platform::fileLength(configFileName); });
  if (length && *length > 0) return true;
  // A file of length 0 holds no set-up, so it is removed and the questions are asked as if there
  // were none.
  if (length) fileStep("delete", [] { platform::removeFile(configFileName); });
  return false;
}

bool Dialogue::showExistingConfig() {
  while (true) {
    con_.clearWindow();
    line(4, " WARNING: ZMB.CFG Already Exists!");
    record = fileStep("read", [] { return readConfigRecord(); });
    emptyLine();
    const std::pair<const char*, const std::string*> rows[] = {
        {"BBS Name: ", &record.bbsName},
        {"Sysop's First Name: ", &record.sysopFirstName},
        {"Sysop's Last name: ", &record.sysopLastName},
        {"Path to caller information file: ", &record.dropFilePath},
        {"Locked baud rate: ", &record.lockedBaud},
    };
    for (const auto& [label, value] : rows) {
      text(3, label);
      line(2, *value);
    }
    emptyLine();
    emptyLine();
    line(6, " Would you like to use this information or create new information? ");
    line(6, " [1] - Keep this information    [2] - Delete this information");
    const std::string key = singleKey();
    if (key == "1") return true;
    if (key == "2") break;
  }
  // The old file has to go before the new record is written: writeConfigRecord appends and
  // readConfigRecord takes the first five lines, so old lines left in front would win. The old
  // values still in record do no harm, as the questions that follow set all five fields.
  fileStep("delete", [] { platform::removeFile(configFileName); });
  colour(9);
  emptyLine();
  line(9, "ZMB.CFG has been deleted, you must now create a new one!");
  emptyLine();
  waitForKey();
  return false;
}

void Dialogue::askBbsKind() {
  while (true) {
    con_.clearWindow();
    emptyLine();
    line(2, "What type of BBS Software are you currently running?");
    line(10, "[A] Wildcat!      [B] RBBS-PC 16.0+      [C] QuickBBS");
    line(10, "[D] Phoenix       [E] Force              [F] Gap");
    line(10, "[G] TP-Board 5.0  [H] RyBBS              [I] Professional OleCom");
    line(10, "[J] Any BBS that writes DOOR32.SYS (Mystic, Synchronet, WWIV and others)");
    text(10, " Which BBS Software : ");
    const std::string answer = typedLine();
    // Only an empty answer repeats the menu. One that matches no letter goes on with the current
    // kind; if that is none, the drive and directory prompts are blank.
    if (answer.empty()) continue;
    bbsKind = kindForAnswer(answer, bbsKind);
    return;
  }
}

void Dialogue::askSetupQuestions() {
  const KindEntry& kind = kindEntry(bbsKind);
  auto ask = [this](int promptColour, std::string_view prompt, int answerColour) {
    emptyLine();
    text(promptColour, prompt);
    // typedLine echoes in the current colour, so the answer's colour has to be set after the
    // prompt is printed.
    colour(answerColour);
    return typedLine();
  };
  record.bbsName = ask(1, "BBS Name : ", 9);
  record.sysopFirstName = ask(2, "Sysop's First name : ", 10);
  record.sysopLastName = ask(2, "Sysop's Last name : ", 10);
  // The colon is added even to an empty drive, and the table's file name brings its own backslash:
  // "C" and "\gap" give "C:\gap\door.sys", while an empty line and "/var/bbs/node1" give
  // ":/var/bbs/node1\door.sys".
  const std::string drive = ask(6, kind.drivePrompt, 14) + ":";
  const std::string directory = ask(6, kind.directoryPrompt, 14) + kind.fileName;
  record.dropFilePath = drive + directory;
}

void Dialogue::askLockedBaud() {
  emptyLine();
  text(12, "Lock baud rate (Y/N): ");
  // One key decides, without Enter: y or Y asks for a rate, and any other key, Enter included,
  // stores "NO".
  std::string key = singleKey();
  if (key == "y") key = "Y";
  if (key == "Y") {
    con_.newLine();
    emptyLine();
    text(3, "Lock at what baud rate : ");
    colour(12);
    record.lockedBaud = typedLine();
  } else {
    record.lockedBaud = "NO";
  }
}

void Dialogue::showFileStatistics() {
  con_.clearWindow();
  fileStep("write", [this] { writeConfigRecord(record); });
  emptyLine();
  line(3, "    File statistics");
  // Replaces record with what the file now holds, so the rows below show stored values and not
  // merely typed ones.
  record = fileStep("read back", [] { return readConfigRecord(); });
  at(3, 9, 10, configFileName);
  const std::pair<const char*, std::string> rows[] = {
      {"BBS Name..............: ", record.bbsName},
      {"Sysop's Name..........: ", record.sysopFirstName + " " + record.sysopLastName},
      {kindEntry(bbsKind).pathLabel, record.dropFilePath},
      {"Locked baud rate......: ", record.lockedBaud},
  };
  int row = 4;
  for (const auto& [label, value] : rows) {
    at(row, 1, 2, label);
    // The labels are 24 characters wide, so the values line up from column 25. The row for none
    // has no path label, and its path stands there alone.
    at(row, 25, 10, value);
    ++row;
  }
  con_.newLine();
  emptyLine();
  waitForKey();
}

void Dialogue::showClosingAdvice() {
  con_.clearWindow();
  line(10, "    Thank you for using Zambrel Initialization!");
  emptyLine();
  // The door's whole command line, to paste into the board's door set-up: the door reads its
  // other files from this folder, so it starts here, with the ZMB.CFG just written and the switch.
  if (const char* doorSwitch = kindEntry(bbsKind).doorSwitch) {
    // The null switch of none never gets this far, so reading the first character is valid. A
    // switch such as "/GP" brings the command line; the kept file's empty one leaves just a blank
    // line.
    if (*doorSwitch) {
      line(9, "Your batch file should have the line");
      wrappedLine(15, "cd " + platform::currentFolder() + " && exec " + platform::programBeside("zmbdoor") +
                          " " + platform::absolutePath(configFileName) + " " + doorSwitch);
      wrappedLine(9, "to start up; a board that writes a drop file for each node adds that file's path as a "
                     "third word.");
    } else {
      emptyLine();
    }
  }
  emptyLine();
  waitForKey();
}

}  // namespace setup
