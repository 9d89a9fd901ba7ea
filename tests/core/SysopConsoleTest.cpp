// The sysop console: the status lines and the function keys, pressed between
// the door's steps.
#include <gtest/gtest.h>

#include "DoorHarness.h"

namespace {

// The minutes field is columns 76 to 80. substr throws if the row's text is shorter than 75
// characters, so this relies on rowText keeping the trailing blanks.
std::string minutesOnRow24(const platform::ConsoleModel& c) { return c.rowText(24).substr(75, 5); }

}  // namespace

TEST(StatusLines, ShowCallerTitleSpeedMinutesAndLegend) {
  DoorHarness h;
  h.remoteCall(false);
  // The 59 odd seconds show that part of a minute is rounded down: 30:59 is displayed as 30.
  h.door->caller.timeLimitEnd = h.door->secondsSinceMidnight() + 30 * 60 + 59;
  h.door->drawStatusLines();
  const std::string row24 = h.console.rowText(24), row25 = h.console.rowText(25);
  EXPECT_EQ(row24.substr(0, 10), "Huge Harry");
  EXPECT_EQ(row24.substr(33, 11), "Zambrel 2.1");
  EXPECT_EQ(row24.substr(59, 6), "[2400]");
  EXPECT_EQ(row24.substr(75, 4), " 30 ");
  EXPECT_EQ(row25.substr(1, 16), "[F1]-Drop to DOS");
  EXPECT_EQ(row25.substr(18, 12), "[F5]-AddTime");
  EXPECT_EQ(row25.substr(31, 14), "[F6]-LowerTime");
  EXPECT_EQ(row25.substr(46, 12), "[F9]-Chat On");
  EXPECT_EQ(row25.substr(59, 19), "[F10]-Return to BBS");
  for (int col = 1; col <= 80; ++col) {
    EXPECT_EQ(h.console.cell(24, col).attr, 0x1E) << col;
    EXPECT_EQ(h.console.cell(25, col).attr, 0x1E) << col;
  }
  // The text window ends above the two status rows, so game output scrolls without moving them.
  EXPECT_EQ(h.console.windowBottom(), 23);
  // Drawing the rows is not purely local: the caller gets 79 blanks and a line end, but none of
  // the status text.
  EXPECT_EQ(h.takeSent(), std::string(79, ' ') + "\r\n");
}

TEST(SysopKeys, F5AndF6_RewriteTheMinutes_NegativeToo_AndEndTheCallWhenTimeIsGone) {
  DoorHarness h;
  h.remoteCall(false);
  h.door->caller.timeLimitEnd = h.door->secondsSinceMidnight() + 7 * 60 + 30;
  h.door->drawStatusLines();
  EXPECT_EQ(minutesOnRow24(h.console), " 7   ");
  h.keyboard.press(keys::kF5);
  h.door->serviceKeys();
  // F5 adds five minutes: 7:30 becomes 12:30, shown as 12.
  EXPECT_EQ(minutesOnRow24(h.console), " 12  ");
  EXPECT_EQ(h.console.cell(24, 76).attr, 0xF1);  // colour 1 on 15
  EXPECT_EQ(h.console.foreground(), 11);
  // One serviceKeys call works off all four waiting keys. Each takes five minutes, so 12:30 less
  // 20:00 leaves -7:30, which is rounded down to -8 and not towards zero.
  for (int i = 0; i < 4; ++i) h.keyboard.press(keys::kF6);
  h.door->serviceKeys();
  EXPECT_EQ(minutesOnRow24(h.console), "-8   ");  // 7 minutes 30 seconds behind
  // Emptying what was sent so far makes the search below see only what endLine sends.
  h.takeSent();
  h.door->pendingText = "next line";
  // Running out of time does not end the call inside serviceKeys; the door leaves at the next line
  // end, with status 0.
  EXPECT_EQ(h.untilExit([&] { h.door->endLine(); }), 0);
  EXPECT_NE(h.takeSent().find("TIME LIMIT EXCEEDED!\r"), std::string::npos);
}

