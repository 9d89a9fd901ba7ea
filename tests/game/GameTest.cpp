// Whole games on the in-memory platform: the screens, the caller's bytes,
// the result and statistics, the high-score file, quitting.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <cmath>
#include <cstdio>

#include "DoorHarness.h"
#include "GameScript.h"

namespace {

// The search goes on one byte after each match, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t countOf(const std::string& hay, const std::string& needle) {
  std::size_t n = 0;
  for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

// The caller's whole script is queued before run, so every pause and prompt has to use up exactly
// the bytes meant for it; one ENTER too many or too few shifts all the later answers.
TEST(Game, WholeRemoteGame_TwelveWinsEightTies_EntersTheTable) {
  DoorHarness h;
  GameFiles files(h.dir);
  // The opponent and its throws are worked out ahead for second 43200, noon. The script fits only
  // while the door draws the same numbers from the same time.
  const Draws d = drawsFor(12 * 3600, 20);
  std::string caller = "\r";  // the opening screen's ENTER
  // The first CR ends the answer and the second clears the pause after the try. Tries 0 to 11 win
  // and 12 to 19 tie.
  for (int i = 0; i < 20; ++i) caller += std::string(1, i < 12 ? beating(d.throws[i]) : same(d.throws[i])) + "\r\r";
  caller += "\r\r";   // result pause, statistics prompt
  caller += "y\r\r";  // show the table, its pause
  caller += "\r";     // closing screen pause
  h.line->callerTypes(caller);
  EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0);
  const std::string sent = h.takeSent();

