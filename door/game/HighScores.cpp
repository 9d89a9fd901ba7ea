// The high-score table in HISCORE: reading it, entering a winner (under a lock,
// from the table as it stands in the file, replaced whole), and the ranking screen.
#include <array>
#include <cmath>
#include <optional>

#include "door/game/Game.h"
#include "platform/Files.h"

namespace door::game {
namespace {

// The words themselves, not pointers to them: a table of addresses is relocated at every start.
constexpr char kPlaceWords[10][9] = {"FIRST ", "SECOND ", "THIRD ",  "FOURTH ", "FIFTH ",
                                     "SIXTH ", "SEVENTH ", "EIGHTH ", "NINETH ", "TENTH "};

// Twenty items take a few hundred bytes; what lies past this is never read.
constexpr std::size_t kHighScoreReadLimit = 64 * 1024;

}  // namespace

double entryValue(std::string_view percentText) {
  std::string compact;
  for (char c : percentText)
    if (c != ' ') compact.push_back(c);
  return numericValue(compact);
}

std::string percentTextFor(int percent) {
  std::string digits = std::to_string(percent);
  return digits.size() < 2 ? std::string(2 - digits.size(), ' ') + digits : digits;
}

std::string storedName(std::string_view userName) {
  std::string name(userName.substr(0, 20));
  // A quotation mark would end the quoted item early; an apostrophe reads back whole.
  for (char& c : name)
    if (c == '"') c = '\'';
  return name;
}

bool enterHighScore(HighScoreTable& table, const std::string& userName, float playerPercent, float opponentPercent) {
  if (opponentPercent >= playerPercent) return false;
  if (!(playerPercent > entryValue(table[9].percentText))) return false;
  std::size_t p = 0;
  while (playerPercent < entryValue(table[p].percentText)) ++p;
  for (std::size_t k = 9; k > p; --k) table[k] = table[k - 1];
  table[p] = HighScoreEntry{storedName(userName), percentTextFor(static_cast<int>(playerPercent))};
  return true;
}

std::string highScoreFileText(const HighScoreTable& table) {
  std::string text;
  for (const auto& e : table) text += "\"" + e.name + "\"\r\n\"" + e.percentText + "\"\r\n";
  return text;
}

bool parseHighScores(std::string_view text, HighScoreTable& table) {
  std::array<std::string, 20> items;
  if (platform::readItems(text, items) < items.size()) return false;
  // A table written before names were cleaned, or by hand, may hold control bytes: they are
  // never shown to a caller.
  for (std::size_t k = 0; k < 10; ++k)
    table[k] = HighScoreEntry{withoutControlBytes(items[2 * k]), std::move(items[2 * k + 1])};
  return true;
}

void Game::loadHighScores() {
  if (!parseHighScores(platform::readTable(highScoreFileName, kHighScoreReadLimit), highScores))
    throw platform::IoError(platform::err::inputPastEnd, __LINE__, "HISCORE holds fewer than twenty items");
}

void Game::updateHighScores(const std::string& userName, float playerPercent, float opponentPercent) {
  if (opponentPercent >= playerPercent) return;
  door_.flushToCaller();  // the caller has the screen while the door reads, locks and writes the table
  // Only a caller who enters the table as the file holds it now takes the lock: the others
  // write nothing, and a node that holds the table does not keep them waiting.
  // The table's folder is held from here on: the lock, the reads and the rewrite all go to the
  // table that was checked, whatever is renamed meanwhile.
  const platform::TableFile table(highScoreFileName);
  HighScoreTable now;
  table.lookAgain();  // the table as it is now, not as this machine kept it
  if (!parseHighScores(table.read(kHighScoreReadLimit), now))
    throw platform::IoError(platform::err::inputPastEnd, __LINE__, "HISCORE holds fewer than twenty items");
  if (!enterHighScore(now, userName, playerPercent, opponentPercent)) return;
  // Another node may rewrite the table before the lock is held: enter the caller into the
  // table as the file holds it then, read afresh, so that both nodes keep their entries.
  std::optional<platform::FileLock> lock;
  try {
    lock.emplace(table, 20, __LINE__);
  } catch (const platform::WaitInterrupted&) {
    door_.serviceKeys();  // ends the door as SIGTERM or SIGHUP asks
    throw platform::IoError(platform::err::permissionDenied, __LINE__, "HISCORE: lock wait broken off");
  }
  table.lookAgain();  // the table a node on another machine just wrote
  HighScoreTable current;
  if (!parseHighScores(table.read(kHighScoreReadLimit), current))
    throw platform::IoError(platform::err::inputPastEnd, __LINE__, "HISCORE holds fewer than twenty items");
  // Only a caller who enters the table writes it: a read-only table is fine for everyone else.
  if (!enterHighScore(current, userName, playerPercent, opponentPercent)) return;
  table.removeAbandonedTemporaries();  // left by a node killed mid-rewrite
  table.replace(highScoreFileText(current));
}

Game::Screen Game::askToShowHighScores() {
  while (true) {
    door_.clearScreen();
    door_.blankLine();
    door_.blankLine();
    door_.write(TextColour::yellow, "Would you like to see the high scores? (Y/N) ");
    door_.readLine();
    const std::string first = upperCase(door_.inputLine.substr(0, 1));
    if (first == "Y") return Screen::showHighScores;
    if (first == "N") return Screen::closing;
  }
}

Game::Screen Game::showHighScores() {
  platform::TableFile(highScoreFileName).lookAgain();  // a caller sees a node's entry of a moment ago
  loadHighScores();
  door_.clearScreen();
  door_.blankLine();
  for (std::size_t k = 0; k < 10; ++k) {
    door_.outputLineCount = 0;
    const bool first = k == 0;
    const TextColour frame = first ? TextColour::brightCyan : TextColour::brightRed;
    const TextColour word = first ? TextColour::brightRed : TextColour::brightCyan;
    const TextColour value = first ? TextColour::brightWhite : TextColour::brightGreen;
    door_.write(frame, " In ");
    door_.write(word, kPlaceWords[k]);
    door_.write(frame, "place is ");
    door_.write(value, highScores[k].name);
    door_.write(frame, " with a");
    door_.write(value, numberText(entryValue(highScores[k].percentText)) + "%");
    door_.endLine();
    if (first) door_.endLine();
  }
  pressEnterPause();
  return Screen::closing;
}

}  // namespace door::game
