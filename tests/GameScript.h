// A game the test can script: the files a door needs, and the throws the door
// will draw for a seed, so that a test can win, tie or lose on purpose.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "TempDir.h"
#include "door/game/Game.h"

using door::game::RandomFractions;
using door::game::Throw;

/// A first HISCORE: ten empty places at 0.
inline const std::string kFirstTable = [] {
  std::string t;
  for (int k = 0; k < 10; ++k) t += "\"\"\r\n\" 0\"\r\n";
  return t;
}();

/// What the door draws from a seed: the opponent, then one throw per try.
struct Draws {
  std::string opponent;
  std::vector<Throw> throws;
};

inline Draws drawsFor(std::uint32_t seed, int tries) {
  RandomFractions r(seed);
  Draws d;
  d.opponent = door::game::OpponentTable[static_cast<std::size_t>(std::floor(r.next() * 15))];
  for (int i = 0; i < tries; ++i) d.throws.push_back(static_cast<Throw>(static_cast<int>(std::floor(r.next() * 3)) + 1));
  return d;
}

/// The answer that beats a throw, and the one that ties it.
inline char beating(Throw t) { return t == Throw::rock ? 'p' : t == Throw::paper ? 's' : 'r'; }
inline char same(Throw t) { return t == Throw::rock ? 'R' : t == Throw::paper ? 'P' : 'S'; }
inline const char* winMessage(Throw t) {
  return t == Throw::rock ? "YOUR PAPER COVERED MY ROCK!" : t == Throw::paper ? "YOUR SCISSORS SNIPPED MY PAPER!"
                                                                              : "YOUR ROCK SMASHED MY SCISSORS!";
}

/// Everything the caller types for a game that wins `wins` tries, ties the rest, and
/// answers every prompt to the end (the table shown when showTable).
inline std::string winningGame(std::uint32_t seed, int wins, bool showTable = true) {
  const Draws d = drawsFor(seed, 20);
  std::string keys = "\r";
  for (int i = 0; i < 20; ++i) keys += std::string(1, i < wins ? beating(d.throws[i]) : same(d.throws[i])) + "\r\r";
  keys += "\r\r";
  keys += showTable ? "y\r\r" : "n\r";
  keys += "\r";
  return keys;
}

/// The files of a remote call under DOOR.SYS for "Huge Harry", in plain text, plus the game's own files.
struct GameFiles {
  explicit GameFiles(const TempDir& dir, const std::string& hiscore = kFirstTable) { write(dir.path(), hiscore); }
  static void write(const std::string& folder, const std::string& hiscore = kFirstTable, const char* colour = "NG") {
    auto put = [&](const std::string& name, const std::string& bytes) {
      FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    };
    put("HISCORE", hiscore);
    put("zmbopen.txt", "\x1b[1;31mWelcome\x1b[0m\r\nSecond line\r\n");
    put("ZMB.CFG", "The BBS\r\nSys\r\nOp\r\nDOOR.SYS\r\nNO\r\n");
    std::string drop = "COM1:\r\n2400\r\n";
    for (int n = 3; n <= 20; ++n)
      drop += (n == 10 ? "Huge Harry" : n == 19 ? "60" : n == 20 ? colour : "") + std::string("\r\n");
    put("DOOR.SYS", drop);
  }
};
