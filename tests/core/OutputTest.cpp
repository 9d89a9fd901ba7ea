// The caller's bytes and the local screen for the output operations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "DoorHarness.h"

using door::TextColour;

TEST(Output, WriteInColour_SendsSequenceThenText_InAnsiMode) {
  DoorHarness h;
  h.remoteCall(true);
  h.door->write(TextColour::brightRed, "Hello");
  h.door->write(TextColour::yellow, "");
  h.door->endLine();
  EXPECT_EQ(h.takeSent(), seq::kBrightRed + "Hello" + seq::kYellow + seq::kCrLf);
  EXPECT_EQ(h.console.cell(1, 1).attr, 12);
  EXPECT_EQ(h.console.rowText(1).substr(0, 5), "Hello");
}

TEST(Output, Caller_GetsNoEscapeBytes_InPlainMode) {
  DoorHarness h;
  h.remoteCall(false);
  for (int c = 0; c < 7; ++c) h.door->write(static_cast<TextColour>(c), "x");
  h.door->clearScreen();
  EXPECT_EQ(h.takeSent(), "xxxxxxx\f\r\n");
  // The local screen still shows the colours; the form feed cleared it.
  EXPECT_EQ(h.console.foreground(), 15);
}

TEST(Output, AScreen_IsOneWriteToTheCaller_WhenTheDoorWaits) {
  DoorHarness h;
  h.remoteCall(true);
  h.door->pendingText = "A line of text";
  h.door->endLine();
  h.door->write(TextColour::brightGreen, "in ");
  h.door->write(TextColour::yellow, "colours");
  h.door->endLine();
  EXPECT_EQ(h.line->sends, 0);  // queued while the door goes on writing
  h.door->write(TextColour::brightWhite, "Answer? ");
  h.line->callerTypes("y\r");
  h.door->readLine();
  // The answer was typed ahead, so the door never waited: the screen, its prompt and the answer's
  // echo are still queued, in order, and go out in one send at the next wait.
  EXPECT_EQ(h.line->sends, 0);
  EXPECT_EQ(h.takeSent(), "A line of text\r\n" + seq::kBrightGreen + "in " + seq::kYellow + "colours\r\n" +
                              seq::kBrightWhite + "Answer? y\r\n");
  EXPECT_EQ(h.line->sends, 1);
  // Asked with nothing typed, the prompt goes out in one send as the door begins to wait.
  h.door->write(TextColour::brightWhite, "Again? ");
  h.events.then([&] {
    EXPECT_EQ(h.line->sends, 2);
    EXPECT_EQ(h.line->sent, seq::kBrightWhite + "Again? ");
    h.line->callerTypes("n\r");
  });
  h.door->readLine();
  EXPECT_EQ(h.takeSent(), seq::kBrightWhite + "Again? n\r\n");
  // A text too long for one screen goes out in pieces of 4 kB as it is written.
  for (int i = 0; i < 100; ++i) {
    h.door->pendingText = std::string(79, 'x');
    h.door->outputLineCount = 0;
    h.door->endLine();
  }
  EXPECT_EQ(h.line->sends, 4);
  EXPECT_EQ(h.takeSent().size(), 8100u);
}

TEST(Output, OnASerialPort_EachLineIsSentAsItEnds) {
  // A screen drains at the modem's speed there: the sysop's keys are looked at between its lines.
  DoorHarness h;
  h.remoteCall(true);
  h.line->eachLine = true;
  h.door->pendingText = "A line of text";
  h.door->endLine();
  EXPECT_EQ(h.line->sends, 1);
  h.door->write(TextColour::brightGreen, "in ");
  h.door->write(TextColour::yellow, "colours");
  h.door->endLine();
  EXPECT_EQ(h.line->sends, 2);
  EXPECT_EQ(h.takeSent(), "A line of text\r\n" + seq::kBrightGreen + "in " + seq::kYellow + "colours\r\n");
}

TEST(Output, EndLine_WithNothingPending_InLocalCall_WritesAnEmptyLineOnScreenOnly) {
  DoorHarness h;
  h.localCall();
  h.console.locate(3, 5);
  h.door->endLine();
  EXPECT_EQ(h.console.row(), 4);
  EXPECT_EQ(h.console.col(), 1);
  EXPECT_TRUE(h.portTexts.empty());
  EXPECT_EQ(h.door->outputLineCount, 1);
}