  // The opening text reaches the caller with CR LF, untouched.
  EXPECT_EQ(sent.rfind("\f\r\n\x1b[1;31mWelcome\x1b[0m\r\nSecond line\r\n              Brought to you by: The BBS\r\n \r\n"
                       "Twenty tries to beat the opponent.  A tie goes to the challenger!\r\n"
                       "Current Top Player is  with a 0 winning percentage.\r\n"
                       "Press [ENTER] to continue...",
                       0),
            0u)
      << sent.substr(0, 400);
  EXPECT_NE(sent.find("             Your opponent is: " + d.opponent + "!\r\n"), std::string::npos);
  for (int i = 0; i < 12; ++i) EXPECT_NE(sent.find(winMessage(d.throws[i])), std::string::npos) << i;
  EXPECT_EQ(countOf(sent, "OH NO! IT'S A TIE!"), 8u);
  // This is the screen before the last try. The wins all came first, so the score already stands
  // at 12, and 12 of 20 makes the 60 percent checked below.
  EXPECT_NE(sent.find("                      AFTER  19 TRIES\r\n"
                      "                        THE SCORE IS\r\n"
                      "                       OPPONENT - 0\r\n"
                      "                       PLAYER   - 12\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("AND THE WINNER IS...\r\n \r\n \r\n    YOU WITH A 60 PERCENTAGE!\r\n"), std::string::npos);
  EXPECT_NE(sent.find("OVERALL STATISTICS\r\nPLAYER: Huge Harry\r\nGUESSES USED: 20\r\nPERCENTAGE CORRECT: 60\r\n"
                      "NUMBER CORRECT: 12\r\n \r\n" + d.opponent + "\r\nGUESSES USED: 20\r\nPERCENTAGE CORRECT: 0\r\n"
                      "NUMBER CORRECT: 0\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find(" In FIRST place is Huge Harry with a 60%\r\n\r\n In SECOND place is  with a 0%\r\n"),
            std::string::npos);
  EXPECT_NE(sent.find("Thank you for playing, Huge Harry!\r\n"), std::string::npos);
  EXPECT_EQ(sent.find("More:"), std::string::npos);
  // The new first row is 20 bytes long: 12 for the quoted name, 4 for the quoted number and 2 for
  // each of the two line ends.
  EXPECT_EQ(h.dir.read("HISCORE").substr(0, 20), "\"Huge Harry\"\r\n\"60\"\r\n");
  // These 90 bytes are the old places 1 to 9, each moved down by one.
  EXPECT_EQ(h.dir.read("HISCORE").substr(20), kFirstTable.substr(0, 90));  // the old place 10 drops out
  EXPECT_FALSE(h.dir.exists("door.err"));
  EXPECT_EQ(h.line->control & 1, 1);
}

TEST(Game, LocalGame_OpeningTextDrawsOnTheRawConsole_AndNothingGoesToAPort) {
  DoorHarness h;
  GameFiles files(h.dir);
  h.keyboard.type("\r");
  // Both keys wait in the same queue, so F10 is met only after the ENTER; it ends the run with
  // result 0 and no game played through.
  h.keyboard.press(keys::kF10);
  EXPECT_EQ(h.door->run("LOCAL"), 0);
  EXPECT_TRUE(h.portTexts.empty());
  EXPECT_TRUE(h.line->sent.empty());
}

TEST(Game, OpeningText_EndsAtTheEndOfFileMark_OnBothSides) {
  // The first case gives its length because its text holds NUL bytes, where a string built from a
  // plain literal would stop. Each expected text ends in exactly one CR LF, whether the art had a
  // line end before the mark or not.
  const std::pair<std::string, std::string> cases[] = {
      {std::string("Hi\r\n\x1aSAUCE00\0\0\a\nmore", 17), "Hi\r\n"},   // a SAUCE record after the art
      {"Hi\x1a\r\nSAUCE00", "Hi\r\n"},                             // the mark inside a line
      {std::string(5000, 'A') + "\x1aSAUCE00", std::string(5000, 'A') + "\r\n"},  // a long line streamed in pieces
      {std::string(5000, 'B'), std::string(5000, 'B') + "\r\n"},                  // no mark, no last line end
  };
  for (const auto& [art, shown] : cases) {
    DoorHarness h;
    GameFiles files(h.dir);
    h.dir.write("zmbopen.txt", art);
    h.line->callerTypes("\r");
    // The caller's line and the keyboard are separate queues with no order between them, so F10 is
    // pressed by a scripted event during the run instead of being queued beforehand.
    h.events.then([&] { h.keyboard.press(keys::kF10); });
    EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0);
    const std::string sent = h.takeSent();
    // rfind with position 0 matches only at the very start, so nothing may come before the form
    // feed, and the credit line must follow the art directly.
    EXPECT_EQ(sent.rfind("\f\r\n" + shown + "              Brought to you by: The BBS\r\n", 0), 0u) << sent.substr(0, 200);
    EXPECT_EQ(sent.find("SAUCE"), std::string::npos);
    EXPECT_FALSE(h.screenShows("SAUCE"));
  }
}

TEST(Game, ControlBytesInNamesReadBackFromTheTable_AreNeverShown) {
  DoorHarness h;
  std::string table = "\"\x1b]0;owned\x07\x1b[2J\x0cTop\x8e\"\r\n\"90\"\r\n";
  // Nine empty rows bring the table to the ten it needs; a shorter file would end the door with
  // error 62 before any name was shown.
  for (int k = 1; k < 10; ++k) table += "\"\"\r\n\" 0\"\r\n";
  GameFiles files(h.dir, table);
  h.line->callerTypes("\r");
  h.events.then([&] { h.keyboard.press(keys::kF10); });
  EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0);
  const std::string sent = h.takeSent();
  // Only the control bytes (ESC, BEL and form feed) are dropped. The printable rest of each
  // sequence stays, and so does \x8e, which is a character of the PC set and not a control byte
  // here.
  EXPECT_NE(sent.find("Current Top Player is ]0;owned[2JTop\x8e with a 90 winning percentage."), std::string::npos) << sent;
  EXPECT_FALSE(h.screenShows("\x1b"));
}

TEST(Game, UnusableAnswers_RedrawTheTryScreen_WithoutATry) {
  DoorHarness h;
  GameFiles files(h.dir);
  // After the opening ENTER come an empty answer, " xyz", and then "Paper", which counts as a try
  // and needs one more ENTER for its pause.
  h.line->callerTypes("\r\r xyz\rPaper\r\r");
  h.events.then([&] { h.keyboard.press(keys::kF10); });
  h.door->run("ZMB.CFG /GP");
  const std::string sent = h.takeSent();
  EXPECT_EQ(countOf(sent, "AFTER  0 TRIES"), 3u);  // first draw, after the empty answer, after " xyz"
  EXPECT_EQ(countOf(sent, "AFTER  1 TRIES"), 1u);
}

// Quitting is asked for twice: the first time it is taken back after several unusable answers, the
// second time it is confirmed.
TEST(Game, QuitThenNo_ComesBackToTheSameTry_QuitThenYes_StoresNothing) {
  DoorHarness h;
  GameFiles files(h.dir, kFirstTable);
  const Draws d = drawsFor(12 * 3600, 2);
  std::string caller = "\r";
  caller += std::string(1, beating(d.throws[0])) + "\r\r";
  caller += "q\rmaybe\rQ\r y\r\rn\r";  // quit? asked again at maybe, Q, a blank first and nothing; then no
  caller += "Q\ryes\r";                 // quit for good
  // The high-score question still comes after quitting, although no winner was announced, so the
  // script has to answer it.
  caller += "n\r\r";         // no table, closing pause
  h.line->callerTypes(caller);
  EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0);
  const std::string sent = h.takeSent();
  // The first visit asks five times: on entry, then after "maybe", "Q", " y" and the empty answer.
  // The "n" leaves it, and the second visit asks once before "yes".
  EXPECT_EQ(countOf(sent, "\f\r\nQUIT? ARE YOU ABSOLUTELY SURE?\r\n"), 6u);
  // Drawn once after the first try and once more when "n" returns to the game, so the detour
  // neither adds nor loses a try.
  EXPECT_EQ(countOf(sent, "AFTER  1 TRIES"), 2u);
  EXPECT_EQ(sent.find("AND THE WINNER IS"), std::string::npos);
  EXPECT_NE(sent.find("Would you like to see the high scores? (Y/N) "), std::string::npos);
  EXPECT_EQ(h.dir.read("HISCORE"), kFirstTable);
}