TEST(StatusLines, AFourDigitMinutesCount_StaysOnRow24) {
  DoorHarness h;
  h.localCall();
  // The sign's blank and four digits fill columns 76 to 80 exactly. One character more would run
  // over into row 25, which is why its legend is checked too.
  h.door->setTimeLimitEnd(h.door->secondsSinceMidnight() + 1003 * 60 + 30);
  h.door->drawStatusLines();
  EXPECT_EQ(h.console.rowText(24).substr(0, 5), "SysOp");
  EXPECT_EQ(h.console.rowText(24).substr(75), " 1003");
  EXPECT_EQ(h.console.rowText(25).substr(1, 16), "[F1]-Drop to DOS");
}

TEST(SysopKeys, CursorUpAndDown_AreTakenAndIgnored) {
  DoorHarness h;
  h.remoteCall(false);
  h.keyboard.press(keys::kUp);
  h.keyboard.press(platform::extendedKey(platform::scan::down));
  h.keyboard.type("ok\r");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "ok");
}

TEST(SysopChat, StartedMidAnswer_DropsTheAnswer_WritesThePendingKeyAgain_AndGivesFourMinutes) {
  DoorHarness h;
  h.remoteCall(false);
  // Both keys are echoed before the chat starts. Afterwards only the b, the last key taken, is
  // written again, and neither counts towards the answer, which is just "c".
  h.line->callerTypes("ab");
  h.events.then([&] { h.keyboard.press(keys::kF9); });
  // An ESC from the caller is passed on like any other character; only the sysop's ends the chat.
  // The escape \x1b stops at the i because that is no hex digit; a letter from a to f there would
  // be read as part of it.
  h.events.then([&] { h.line->callerTypes(std::string("h\x1bi")); });
  h.events.then([&] {
    h.keyboard.press(keys::kF9);  // its own key is not acted on while the chat runs
    h.keyboard.type("yo\r");
  });
  h.events.then([&] {
    h.clock.advanceSeconds(100);  // time spent chatting is not charged
    h.keyboard.press("\x1b");
  });
  h.events.then([&] { h.line->callerTypes("c\r"); });
  const float limitBefore = h.door->caller.timeLimitEnd;
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "c");
  EXPECT_EQ(h.takeSent(),
            "ab\r\n\r\nSysop CHAT has been activated...\r\n\r\n"
            "h\x1biyo\r\n"
            "\r\nSysop CHAT has been Deactivated.  Press <ENTER> to continue...\r\n\r\n"
            "b\r\nc\r\n");
  // The 100 seconds of chat are added to the limit, so the caller loses no time.
  EXPECT_EQ(h.door->caller.timeLimitEnd, limitBefore + 100);
  // The wait for input starts afresh when the chat ends, 240 seconds from that moment.
  EXPECT_EQ(h.door->inputDeadline, h.door->secondsSinceMidnight() + 240);
  EXPECT_TRUE(h.screenShows("Sysop - press ESC to exit Chat Mode."));
}

TEST(SysopChat, ColoursEachSide_InAnsiMode) {
  DoorHarness h;
  h.remoteCall(true);
  h.keyboard.press(keys::kF9);
  h.events.then([&] { h.line->callerTypes("x"); });
  h.events.then([&] { h.keyboard.type("y"); });
  h.events.then([&] { h.keyboard.press("\x1b"); });
  // The whole chat runs inside this call, so the queued steps must finish with the sysop's ESC for
  // it to return.
  h.door->serviceKeys();
  const std::string sent = h.takeSent();
  EXPECT_NE(sent.find(seq::kBrightRed + "x" + seq::kBrightBlue + "y"), std::string::npos);
}

TEST(SysopChat, DelFromEitherSide_RubsOutOnBoth) {
  DoorHarness h;
  h.remoteCall(false);
  h.keyboard.press(keys::kF9);
  h.events.then([&] { h.line->callerTypes("x\x7f"); });
  h.events.then([&] { h.keyboard.type("y\x7f"); });
  h.events.then([&] { h.keyboard.press("\x1b"); });
  h.door->serviceKeys();
  const std::string sent = h.takeSent();
  // Each DEL goes out as backspace, blank, backspace, which wipes the character on the caller's
  // screen; the raw DEL byte is not sent.
  EXPECT_NE(sent.find("x\b \by\b \b"), std::string::npos) << sent;
  EXPECT_EQ(sent.find('\x7f'), std::string::npos);
}

