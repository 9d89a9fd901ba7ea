// Line input and the watches: echo, backspace, type-ahead, the inactivity
// limit, the carrier and the time limit with its warnings.
#include <gtest/gtest.h>

#include "DoorHarness.h"

TEST(ReadLine, TypeAhead_GivesTheNextAnswers_EchoedAsIfTyped) {
  DoorHarness h;
  h.remoteCall(false);
  h.line->callerTypes("P;S;R\r");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "P");
  EXPECT_EQ(h.takeSent(), "P;S;R\r\n");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "S");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "R");
  EXPECT_EQ(h.takeSent(), "S\r\nR\r\n");
  EXPECT_TRUE(h.door->typeAhead.empty());
}

TEST(ReadLine, TrailingSemicolon_LeavesAnEmptyAnswer) {
  DoorHarness h;
  h.localCall();
  h.keyboard.type("P;\r");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "P");
  h.door->readLine();  // no key is left to type: the carriage return in the type-ahead ends it
  EXPECT_EQ(h.door->inputLine, "");
}

TEST(ReadLine, Backspace_RubsOutOnBothSides_AndNothingOnAnEmptyAnswer) {
  DoorHarness h;
  h.remoteCall(false);
  h.line->callerTypes(std::string("\bab\b\x07" "c\r"));
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "c");
  EXPECT_EQ(h.takeSent(), "ab\b \b\b \bc\r\n");
}

TEST(ReadLine, BackspaceAsTerminalProgramsSendIt_RubsOut_FromTheCallerAndTheKeyboard) {
  struct Case {
    std::string typed;
    const char* answer;
    const char* sent;
  };
  const Case cases[] = {
      {"s\x7fp\r", "p", "s\b \bp\r\n"},           // DEL, as telnet, PuTTY and xterm send it
      {"s\bp\r", "p", "s\b \bp\r\n"},             // BS
      {"\x7f\x7fx\r", "x", "x\r\n"},              // nothing to rub out
      {"ab\x7f\x7f\x7f" "c\r", "c", "ab\b \b\b \bc\r\n"},
      {"p\r\n", "p", "p\r\n"},                   // Enter as CR LF
      {std::string("p\r\0", 3), "p", "p\r\n"},  // Enter as CR NUL (stops at the NUL)
  };
  for (const Case& c : cases) {
    for (bool fromKeyboard : {false, true}) {
      DoorHarness h;
      h.remoteCall(false);
      if (fromKeyboard) h.keyboard.type(c.typed);
      else h.line->callerTypes(c.typed);
      h.door->readLine();
      EXPECT_EQ(h.door->inputLine, c.answer) << c.typed << fromKeyboard;
      EXPECT_EQ(h.takeSent(), c.sent) << c.typed << fromKeyboard;
    }
  }
  // What follows Enter in CR LF or CR NUL is not a keystroke of the next answer.
  DoorHarness h;
  h.remoteCall(false);
  h.line->callerTypes(std::string("p\r\0s\r\nr\r", 8));
  for (const char* answer : {"p", "s", "r"}) {
    h.door->readLine();
    EXPECT_EQ(h.door->inputLine, answer);
  }
}

TEST(ReadLine, IgnoresControlBytesAndFunctionKeys) {
  DoorHarness h;
  h.remoteCall(false);
  h.keyboard.press(platform::extendedKey(75));  // cursor left
  h.line->callerTypes("\n\x1bz\r");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "z");
  EXPECT_EQ(h.takeSent(), "z\r\n");
}

TEST(ReadLine, LocalKeysComeBeforeTheCallersBytes) {
  DoorHarness h;
  h.remoteCall(false);
  h.line->callerTypes("c\r");
  h.keyboard.type("L\r");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "L");
}

TEST(ReadLine, KeepsTheFirst255Characters_ButEchoesEveryOne) {
  DoorHarness h;
  h.remoteCall(false);
  h.line->callerTypes(std::string(256, 'x') + "y\r");
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, std::string(255, 'x'));
  EXPECT_EQ(h.takeSent(), std::string(256, 'x') + "y\r\n");
}

TEST(Watches, Inactivity_EndsTheDoorFiveMinutesAfterTheWaitBegan_EvenWhileTyping) {
  DoorHarness h;
  h.remoteCall(true, "The BBS");
  // A key every minute for four minutes, never Enter.
  for (int i = 0; i < 4; ++i)
    h.events.then([&h] {
      h.clock.advanceSeconds(60);
      h.line->callerTypes("a");
    });
  const int start = static_cast<int>(h.door->secondsSinceMidnight());
  EXPECT_EQ(h.untilExit([&] { h.door->readLine(); }), 0);
  const int ended = static_cast<int>(h.door->secondsSinceMidnight());
  EXPECT_EQ(ended - start, 301);
  const std::string sent = h.takeSent();
  // The last typed key is still pending without a line end, so the message ends no line.
  EXPECT_EQ(sent, "aaaa" + seq::kBrightWhite + "No input in 5 minutes!  Returning to " + seq::kBrightRed + "The BBS");
  EXPECT_TRUE(h.line->closed);
  EXPECT_EQ(h.line->control & 1, 1);  // DTR left up
}

TEST(Watches, Inactivity_KeysWaitingWhenTheLimitPasses_AreNotTaken) {
  DoorHarness h;
  h.remoteCall(false, "The BBS");
  h.line->callerTypes("abc");  // all three there at once, so no wait comes between them
  bool passed = false;
  h.line->onCarrierCheck = [&h, &passed] {
    if (!passed && h.door->inputLine == "ab") h.clock.advanceSeconds(301);  // just after the second key
    passed = passed || h.door->inputLine == "ab";
  };
  EXPECT_EQ(h.untilExit([&] { h.door->readLine(); }), 0);
  EXPECT_EQ(h.takeSent(), "abNo input in 5 minutes!  Returning to The BBS");
}