TEST(Game, QuitScreen_StandsAtRowFiveColumnTen_Locally) {
  DoorHarness h;
  GameFiles files(h.dir);
  h.keyboard.type("\rq\r");
  h.events.then([&] {
    // The check runs inside the event, while the question is still on the screen. Column 10 is
    // index 9 of the row's text, and the question is 30 characters long.
    EXPECT_EQ(h.console.rowText(5).substr(9, 30), "QUIT? ARE YOU ABSOLUTELY SURE?");
    h.keyboard.press(keys::kF10);
  });
  h.door->run("LOCAL");
}

TEST(Game, MissingFiles_EndThroughTheTrap) {
  for (const char* missing : {"HISCORE", "zmbopen.txt"}) {
    DoorHarness h;
    GameFiles files(h.dir);
    // The file is removed by its bare name, so this relies on the harness having made its scratch
    // folder the current one.
    std::remove(missing);
    h.keyboard.type("\r");
    EXPECT_EQ(h.door->run("LOCAL"), 1) << missing;
    EXPECT_TRUE(h.screenShows("File not found")) << missing;
    EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR 53 at line ", 0), 0u) << missing;
  }
}

TEST(Game, ShortHighScoreFile_EndsThroughTheTrap) {
  DoorHarness h;
  // One row where ten are needed: the reader runs out of input, which is error 62, unlike the 53
  // of a file that is not there.
  GameFiles files(h.dir, "\"Only\"\r\n\"50\"\r\n");
  EXPECT_EQ(h.door->run("LOCAL"), 1);
  EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR 62 at line ", 0), 0u);
}

// Twenty wins make 100 percent, so this caller must enter the table. The write has to fail before
// the high-score question is sent, and the file must keep every byte.
TEST(Game, ReadOnlyHighScoreFile_FailsBeforeTheQuestion_AndKeepsItsContent) {
  DoorHarness h;
  GameFiles files(h.dir);
  chmod("HISCORE", 0444);
  // Root may write despite mode 0444, and then the failure this test waits for would never come;
  // so the real right is asked for, not the mode.
  if (platform::writable("HISCORE")) GTEST_SKIP() << "running with rights that ignore file modes";
  const Draws d = drawsFor(12 * 3600, 20);
  std::string caller = "\r";
  for (int i = 0; i < 20; ++i) caller += std::string(1, beating(d.throws[i])) + "\r\r";
  caller += "\r\r";
  h.line->callerTypes(caller);
  EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 1);
  EXPECT_EQ(h.dir.read("HISCORE"), kFirstTable);
  EXPECT_EQ(h.takeSent().find("Would you like"), std::string::npos);
  EXPECT_EQ(h.dir.read("door.err").rfind("Zambrel ERROR 70 at line ", 0), 0u);
}

