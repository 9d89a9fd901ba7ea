// The game: opening screens, twenty tries, result and statistics, the
// high-score table, the quit question and the closing screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/core/Door.h"

namespace door::game {

/// The throws, in menu order.
enum class Throw { paper = 1, scissors = 2, rock = 3 };

/// The game in progress.
struct GameState {
  int opponentNumber = 0;
  std::string opponentName;
  float tries = 0, playerScore = 0, opponentScore = 0;
  Throw playerThrow = Throw::paper, opponentThrow = Throw::paper;
  float playerPercent = 0, opponentPercent = 0;
};

/// One place of the high-score table.
struct HighScoreEntry {
  std::string name;
  std::string percentText;
  bool operator==(const HighScoreEntry&) const = default;
};
/// Places 1 (best) to 10.
using HighScoreTable = std::array<HighScoreEntry, 10>;

/// The fifteen opponents, rows 1 to 15 at index 0 to 14.
extern const std::array<std::string_view, 15> OpponentTable;

/// Evenly spread fractions in [0, 1) from a seed; the opponent and every throw come from it.
/// A SplitMix64 sequence: eight bytes of state, every 64-bit value once a period, and no table to
/// fill or refresh, so a game draws in a few instructions and holds no page for its generator.
class RandomFractions {
 public:
  explicit RandomFractions(std::uint32_t seed) : state_(seed) {}
  /// Starts the sequence again from a seed.
  void seed(std::uint32_t seed) { state_ = seed; }
  /// The top 24 bits of the next value, as a fraction.
  double next() { return static_cast<double>(nextValue() >> 40) / 16777216.0; }

 private:
  std::uint64_t nextValue() {
    std::uint64_t z = state_ += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }

  std::uint64_t state_;
};

/// The value of a stored percentage: blanks ignored, the number at its start, 0 for none.
double entryValue(std::string_view percentText);
/// A percentage as the door stores it: two characters, right-aligned; 100 in three.
std::string percentTextFor(int percent);
/// The name as stored: at most 20 characters, a quotation mark turned into an apostrophe.
std::string storedName(std::string_view userName);
/// The table with the caller entered, if the caller gets in (nothing changes otherwise).
bool enterHighScore(HighScoreTable& table, const std::string& userName, float playerPercent, float opponentPercent);
/// The twenty quoted lines of the file.
std::string highScoreFileText(const HighScoreTable& table);
/// Reads the table from a file's text; false when it holds fewer than twenty items.
bool parseHighScores(std::string_view text, HighScoreTable& table);

inline constexpr const char* highScoreFileName = "HISCORE";

/// One run's game over a door.
class Game {
 public:
  explicit Game(Door& door) : door_(door), random_(0) {}
  /// Game start: seeds the generator, shows the opening screens and plays to the closing screen.
  [[noreturn]] void startGame();

  GameState state;
  HighScoreTable highScores;

  void loadHighScores();
  void updateHighScores(const std::string& userName, float playerPercent, float opponentPercent);
  void showOpeningText();
  void drawOpponent();
  void pressEnterPause();

 private:
  enum class Screen { tries, confirmQuit, askHighScores, showHighScores, closing };
  Screen playTry();
  void showOutcome();
  void showResult();
  void showStatistics();
  Screen askToShowHighScores();
  Screen showHighScores();
  Screen confirmQuit();
  void showClosingScreen();

  Door& door_;
  RandomFractions random_;
};

/// What start-up enters: a new game over the door.
void startGame(Door& door);

}  // namespace door::game
