// The set-up dialogue of ZMBINIT: which BBS package, the BBS and sysop names,
// where the drop file lives, the locked baud rate; then what ZMB.CFG holds and
// the batch-file line that starts the door.
#pragma once

#include <string>
#include <string_view>

#include "platform/ConsoleModel.h"
#include "platform/Events.h"
#include "platform/Keyboard.h"
#include "setup/ConfigRecord.h"

namespace setup {

/// The BBS kinds of the menu, with the kept file as a kind of its own.
enum class BbsKind { none, wildcat, quickBbs, phoenix, gap, ryBbs, door32, keptFile };

/// What a kind asks and shows.
struct KindEntry {
  BbsKind kind;
  const char* letters;  ///< menu letters, each a whole answer
  const char* drivePrompt;
  const char* directoryPrompt;
  const char* fileName;  ///< appended to the directory
  const char* pathLabel;
  const char* doorSwitch;  ///< the door's switch for the batch-line advice; "" no advice, nullptr nothing at all
};

/// The kind table row of a kind.
const KindEntry& kindEntry(BbsKind kind);
/// The kind a menu answer chooses: the whole answer, with case; the current kind when none matches.
BbsKind kindForAnswer(std::string_view answer, BbsKind current);

/// One run of the dialogue on a console and keyboard.
class Dialogue {
 public:
  Dialogue(platform::ConsoleModel& console, platform::Keyboard& keyboard, platform::Events& events)
      : con_(console), keyboard_(keyboard), events_(events) {}
  /// Runs every screen to the end; returns the exit status (0, or 1 after a file failure).
  int run();

  BbsKind bbsKind = BbsKind::none;
  ConfigRecord record;

 private:
  void showBanner();
  bool checkConfigFile();  // true when ZMB.CFG holds data
  bool showExistingConfig();  // true: keep
  void askBbsKind();
  void askSetupQuestions();
  void askLockedBaud();
  void showFileStatistics();
  void showClosingAdvice();
  void waitForKey();

  std::string typedLine();
  std::string singleKey();
  std::string nextKey();
  void colour(int c) { con_.setColour(c, 0); }
  void text(int c, std::string_view s);
  void line(int c, std::string_view s);
  /// Writes words and ends the line, going on to the next row between words, never inside one.
  void wrappedLine(int c, std::string_view s);
  void emptyLine() { con_.newLine(); }
  void at(int row, int col, int c, std::string_view s);

  platform::ConsoleModel& con_;
  platform::Keyboard& keyboard_;
  platform::Events& events_;
};

}  // namespace setup
