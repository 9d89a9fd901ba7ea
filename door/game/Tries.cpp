// The tries: the try screen with score and menu, the caller's choice, the
// opponent's throw and the outcome; after twenty, the result and statistics.
#include <cmath>

#include "door/game/Game.h"

namespace door::game {
namespace {

// One decisive pairing: the two throws that select the row, and what showOutcome() then prints and
// scores. The messages speak as the opponent, so "MY" is the opponent's throw and "YOUR" the
// caller's.
struct Outcome {
  Throw player, opponent;
  const char* message;
  TextColour colour;
  int scorer;  // 0 nobody, 1 the caller, 2 the opponent
};

// Holds the six pairings with a winner, each once. Equal throws have no row, and showOutcome()
// relies on that to recognise a tie.
constexpr Outcome kOutcomes[] = {
    {Throw::paper, Throw::scissors, "I CUT YOUR PAPER INTO SHREDS!", TextColour::brightBlue, 2},
    {Throw::scissors, Throw::rock, "MY ROCK SMASHED YOUR SCISSORS!", TextColour::brightBlue, 2},
    {Throw::rock, Throw::paper, "MY PAPER HAS COVERED YOUR ROCK!", TextColour::brightBlue, 2},
    {Throw::scissors, Throw::paper, "YOUR SCISSORS SNIPPED MY PAPER!", TextColour::brightRed, 1},
    {Throw::rock, Throw::scissors, "YOUR ROCK SMASHED MY SCISSORS!", TextColour::brightRed, 1},
    {Throw::paper, Throw::rock, "YOUR PAPER COVERED MY ROCK!", TextColour::brightRed, 1},
};

// An empty reply yields a NUL character, which matches no menu key, so just pressing Enter draws
// the try screen again.
char firstUpper(const std::string& s) {
  return s.empty() ? '\0' : upperCase(s.substr(0, 1))[0];
}

}  // namespace

// Plays one try and returns the screen that startGame()'s loop runs next. Q and unknown keys
// return before the opponent throws, so they use up neither a try nor a random number.
Game::Screen Game::playTry() {
  door_.clearScreen();
  door_.drawStatusLines();
  for (const char* line : {"                  ZAMBREL", "                          v2.1 By:",
                           "                       Corvath"}) {
    door_.write(TextColour::brightBlue, line);
    door_.endLine();
    door_.blankLine();
  }
  door_.write(TextColour::brightRed, "             Your opponent is: ");
  door_.write(TextColour::brightCyan, state.opponentName);
  door_.write(TextColour::brightRed, "!");
  door_.endLine();
  door_.blankLine();
  door_.outputLineCount = 0;
  door_.write(TextColour::brightGreen, "                      AFTER ");
  door_.write(TextColour::yellow, numberText(state.tries));
  door_.write(TextColour::brightGreen, " TRIES");
  door_.endLine();
  door_.write(TextColour::brightGreen, "                        THE SCORE IS");
  door_.endLine();
  door_.write(TextColour::brightCyan, "                       OPPONENT -");
  door_.write(TextColour::brightGreen, numberText(state.opponentScore));
  door_.endLine();
  door_.write(TextColour::brightCyan, "                       PLAYER   -");
  door_.write(TextColour::brightGreen, numberText(state.playerScore));
  door_.endLine();
  for (auto [key, rest] : {std::pair{"P)", "aper"}, {"S)", "cissors"}, {"R)", "ock"}, {"Q)", "uit"}}) {
    door_.outputLineCount = 0;
    door_.write(TextColour::brightRed, key);
    door_.write(TextColour::brightMagenta, rest);
    door_.endLine();
  }
  door_.write(TextColour::brightGreen, "Your Choice:");
  door_.readLine();

  switch (firstUpper(door_.inputLine)) {
    case 'P': state.playerThrow = Throw::paper; break;
    case 'S': state.playerThrow = Throw::scissors; break;
    case 'R': state.playerThrow = Throw::rock; break;
    case 'Q': return Screen::confirmQuit;
    default: return Screen::tries;
  }
  // The fraction is below 1, so three times it has a whole part of 0 to 2, and adding 1 gives a
  // valid Throw. For example, 0.5 becomes 1.5, then 1, then 2, which is scissors.
  state.opponentThrow = static_cast<Throw>(static_cast<int>(wholePart(random_.next() * 3)) + 1);
  showOutcome();
  // showOutcome() has already counted this try: after the nineteenth the count is 19 and play goes
  // on, after the twentieth it is 20 and the game ends.
  if (state.tries < 20) return Screen::tries;
  // This must run before showStatistics(), because it sets the two percentages that are displayed
  // there and entered in the high-score table.
  showResult();
  showStatistics();
  return Screen::askHighScores;
}

void Game::showOutcome() {
  // These starting values describe a tie and stand unless a row of kOutcomes matches.
  const char* message = "OH NO! IT'S A TIE!";
  TextColour colour = TextColour::brightGreen;
  int scorer = 0;
  for (const Outcome& o : kOutcomes) {
    if (o.player == state.playerThrow && o.opponent == state.opponentThrow) {
      message = o.message;
      colour = o.colour;
      scorer = o.scorer;
    }
  }
  door_.clearScreen();
  door_.write(colour, message);
  door_.endLine();
  pressEnterPause();
  // A tie raises the try count alone, so the two scores together can be less than the tries
  // played.
  if (scorer == 1) state.playerScore += 1;
  if (scorer == 2) state.opponentScore += 1;
  state.tries += 1;
}

void Game::showResult() {
  // Each win is worth 5 because a full game has twenty tries: 9 wins, 8 losses and 3 ties give 45
  // against 40. Another game length needs this factor and the limit in playTry() changed together.
  state.playerPercent = state.playerScore * 5;
  state.opponentPercent = state.opponentScore * 5;
  door_.clearScreen();
  door_.write(TextColour::brightGreen, "AND THE WINNER IS...");
  door_.endLine();
  door_.blankLine();
  // Equal percentages go to the opponent, as with 8 wins each and four ties. updateHighScores()
  // applies the same comparison, so a caller shown as beaten here is not entered in the table.
  if (state.opponentPercent >= state.playerPercent) {
    door_.pendingText = "  ";
    door_.endLine();
    door_.write(TextColour::brightBlue,
                state.opponentName + " WITH A" + numberText(state.opponentPercent) + " PERCENTAGE!");
  } else {
    door_.blankLine();
    door_.write(TextColour::brightGreen, "    YOU WITH A" + numberText(state.playerPercent) + " PERCENTAGE!");
  }
  door_.endLine();
  pressEnterPause();
}

void Game::showStatistics() {
  auto statLine = [this](const char* label, float value) {
    door_.outputLineCount = 0;
    door_.write(TextColour::brightCyan, label);
    door_.write(TextColour::brightBlue, numberText(value));
    door_.endLine();
  };
  // Both sides show the same number of guesses, since each counted try has one throw from either
  // side.
  auto side = [&](float percent, float score) {
    statLine("GUESSES USED:", state.tries);
    statLine("PERCENTAGE CORRECT:", percent);
    statLine("NUMBER CORRECT:", score);
  };
  door_.clearScreen();
  door_.write(TextColour::brightRed, "OVERALL STATISTICS");
  door_.endLine();
  door_.outputLineCount = 0;
  door_.write(TextColour::brightGreen, "PLAYER: ");
  door_.write(TextColour::brightRed, door_.caller.userName);
  door_.endLine();
  side(state.playerPercent, state.playerScore);
  door_.blankLine();
  door_.outputLineCount = 0;
  door_.write(TextColour::brightGreen, state.opponentName);
  door_.endLine();
  side(state.opponentPercent, state.opponentScore);
  // The statistics are written first because a winning caller's entry may have to wait for the
  // table's lock; updateHighScores() flushes them to the caller before it touches the file. An
  // IoError from it leaves this method before the final prompt.
  updateHighScores(door_.caller.userName, state.playerPercent, state.opponentPercent);
  for (int i = 0; i < 10; ++i) door_.blankLine();
  door_.pressEnterPrompt();
}

}  // namespace door::game