TEST(Output, ClearScreen_KeepsStatusLines_AndStartsOnRowTwo) {
  DoorHarness h;
  h.localCall();
  h.door->drawStatusLines();
  const std::string row24 = h.console.rowText(24), row25 = h.console.rowText(25);
  h.door->pendingText = "some text";
  h.door->endLine();
  h.door->clearScreen();
  EXPECT_EQ(h.console.rowText(24), row24);
  EXPECT_EQ(h.console.rowText(25), row25);
  EXPECT_EQ(h.console.row(), 2);
  EXPECT_FALSE(h.screenShows("some text"));
}

TEST(Output, MorePrompt_After23Lines_TakesTheLastCharacterOfTheAnswer) {
  struct Case {
    std::string answers;  // keys typed, lines ended by CR
    int prompts;          // More prompts shown before the text runs on
    int nonStop;
  };
  const Case cases[] = {
      {"\r", 1, 0},        // Enter continues
      {"c\r", 1, 0},       // C continues
      {"xyzn\r", 1, 1},    // the last character counts: N
      {"x\rC\r", 2, 0},    // anything else asks again
  };
  for (const auto& c : cases) {
    DoorHarness h;
    h.remoteCall(false);
    h.keyboard.type(c.answers);
    for (int i = 0; i < 23; ++i) {
      h.door->pendingText = "line";
      h.door->endLine();
    }
    const std::string sent = h.takeSent();
    std::size_t count = 0;
    for (auto at = sent.find("More:"); at != std::string::npos; at = sent.find("More:", at + 1)) ++count;
    EXPECT_EQ(count, static_cast<std::size_t>(c.prompts)) << c.answers;
    EXPECT_NE(sent.find("line\r\n\r\nMore: (Enter) or (C)ontinue, or (N)onstop? "), std::string::npos) << c.answers;
    EXPECT_EQ(h.door->nonStop, c.nonStop) << c.answers;
    EXPECT_EQ(h.door->outputLineCount, 0) << c.answers;
  }
}

TEST(Output, NonStop_NeverShowsMoreAgain) {
  DoorHarness h;
  h.remoteCall(false);
  h.keyboard.type("n\r");
  for (int i = 0; i < 200; ++i) {
    h.door->pendingText = "line";
    h.door->endLine();
  }
  const std::string sent = h.takeSent();
  EXPECT_EQ(sent.find("More:"), sent.rfind("More:"));
}

TEST(Output, PressEnterPrompt_ShowsItsThreePieces) {
  DoorHarness h;
  h.remoteCall(true);
  h.keyboard.type("\r");
  h.door->pressEnterPrompt();
  EXPECT_EQ(h.takeSent(), seq::kBrightWhite + "Press " + seq::kBrightGreen + "[ENTER]" + seq::kBrightWhite +
                              " to continue..." + seq::kCrLf);
}

TEST(Numbers, NumberTextAndNumericValue) {
  const std::pair<double, const char*> shown[] = {{5, " 5"}, {100, " 100"}, {-3, "-3"}, {0, " 0"}, {0.5, " .5"}};
  for (auto [v, text] : shown) EXPECT_EQ(door::numberText(v), text) << v;
  const std::pair<const char*, double> read[] = {
      {"  42abc", 42}, {"-7", -7}, {"+3.5x", 3.5}, {"abc", 0}, {"", 0}, {" 0", 0}, {"05", 5}, {"1 2", 1}, {".5", 0.5}};
  for (auto [text, v] : read) EXPECT_EQ(door::numericValue(text), v) << text;
  // Whole numbers up to the last below 10^15 are written and read as the C library does.
  for (double v : {1.0, 9.0, 10.0, 70.0, 86399.0, 4294967296.0, 123456789012345.0, 999999999999999.0, -999999999999999.0}) {
    char c[64];
    std::snprintf(c, sizeof c, "%.0f", std::fabs(v));
    EXPECT_EQ(door::numberText(v), (v < 0 ? "-" : " ") + std::string(c)) << v;
  }
  EXPECT_EQ(door::numberText(1e15), " 1e+15");
  for (const char* text : {"999999999999999", "1000000000000000", "12345678901234567890", "-000000000000042"})
    EXPECT_EQ(door::numericValue(text), std::strtod(text, nullptr)) << text;
}
