// Start-up: the command line, the LOCAL start and the time limit it sets.
#include <gtest/gtest.h>

#include "DoorHarness.h"
#include "GameScript.h"

// Only blanks part words: the tab in the fourth case stays inside its word. Words past the third
// are dropped, so "CFG /WC X Y Z" loses Y and Z.
TEST(StartUp, SplitCommandLine_KeepsThreeWordsWithTheirLeadingBlank) {
  using V = std::vector<std::string>;
  const std::pair<const char*, V> cases[] = {
      {"LOCAL", {" LOCAL"}},
      {"   A   /WC  ", {" A", " /WC"}},
      {"CFG /WC X Y Z", {" CFG", " /WC", " X"}},
      {"A\tB /GP", {" A\tB", " /GP"}},
      {"", {}},
  };
  for (const auto& [tail, words] : cases) EXPECT_EQ(door::splitCommandLine(tail), words) << tail;
}

TEST(StartUp, Local_PlaysAsSysOpReturningToDos_With59880Seconds) {
  for (const char* tail : {"LOCAL", "local /wc", "  LOCAL   x y z "}) {
    DoorHarness h;
    // The expectations inside startGame prove nothing if run never calls it, so the flag is
    // checked after the run.
    bool entered = false;
    h.door->startGame = [&](door::Door& d) {
      entered = true;
      EXPECT_EQ(d.caller.userName, "SysOp");
      EXPECT_EQ(d.caller.bbsName, "DOS");
      EXPECT_EQ(d.caller.isLocal, 1);
      EXPECT_EQ(d.caller.speedDisplay, "Local");
      EXPECT_EQ(d.caller.bbsType, door::BbsType::ryBbs);
      // Noon is 43200 seconds, so the limit is 103080: it runs on past 86400 instead of wrapping
      // at midnight.
      EXPECT_EQ(d.caller.timeLimitEnd, 12 * 3600 + 59880);
      d.closeAndExit();
    };
    EXPECT_EQ(h.door->run(tail), 0) << tail;
    EXPECT_TRUE(entered) << tail;
    EXPECT_TRUE(h.screenShows("999")) << tail;
    EXPECT_TRUE(h.portTexts.empty());
  }
}

TEST(StartUp, F9_DoesNothingInALocalCall) {
  DoorHarness h;
  h.door->startGame = [&](door::Door& d) {
    // Both keys are queued before readLine. Had F9 opened a chat, the x would have gone there and
    // not into inputLine.
    h.keyboard.press(keys::kF9);
    h.keyboard.type("x\r");
    d.readLine();
    EXPECT_EQ(d.inputLine, "x");
    EXPECT_FALSE(h.screenShows("CHAT"));
    d.closeAndExit();
  };
  h.door->run("LOCAL");
}

TEST(StartUp, UnusableCommandLine_SaysSoAndEnds) {
  // A configuration name needs a known switch after it: none at all and /XX are refused alike.
  for (const char* tail : {"", "   ", "ZMB.CFG", "ZMB.CFG /XX"}) {
    DoorHarness h;
    EXPECT_EQ(h.door->run(tail), 1) << tail;
    EXPECT_EQ(h.console.rowText(2).substr(0, 31), "Invalid comand line parameters.") << tail;
    // The refusal goes to the screen only and leaves no error log.
    EXPECT_FALSE(h.dir.exists("door.err"));
    EXPECT_FALSE(door::commandLineStartsCall(tail));
  }
  EXPECT_TRUE(door::commandLineStartsCall("cfg /qb"));
}

TEST(StartUp, MinutesLine_SetsTheTimeLimit_PastMidnightToo) {
  struct Case {
    int hour, minute;
    const char* minutes;
    float expected;
  };
  // The limit is the start plus the minutes given, less one. 23:50 is 85800 seconds, and 29
  // minutes more make 87540. Text that is no number counts as 0, which puts the limit at 43200 -
  // 60 = 43140.
  const Case cases[] = {
      {23, 50, "30", 87540},      // beyond the last second of the day
      {12, 0, "0", 43140},        // one minute before the start
      {12, 0, "none", 43140},
  };
  for (const auto& c : cases) {
    DoorHarness h;
    h.clock.set(c.hour, c.minute, 0);
    h.makeDoor();
    h.dir.write("ZMB.CFG", "BBS\r\nA\r\nB\r\nCURRUSER.BBS\r\n");
    std::string drop;
    for (int n = 1; n <= 14; ++n) drop += (n == 13 ? std::string(c.minutes) : n == 6 ? "1" : "x") + "\r\n";
    h.dir.write("CURRUSER.BBS", drop);
    h.door->startGame = [&](door::Door& d) {
      EXPECT_EQ(d.caller.timeLimitEnd, c.expected) << c.minutes;
      d.closeAndExit();
    };
    h.door->run("ZMB.CFG /RY");
  }
}

TEST(StartUp, ConfigPath_KeepsItsLetterCase) {
  DoorHarness h;
  // The name exists in lower case only, so on a file system that tells case apart a path turned to
  // capitals would not be found. The switch, /gp, is accepted in lower case.
  h.dir.write("zmb.cfg", "My BBS\r\nA\r\nB\r\ndoor.sys\r\n");
  h.dir.write("door.sys", "COM0:\r\n2400\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\nJane Doe\r\n");
  bool entered = false;
  h.door->startGame = [&](door::Door& d) {
    entered = true;
    EXPECT_EQ(d.caller.bbsName, "My BBS");
    d.closeAndExit();
  };
  h.door->run("zmb.cfg /gp");
  EXPECT_TRUE(entered);
}

TEST(StartUp, TheSysopsTerminalIsAskedFor_OnlyOnceTheDoorKnowsWhereTheCallerIs) {
  struct Case {
    const char* tail;
    bool withFiles;
    std::vector<std::string> openings;
  };
  const Case cases[] = {
      {"LOCAL", false, {"local"}},
      {"ZMB.CFG /GP", true, {"line"}},              // after the caller's line is open, with that line
      {"ZMB.CFG /GP", false, {"before the line"}},  // a failure before it: the trap asks without one
  };
  for (const Case& c : cases) {
    DoorHarness h;
    // The object ends with this statement, so the files it writes have to outlast it for the run
    // below.
    if (c.withFiles) GameFiles files(h.dir);
    h.door->startGame = [](door::Door& d) { d.closeAndExit(); };
    h.door->run(c.tail);
    // Comparing the whole list also catches a second opening, not just one of the wrong kind.
    EXPECT_EQ(h.consoleOpenings, c.openings) << c.tail << c.withFiles;
  }
}