TEST(SysopKeys, F10_EndsTheCall_DuringAChat_AndDuringOutput) {
  {
    DoorHarness h;
    h.remoteCall(false, "The BBS");
    h.keyboard.press(keys::kF9);
    h.events.then([&] { h.keyboard.press(keys::kF10); });
    // No ESC is queued: F10 alone has to leave the chat and end the call.
    EXPECT_EQ(h.untilExit([&] { h.door->serviceKeys(); }), 0);
    EXPECT_NE(h.takeSent().find("Sysop has requested that you return to The BBS\r\n\r\n\r\n"
                                "\xAE Closing the Zambrel Door and Returning to The BBS\r\n"),
              std::string::npos);
  }
  {
    DoorHarness h;
    h.remoteCall(false, "The BBS");
    // Here no serviceKeys call is made; endLine itself looks at the sysop's keys.
    EXPECT_EQ(h.untilExit([&] {
                for (int i = 1; i <= 10; ++i) {
                  if (i == 4) h.keyboard.press(keys::kF10);  // pressed once line 3 is out
                  h.door->pendingText = "line " + std::to_string(i);
                  h.door->endLine();
                }
              }),
              0);
    const std::string sent = h.takeSent();
    // The line being written when the key came is written first, then the door leaves.
    EXPECT_EQ(sent.rfind("line 1\r\nline 2\r\nline 3\r\nline 4\r\n\r\nSysop has requested", 0), 0u) << sent;
    EXPECT_EQ(sent.find("line 5"), std::string::npos);
    EXPECT_TRUE(h.line->closed);
  }
}

TEST(SysopKeys, F1_RunsTheShell_WithItsBanner_AndRedrawsTheScreen) {
  DoorHarness h;
  h.remoteCall(false);
  h.door->drawStatusLines();
  // What drawing the status rows sent is thrown away, so the shell's messages come first in the
  // text checked below.
  h.takeSent();
  std::string bannerRow, sentBeforeShell;
  int bannerAttr = 0;
  // The banner and the bytes sent must be captured while the shell runs, since the screen is
  // redrawn once it returns.
  h.onShell = [&] {
    bannerRow = h.console.rowText(1);
    bannerAttr = h.console.cell(1, 23).attr;
    // This reads the sent bytes without taking them, so takeSent below still finds the notice at
    // the start.
    sentBeforeShell = h.line->sent;  // what the caller reads while the sysop is away
  };
  h.door->pendingText = "discarded";
  h.keyboard.press(keys::kF1);
  h.door->serviceKeys();
  EXPECT_EQ(h.shellRuns, 1);
  EXPECT_EQ(bannerRow.substr(22, 32), " Type EXIT to return to Zambrel ");
  EXPECT_EQ(bannerAttr, 0x1E);
  // Output can wait in a queue, so this checks that the notice has really gone out before the
  // shell takes over.
  EXPECT_EQ(sentBeforeShell, "\r\n\r\nSysop has dropped to DOS.  Please wait...\r\n");
  const std::string sent = h.takeSent();
  EXPECT_EQ(sent.rfind("\r\n\r\nSysop has dropped to DOS.  Please wait...\r\n", 0), 0u);
  EXPECT_NE(sent.find("Sysop has returned from DOS, Press [enter] to continue...\r\n \r\n"), std::string::npos);
  EXPECT_EQ(sent.find("discarded"), std::string::npos);
  EXPECT_EQ(h.console.rowText(25).substr(1, 16), "[F1]-Drop to DOS");
}

TEST(SysopKeys, ShellPastTheDeadline_EndsWithTheInactivityMessage) {
  DoorHarness h;
  h.remoteCall(false, "The BBS");
  // Time in the shell is not made good as it is for a chat: 400 seconds pass the five-minute input
  // deadline.
  h.onShell = [&] { h.clock.advanceSeconds(400); };
  // The key comes as a queued step, so that readLine is already waiting when the shell starts.
  h.events.then([&] { h.keyboard.press(keys::kF1); });
  EXPECT_EQ(h.untilExit([&] { h.door->readLine(); }), 0);
  EXPECT_NE(h.takeSent().find("No input in 5 minutes!  Returning to The BBS"), std::string::npos);
}