TEST(Watches, Inactivity_EndsOnTimeAcrossMidnight) {
  DoorHarness h;
  h.clock.set(23, 58, 0);
  h.makeDoor();
  h.localCall();
  EXPECT_EQ(h.untilExit([&] { h.door->readLine(); }), 0);
  EXPECT_EQ(h.clock.timeText(), "00:03:01");
  EXPECT_EQ(h.clock.dateText(), "12-24-2026");
  EXPECT_TRUE(h.screenShows("No input in 5 minutes!  Returning to DOS"));
}

TEST(Watches, SummerTime_MovesNoLimit) {
  // The clocks go forward an hour while the caller thinks, and back an hour later on: the answer
  // is taken, no inactivity ends the call, and the time left is what it was.
  DoorHarness h;
  h.remoteCall(false, "The BBS");
  h.door->caller.timeLimitEnd = h.door->secondsSinceMidnight() + 600;
  h.events.then([&h] {
    h.clock.advanceSeconds(20);
    h.clock.moveZone(3600);
    h.line->callerTypes("a");
  });
  h.events.then([&h] {
    h.clock.advanceSeconds(20);
    h.clock.moveZone(-3600);
    h.line->callerTypes("b\r");
  });
  h.door->readLine();
  EXPECT_EQ(h.door->inputLine, "ab");
  EXPECT_EQ(h.takeSent(), "ab\r\n");
  EXPECT_FLOAT_EQ(h.door->caller.timeLimitEnd - h.door->secondsSinceMidnight(), 560);
  h.door->endLine();
  EXPECT_EQ(h.takeSent(), "\r\n");  // no warning: nine minutes are left, not none
}

TEST(Watches, ACallerWhoTakesNoByte_EndsTheCallAsALostCarrier_WithinTheWaitsDeadline) {
  DoorHarness h;
  h.remoteCall(false);
  h.door->write(door::TextColour::brightGreen, "first");
  h.door->endLine();
  h.door->flushToCaller();  // sent outside a wait (as before the table's lock): the inactivity limit
  EXPECT_EQ(h.line->sendLimitMs, 5 * 60 * 1000);
  h.line->callerTypes("a");
  h.events.then([&] {
    h.clock.advanceSeconds(200);  // two hundred seconds into the answer's wait, the caller stops reading
    h.line->stopsReading = true;
    h.line->callerTypes("b");
  });
  EXPECT_EQ(h.untilExit([&] { h.door->readLine(); }), 0);
  EXPECT_LE(h.line->sendLimitMs, 101 * 1000);  // no later than the wait's own deadline
  EXPECT_GE(h.line->sendLimitMs, 99 * 1000);
  EXPECT_TRUE(h.screenShows("Carrier Dropped - Returning to Test BBS"));
}

TEST(Watches, CarrierLost_ShowsTheLocalMessageOnly_AndEnds) {
  DoorHarness h;
  h.remoteCall(true, "The BBS");
  h.events.then([&h] { h.line->carrier = false; });
  EXPECT_EQ(h.untilExit([&] { h.door->readLine(); }), 0);
  // Four empty lines, then the message from column INT((51 - 7) / 2) = 22, in colour 12.
  EXPECT_EQ(h.console.rowText(5).substr(21, 38), "Carrier Dropped - Returning to The BBS");
  EXPECT_EQ(h.console.cell(5, 22).attr, 12);
  EXPECT_EQ(h.takeSent().find("Carrier"), std::string::npos);
  EXPECT_EQ(h.line->control & 1, 1);
}

TEST(Watches, TimeLimit_EndsAtTheNextLineEnd) {
  DoorHarness h;
  h.remoteCall(true);
  h.door->caller.timeLimitEnd = h.door->secondsSinceMidnight() - 1;
  h.door->pendingText = "text";
  EXPECT_EQ(h.untilExit([&] { h.door->endLine(); }), 0);
  EXPECT_EQ(h.takeSent(), "text\r\n" + seq::kBrightRed + "TIME LIMIT EXCEEDED!\r");
}

TEST(Watches, Warnings_InTheLastThreeMinutes_OncePerMinuteCount) {
  DoorHarness h;
  h.remoteCall(false);
  const float now = h.door->secondsSinceMidnight();
  h.door->caller.timeLimitEnd = now + 170;  // 2 minutes and 50 seconds left
  h.door->endLine();
  h.door->endLine();  // same count: no second warning
  EXPECT_EQ(h.takeSent(), "\r\n** You have 2 minutes remaining! **\n\a\r\n\r\n");
  h.clock.advanceSeconds(60);
  h.door->endLine();
  EXPECT_EQ(h.takeSent(), "\r\n** You have 1 minutes remaining! **\n\a\r\n");
  h.clock.advanceSeconds(60);
  h.door->endLine();
  EXPECT_EQ(h.takeSent(), "\r\n** You have 0 minutes remaining! **\n\a\r\n");
}

TEST(Watches, FirstLineEndWithUnderAMinuteLeft_WarnsNothing) {
  DoorHarness h;
  h.remoteCall(false);
  h.door->caller.timeLimitEnd = h.door->secondsSinceMidnight() + 30;
  h.door->endLine();
  EXPECT_EQ(h.takeSent(), "\r\n");
}

TEST(Watches, LocalCall_NeverTouchesAPort_ButStillTimesOut) {
  DoorHarness h;
  h.localCall();
  EXPECT_EQ(h.untilExit([&] { h.door->readLine(); }), 0);
  EXPECT_TRUE(h.portTexts.empty());
  EXPECT_TRUE(h.screenShows("No input in 5 minutes!  Returning to DOS"));
}