TEST(Game, ReadOnlyHighScoreFile_IsFineForAWinnerWhoDoesNotEnterIt) {
  DoorHarness h;
  std::string full;
  // The caller also reaches 100, but an equal percentage does not displace an entry, so the
  // read-only file is never written.
  for (int k = 0; k < 10; ++k) full += "\"Best\"\r\n\"100\"\r\n";  // no win can pass place 10
  GameFiles files(h.dir, full);
  chmod("HISCORE", 0444);
  if (platform::writable("HISCORE")) GTEST_SKIP() << "running with rights that ignore file modes";
  h.line->callerTypes(winningGame(12 * 3600, 20, false));
  EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0);
  EXPECT_EQ(h.dir.read("HISCORE"), full);
  EXPECT_FALSE(h.dir.exists("door.err"));
}

TEST(Game, OnlyAWinnerWhoEntersTheTable_TakesItsLock) {
  std::string full;
  for (int k = 0; k < 10; ++k) full += "\"Best\"\r\n\"75\"\r\n";
  struct Case {
    int wins;
    bool enters;
  };
  // Each win of the twenty is worth 5 percent: 14 wins make 70, which stays under the 75 of place
  // 10, while 16 make 80.
  for (const Case c : {Case{12, false}, Case{14, false}, Case{16, true}}) {  // 60, 70: below place 10; 80 enters
    DoorHarness h;
    GameFiles files(h.dir, full);
    h.line->callerTypes(winningGame(12 * 3600, c.wins, false));
    EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0) << c.wins;
    // The lock file stays behind after the run, so its presence shows afterwards whether the lock
    // was ever taken.
    EXPECT_EQ(h.dir.exists("HISCORE.zmblock"), c.enters) << c.wins;
    EXPECT_EQ(h.dir.read("HISCORE") != full, c.enters) << c.wins;
  }
}

// Two games stand for two callers at once. Both load the table before either writes, so the second
// holds an outdated copy; saving that copy with its own entry would wipe out First.
TEST(Game, UpdateHighScores_EntersIntoTheTableAsTheFileHoldsItNow) {
  DoorHarness h;
  h.dir.write("HISCORE", kFirstTable);
  h.localCall();
  door::game::Game first(*h.door), second(*h.door);
  first.loadHighScores();
  second.loadHighScores();
  first.updateHighScores("First", 70, 10);
  second.updateHighScores("Second", 80, 10);  // its table from game start knew nothing of First
  door::game::HighScoreTable t;
  ASSERT_TRUE(door::game::parseHighScores(h.dir.read("HISCORE"), t));
  EXPECT_EQ(t[0].name, "Second");
  EXPECT_EQ(t[1].name, "First");
}

TEST(Game, EqualPercentagesAndTwentyTies_GoToTheOpponent_WithItsOwnScreen) {
  // Gives the key that loses to the opponent's throw: scissors against rock, rock against paper,
  // paper against scissors.
  const auto losing = [](Throw t) { return t == Throw::rock ? 's' : t == Throw::paper ? 'r' : 'p'; };
  struct Case {
    const char* name;
    int wins, losses;  // the rest tie
    bool callerWins;
    int percent;
  };
  // The caller needs strictly more wins than losses. Five each and twenty ties are level, and both
  // go to the opponent, whose screen shows its own share, losses * 5.
  const Case cases[] = {
      {"twenty ties", 0, 0, false, 0},
      {"five won, five lost", 5, 5, false, 25},
      {"one lost, the rest tied", 0, 1, false, 5},
      {"one more won than lost", 6, 5, true, 30},
  };
  for (const auto& c : cases) {
    DoorHarness h;
    GameFiles files(h.dir);
    const Draws d = drawsFor(12 * 3600, 20);
    std::string keys = "\r";
    for (int i = 0; i < 20; ++i) {
      // Wins come first, then losses, then ties: with 6 and 5, tries 0 to 5 win, 6 to 10 lose and
      // 11 to 19 tie.
      const char answer = i < c.wins ? beating(d.throws[i]) : i < c.wins + c.losses ? losing(d.throws[i]) : same(d.throws[i]);
      keys += std::string(1, answer) + "\r\r";
    }
    h.line->callerTypes(keys + "\r\rn\r\r");
    EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0) << c.name;
    const std::string sent = h.takeSent();
    const std::string opponentWins = "AND THE WINNER IS...\r\n \r\n  \r\n" + d.opponent + " WITH A " +
                                     std::to_string(c.losses * 5) + " PERCENTAGE!\r\n";
    const std::string callerWins = "AND THE WINNER IS...\r\n \r\n \r\n    YOU WITH A " + std::to_string(c.percent) + " PERCENTAGE!\r\n";
    EXPECT_NE(sent.find(c.callerWins ? callerWins : opponentWins), std::string::npos) << c.name << sent.substr(sent.find("AND THE"), 120);
    // The file may change only when the caller wins; a win for the opponent leaves it byte for
    // byte as it was.
    EXPECT_EQ(h.dir.read("HISCORE") == kFirstTable, !c.callerWins) << c.name;
  }
}

