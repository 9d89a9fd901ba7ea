// The quit question and the closing screen at the edges of a game.
#include "door/game/Game.h"

namespace door::game {

// Asks again until the reply starts with Y or N in either case; an empty reply gives an empty
// first letter and repeats the question. N resumes the tries with score and opponent unchanged. Y
// goes past showResult() and showStatistics(), so a game given up enters no high score.
Game::Screen Game::confirmQuit() {
  while (true) {
    door_.clearScreen();
    door_.console().locate(5, 10);
    door_.pendingText = "QUIT? ARE YOU ABSOLUTELY SURE?";
    door_.endLine();
    door_.readLine();
    const std::string first = upperCase(door_.inputLine.substr(0, 1));
    if (first == "Y") return Screen::askHighScores;
    if (first == "N") return Screen::tries;
  }
}

void Game::showClosingScreen() {
  door_.clearScreen();
  door_.outputLineCount = 0;
  door_.write(TextColour::brightRed, "Thank you for playing, ");
  door_.write(TextColour::brightGreen, door_.caller.userName);
  door_.write(TextColour::brightRed, "!");
  door_.endLine();
  door_.blankLine();
  door_.blankLine();
  pressEnterPause();
}

}  // namespace door::game
