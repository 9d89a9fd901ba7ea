// The set-up dialogue on the in-memory console and keyboard, and the bytes of ZMB.CFG.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sys/stat.h>

#include "TempDir.h"
#include "platform/Clock.h"
#include "platform/Events.h"
#include "platform/MemoryDevices.h"
#include "setup/Dialogue.h"

namespace {

// Wires a set-up dialogue to an in-memory console, a scripted keyboard and scripted events, so
// that a test can run it from start to finish in one call. Keys typed before run() carry the
// dialogue to its first checkpoint. Each events.then() step looks at the screen as those keys left
// it, then types the keys that lead to the next step, so the steps must be queued in the order the
// screens appear.
struct SetupHarness {
  TempDir dir;
  platform::ConsoleModel console;
  platform::ScriptedKeyboard keyboard;
  platform::ManualClock clock;
  // Members are built in declaration order, so the clock must stay above the events and the
  // dialogue below all three devices it is given.
  platform::ScriptedEvents events{clock};
  setup::Dialogue dialogue{console, keyboard, events};

  std::string row(int r) const {
    // The padding at the right is cut off, so a blank row compares equal to "" and a prompt loses
    // its trailing space; leading spaces stay and count in the expectations.
    std::string s = console.rowText(r);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

}  // namespace

TEST(Setup, KindForAnswer_TakesTheWholeAnswerWithCase) {
  using setup::BbsKind;
  // Either case of a letter gives the same kind, while a leading space (" A") or a second letter
  // ("AB") makes the answer match nothing.
  const std::pair<const char*, BbsKind> cases[] = {
      {"A", BbsKind::wildcat}, {"a", BbsKind::wildcat}, {"B", BbsKind::quickBbs}, {"c", BbsKind::quickBbs},
      {"G", BbsKind::quickBbs}, {"i", BbsKind::quickBbs}, {"D", BbsKind::phoenix}, {"E", BbsKind::gap},
      {"f", BbsKind::gap},     {"H", BbsKind::ryBbs},    {" A", BbsKind::none},   {"AB", BbsKind::none},
      {"Z", BbsKind::none},    {"J", BbsKind::door32},   {"j", BbsKind::door32},
  };
  for (auto [answer, kind] : cases) EXPECT_EQ(setup::kindForAnswer(answer, BbsKind::none), kind) << answer;
}

TEST(Setup, FirstSetUp_WritesTheFiveLinesAsTyped_AndShowsWhatTheFileHolds) {
  SetupHarness h;
  // A door folder whose path is longer than a row.
  const std::string folder = h.dir.path() + "/a-door-folder-for-the-rock-paper-scissors-game";
  std::filesystem::create_directories(folder);
  // The dialogue works on ZMB.CFG in the current folder, and the command shown later names that
  // folder, so the move must come before run().
  ASSERT_EQ(chdir(folder.c_str()), 0);
  h.keyboard.type(" ");                       // banner
  h.keyboard.type("\r");                      // an empty answer redraws the menu
  h.keyboard.type("a\r");                     // Wildcat!
  h.keyboard.type("The \"Best\", BBS\r");     // BBS name with a quotation mark and a comma
  h.keyboard.type("Jo\r");
  // The two rub-outs take off y and then x, leaving Smith.
  h.keyboard.type("Smithxy\b\x7f\r");        // backspace rubs out, as BS or as DEL
  // Drive and directory are asked for separately: C and \wildcat become C:\wildcat\callinfo.bbs,
  // the file name coming from the kind chosen in the menu.
  h.keyboard.type("C\r");
  h.keyboard.type("\\wildcat\r");
  h.keyboard.press(platform::extendedKey(59));  // F1 at a single-key prompt is passed over
  // A single key with no Enter; y brings the question for the rate, whereas n ends the questions
  // and stores NO.
  h.keyboard.type("y");
  h.keyboard.type("19200\r");
  h.events.then([&] {
    // The statistics screen, read back from the file.
    EXPECT_EQ(h.row(2), "    File statistics");
    EXPECT_EQ(h.row(3), "        ZMB.CFG");
    EXPECT_EQ(h.row(4), "BBS Name..............: The \"Best\", BBS");
    EXPECT_EQ(h.row(5), "Sysop's Name..........: Jo Smith");
    EXPECT_EQ(h.row(6), "Path to CALLINFO.BBS..: C:\\wildcat\\callinfo.bbs");
    EXPECT_EQ(h.row(7), "Locked baud rate......: 19200");
    // Columns count from 1 and a label fills 24 of them, so column 1 is label colour and column 25
    // is the first character of the value.
    EXPECT_EQ(h.console.cell(4, 1).attr, 2);
    EXPECT_EQ(h.console.cell(4, 25).attr, 10);
    EXPECT_EQ(h.console.cell(3, 9).attr, 10);
    h.keyboard.type(" ");
  });
  h.events.then([&] {
    EXPECT_EQ(h.row(1), "    Thank you for using Zambrel Initialization!");
    EXPECT_EQ(h.row(3), "Your batch file should have the line");
    // The door's whole command line, to paste as it stands: this folder, the door as installed
    // beside the utility, the configuration path and the switch; wrapped only between words.
    const std::string bin = ZMB_DOOR_BIN;
    const std::string command = "cd " + folder + " && exec " + bin + " " + folder + "/ZMB.CFG /WC";
    std::string shown;
    int row = 4;
    // Joins the rows in the command's colour (15) with single spaces, which gives back the exact
    // command only because it wraps between words. The loop leaves row on the first line after the
    // command, so a one-row command would end with row at 5.
    for (; row <= 8 && h.console.cell(row, 1).attr == 15; ++row) shown += (shown.empty() ? "" : " ") + h.row(row);
    EXPECT_EQ(shown, command);
    EXPECT_GT(row, 5);  // the long folder took more than one row
    EXPECT_EQ(h.row(row).rfind("to start up; a board that writes a drop file for each node adds", 0), 0u) << h.row(row);
    h.keyboard.type(" ");
  });
  EXPECT_EQ(h.dialogue.run(), 0);
  EXPECT_EQ(h.dir.read("a-door-folder-for-the-rock-paper-scissors-game/ZMB.CFG"), "The \"Best\", BBS\r\nJo\r\nSmith\r\nC:\\wildcat\\callinfo.bbs\r\n19200\r\n");
}

TEST(Setup, Door32Boards_TheTenthLine_WithItsPromptsLabelAndSwitch) {
  SetupHarness h;
  h.keyboard.type(" ");
  h.events.then([&] {
    EXPECT_EQ(h.row(6), "[J] Any BBS that writes DOOR32.SYS (Mystic, Synchronet, WWIV and others)");
    EXPECT_EQ(h.row(5), "[G] TP-Board 5.0  [H] RyBBS              [I] Professional OleCom");
    h.keyboard.type("j\rNight Owl\rSam\rSpade\r");
  });
  h.events.then([&] {
    EXPECT_NE(h.console.rowText(h.console.row()).find("Drive of DOOR32.SYS (Ex. C): "), std::string::npos);
    // The colon is written even for an empty drive, hence the stored path
    // :/var/bbs/node1\door32.sys.
    h.keyboard.type("\r");  // a Linux path: no drive, the folder as the directory
  });
  h.events.then([&] {
    EXPECT_NE(h.console.rowText(h.console.row()).find("Directory to DOOR32.SYS (ex. \\bbs): "), std::string::npos);
    h.keyboard.type("/var/bbs/node1\rn");
  });
  h.events.then([&] {
    EXPECT_EQ(h.row(6), "Path to DOOR32.SYS....: :/var/bbs/node1\\door32.sys");
    h.keyboard.type(" ");
  });
  h.events.then([&] {
    // The command may wrap at a different word as the temporary folder's path varies in length, so
    // two rows are joined before searching.
    EXPECT_NE((h.row(4) + " " + h.row(5)).find("/ZMB.CFG /32"), std::string::npos);
    h.keyboard.type(" ");
  });
  EXPECT_EQ(h.dialogue.run(), 0);
  EXPECT_EQ(h.dir.read("ZMB.CFG"), "Night Owl\r\nSam\r\nSpade\r\n:/var/bbs/node1\\door32.sys\r\nNO\r\n");
}

TEST(Setup, UnknownKind_AsksWithoutPrompts_AndShowsNoLabelOrBatchLine) {
  SetupHarness h;
  // The answers are stored as typed: the drive C: gains a second colon, and with no known kind no
  // file name is added after \dir\.
  h.keyboard.type(" Z\rB\rF\rL\rC:\r\\dir\\\rn");
  h.events.then([&] {
    // The label's 24 columns stay blank, so the value still starts at column 25.
    EXPECT_EQ(h.row(6), std::string(24, ' ') + "C::\\dir\\");
    h.keyboard.type(" ");
  });
  h.events.then([&] {
    EXPECT_EQ(h.row(3), "");
    EXPECT_EQ(h.row(4), "  PRESS A KEY TO CONTINUE!");
    h.keyboard.type(" ");
  });
  EXPECT_EQ(h.dialogue.run(), 0);
  EXPECT_EQ(h.dir.read("ZMB.CFG"), "B\r\nF\r\nL\r\nC::\\dir\\\r\nNO\r\n");
}

TEST(Setup, Keep_AppendsTheRecordAgain_AndLabelsTheUserFile) {
  SetupHarness h;
  const std::string record = "My BBS\r\nJo\r\nSmith\r\nC:\\gap\\door.sys\r\nNO\r\n";
  h.dir.write("ZMB.CFG", record);
  h.keyboard.type(" ");
  h.keyboard.type("x");  // any key but 1 and 2 redraws
  h.events.then([&] {
    EXPECT_EQ(h.row(1), " WARNING: ZMB.CFG Already Exists!");
    EXPECT_EQ(h.row(3), "BBS Name: My BBS");
    EXPECT_EQ(h.console.cell(3, 11).attr, 2);
    EXPECT_EQ(h.row(6), "Path to caller information file: C:\\gap\\door.sys");
    EXPECT_EQ(h.row(7), "Locked baud rate: NO");
    EXPECT_EQ(h.row(10), " Would you like to use this information or create new information?");
    // Keeping the record skips the menu, so no kind is known: the path gets the general user file
    // label and the last screen has no command line.
    h.keyboard.type("1");
  });
  h.events.then([&] {
    EXPECT_EQ(h.row(6), "Path to user file.....: C:\\gap\\door.sys");
    h.keyboard.type(" ");
  });
  h.events.then([&] {
    EXPECT_EQ(h.row(3), "");
    EXPECT_EQ(h.row(5), "  PRESS A KEY TO CONTINUE!");
    h.keyboard.type(" ");
  });
  EXPECT_EQ(h.dialogue.run(), 0);
  EXPECT_EQ(h.dir.read("ZMB.CFG"), record + record);
}

TEST(Setup, Keep_OnAFileWithoutAFinalLineEnd_StartsTheRecordOnALineOfItsOwn) {
  SetupHarness h;
  const std::string record = "My BBS\r\nJo\r\nSmith\r\nC:\\gap\\door.sys\r\nNO";
  h.dir.write("ZMB.CFG", record);
  // The keys pass the banner, keep the record, then leave the statistics and closing screens.
  h.keyboard.type(" 1  ");
  EXPECT_EQ(h.dialogue.run(), 0);
  // A line end is added after the old NO first; without it the new record's name would run on as
  // NOMy BBS.
  EXPECT_EQ(h.dir.read("ZMB.CFG"), record + "\r\n" + record + "\r\n");
}

TEST(Setup, Delete_RemovesTheFile_AndAsksAfresh) {
  SetupHarness h;
  h.dir.write("ZMB.CFG", "Old\r\n");  // fewer than five lines: the rest show empty
  h.keyboard.type(" 2");
  h.events.then([&] {
    EXPECT_FALSE(h.dir.exists("ZMB.CFG"));
    EXPECT_EQ(h.row(13), "ZMB.CFG has been deleted, you must now create a new one!");
    EXPECT_EQ(h.row(4), "Sysop's First Name:");  // lines the file lacks show empty
    // The first space leaves the deletion notice. The directory is a backslash and the letter r,
    // giving D:\r\curruser.bbs, and q at the yes-or-no prompt counts as no, so the last line is
    // NO.
    h.keyboard.type(" h\rN\rF\rL\rD\r\\r\rq  ");
  });
  EXPECT_EQ(h.dialogue.run(), 0);
  EXPECT_EQ(h.dir.read("ZMB.CFG"), "N\r\nF\r\nL\r\nD:\\r\\curruser.bbs\r\nNO\r\n");
}

TEST(Setup, EmptyFile_CountsAsAbsent) {
  SetupHarness h;
  h.dir.write("ZMB.CFG", "");
  h.keyboard.type(" ");
  h.events.then([&] {
    // The empty file is already gone when the menu appears, with no warning screen in between.
    EXPECT_FALSE(h.dir.exists("ZMB.CFG"));
    EXPECT_EQ(h.row(2), "What type of BBS Software are you currently running?");
    h.keyboard.type("e\rN\rF\rL\rC\r\\g\rn  ");
  });
  EXPECT_EQ(h.dialogue.run(), 0);
}

TEST(Setup, ReadOnlyFolder_SaysSoInOneLine_AndEndsWithAFailure) {
  SetupHarness h;
  chmod(h.dir.path().c_str(), 0555);
  // A user such as root can write despite mode 0555, so the failure could not be brought about and
  // the test is skipped.
  if (access(h.dir.path().c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore file modes";
  // All questions are answered first, because the failure shows only when the record is written;
  // one more key then ends the run with status 1.
  h.keyboard.type(" a\rN\rF\rL\rC\r\\w\rn");
  h.events.then([&] {
    EXPECT_TRUE(h.console.rowText(2).rfind("Cannot write ZMB.CFG: Permission denied", 0) == 0) << h.row(2);
    h.keyboard.type(" ");
  });
  EXPECT_EQ(h.dialogue.run(), 1);
  EXPECT_FALSE(h.dir.exists("ZMB.CFG"));
}