TEST(Game, HighScoreQuestion_OnlyTheFirstCharacterDecides_AndOtherAnswersAskAgain) {
  struct Case {
    std::string answers;  // each ended by CR
    int questions;        // how often the question was asked
    bool tableShown;
  };
  // In the three-question case the empty answer and " y" are each refused, and only the "Y" that
  // follows opens the table.
  const Case cases[] = {
      {"yes\r", 1, true}, {"Yes\r", 1, true}, {"y\r", 1, true}, {"nope\r", 1, false}, {"N\r", 1, false},
      {"\r y\rY\r", 3, true},   // an empty answer and one that begins with a blank ask again
      {"maybe\rn\r", 2, false},
  };
  for (const auto& c : cases) {
    DoorHarness h;
    GameFiles files(h.dir);
    const Draws d = drawsFor(12 * 3600, 20);
    std::string keys = "\r";
    // Twenty ties give the game to the opponent, so no entry is made, and the question is shown to
    // come after a lost game too.
    for (int i = 0; i < 20; ++i) keys += std::string(1, same(d.throws[i])) + "\r\r";
    // The table has a pause of its own, so one more ENTER is queued only when it is shown; the
    // last one is for the closing screen.
    h.line->callerTypes(keys + "\r\r" + c.answers + (c.tableShown ? "\r" : "") + "\r");
    EXPECT_EQ(h.door->run("ZMB.CFG /GP"), 0) << c.answers;
    const std::string sent = h.takeSent();
    EXPECT_EQ(countOf(sent, "Would you like to see the high scores? (Y/N) "), static_cast<std::size_t>(c.questions)) << c.answers;
    EXPECT_EQ(sent.find("In FIRST place is") != std::string::npos, c.tableShown) << c.answers;
    EXPECT_NE(sent.find("Thank you for playing, Huge Harry!"), std::string::npos) << c.answers;
  }
}

// The generator behind the opponent and every throw: fractions in [0, 1), evenly spread over the
// fifteen rows and the three throws, from the small seeds the time of day gives.
TEST(Game, RandomFractions_AreEvenlySpreadOverOpponentsAndThrows) {
  std::array<int, 15> rows{};
  std::array<int, 3> throws{};
  const int kSeeds = 3000, kDraws = 20;
  for (int seed = 0; seed < kSeeds; ++seed) {
    door::game::RandomFractions r(static_cast<std::uint32_t>(seed));
    for (int i = 0; i < kDraws; ++i) {
      const double f = r.next();
      ASSERT_GE(f, 0.0);
      // Must stop the test, not just note a failure: a fraction of 1.0 would give index 15 or 3
      // below, one past the end of the array.
      ASSERT_LT(f, 1.0);
      // A game's first draw picks the opponent and the other 19 pick throws, so they are counted
      // apart. A fraction of 0.5 falls in row 7.
      if (i == 0) ++rows[static_cast<std::size_t>(f * 15)];
      else ++throws[static_cast<std::size_t>(f * 3)];
    }
  }
  // Each first draw (one a game) within 25 % of its even share, each throw within 3 %.
  for (int n : rows) EXPECT_NEAR(n, kSeeds / 15.0, kSeeds / 15.0 * 0.25);
  // 3000 seeds give 200 first draws a row, allowed to be off by 50, and 57000 / 3 = 19000 of each
  // throw, allowed to be off by 570.
  for (int n : throws) EXPECT_NEAR(n, kSeeds * (kDraws - 1) / 3.0, kSeeds * (kDraws - 1) / 3.0 * 0.03);
  // Seeds a second apart start different games.
  door::game::RandomFractions a(43200), b(43201);
  EXPECT_NE(a.next(), b.next());
}
