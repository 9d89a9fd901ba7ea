// Game start: the seed, the opening text and screen with the rules and the
// top player, and the opponent drawn for this game.
#include <cmath>

#include "door/game/Game.h"
#include "platform/Files.h"

namespace door::game {

const std::array<std::string_view, 15> OpponentTable = {
    "Corvath - The Programmer", "Mirelda",       "K-Mart Bob",   "Krazy Kelly",   "Wild Woody",
    "Chunky Chucky",            "Studly Duddly", "Huge Harry",   "Jumpy Jerry",   "Rejected Ray",
    "Jerky George",             "Lazy Larry",    "Terrible Tony", "Captain Condom", "Sexy Suzy",
};

void startGame(Door& door) {
  Game game(door);
  game.startGame();
}

void Game::startGame() {
  random_.seed(static_cast<std::uint32_t>(door_.secondsSinceMidnight()));
  state.tries = state.playerScore = state.opponentScore = 0;
  loadHighScores();
  door_.clearScreen();
  showOpeningText();
  for (int i = 0; i < 5; ++i) {
    door_.serviceKeys();
    door_.localWrite("\x1f \x1f");
    door_.console().newLine();
  }
  door_.outputLineCount = 0;
  door_.write(TextColour::brightMagenta, "              Brought to you by: ");
  door_.write(TextColour::brightRed, door_.caller.bbsName);
  door_.endLine();
  door_.blankLine();
  door_.write(TextColour::brightRed, "Twenty tries to beat the opponent.  A tie goes to the challenger!");
  door_.endLine();
  door_.outputLineCount = 0;
  door_.write(TextColour::brightWhite, "Current Top Player is");
  door_.write(TextColour::yellow, " " + highScores[0].name);
  door_.write(TextColour::brightWhite, " with a");
  door_.write(TextColour::yellow, numberText(entryValue(highScores[0].percentText)));
  door_.write(TextColour::brightWhite, " winning percentage.");
  door_.endLine();
  door_.write(TextColour::brightGreen, "");
  door_.pressEnterPrompt();
  door_.clearScreen();
  for (int i = 0; i < 3; ++i) door_.blankLine();
  drawOpponent();

  Screen screen = Screen::tries;
  while (true) {
    door_.serviceKeys();
    switch (screen) {
      case Screen::tries: screen = playTry(); break;
      case Screen::confirmQuit: screen = confirmQuit(); break;
      case Screen::askHighScores: screen = askToShowHighScores(); break;
      case Screen::showHighScores: screen = showHighScores(); break;
      case Screen::closing:
        showClosingScreen();
        door_.closingExit();
    }
  }
}

void Game::showOpeningText() {
  // Streamed a piece at a time: art of any size is shown without being held whole.
  platform::LineReader reader("zmbopen.txt");
  std::string piece;
  bool ended = false, lineBegun = false;
  while (reader.nextPiece(piece, ended)) {
    door_.serviceKeys();
    // DOS text ends at the end-of-file mark; what follows it (a SAUCE record) is not shown,
    // and a line the mark cuts ends as the file's last line would.
    const auto mark = piece.find('\x1a');
    if (mark != std::string::npos) {
      piece.erase(mark);
      ended = lineBegun || !piece.empty();
    }
    // The raw console stream, as ANSI.SYS shows it: colour sequences in the file draw.
    door_.console().writeRaw(piece);
    if (ended) door_.console().writeRaw("\x1b\r\n");
    if (door_.caller.isLocal == 0) {
      door_.sendToCaller(piece);
      if (ended) door_.sendToCaller("\r\n");
    }
    lineBegun = !ended;
    if (mark != std::string::npos) break;
  }
}

void Game::drawOpponent() {
  state.opponentNumber = static_cast<int>(wholePart(random_.next() * 15)) + 1;
  state.opponentName = OpponentTable[static_cast<std::size_t>(state.opponentNumber - 1)];
}

void Game::pressEnterPause() {
  door_.endLine();
  door_.endLine();
  door_.pendingText = "-- PRESS *ENTER* TO CONTINUE --";
  door_.endLine();
  door_.readLine();
}

}  // namespace door::game
