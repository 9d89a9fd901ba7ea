// Screen model of the PC console: cells, colour, text window and cursor, the
// PRINT control bytes and the ANSI.SYS escape sequences of the raw stream.
#include "platform/ConsoleModel.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace platform {

// Two byte streams feed one grid of cells. print() acts on the PC's control bytes, while
// writeRaw() runs a three-state escape parser that hands each finished sequence to runAnsi(),
// which finds its handler in a table. Characters from both end in putChar(), which stores the
// current colour with them and moves the cursor, going through newLine() and lineFeed() when a row
// is full. Cursor, colour, window and pending wrap are shared by both streams, and parser state
// lasts between calls, so a sequence may arrive in pieces.
ConsoleModel::ConsoleModel() = default;

// Null comes back only after keepNothing(), so callers test the pointer before they index it.
ConsoleModel::Rows* ConsoleModel::writableCells() {
  if (!cells_ && keepCells_) {
    cells_ = std::make_unique<Rows>();
    for (auto& r : *cells_) r.fill(kBlank);
  }
  return cells_.get();
}

// The masks keep both numbers in 0..15, so that together they fit one attribute byte; 17 becomes
// 1.
void ConsoleModel::setColour(int foreground, int background) {
  fg_ = foreground & 15;
  bg_ = background & 15;
}

// The limits are the screen's, not the window's, so the cursor may be put outside the window. A
// wrap left pending would send the next character to a new line instead of to this position.
void ConsoleModel::locate(int row, int col) {
  row_ = std::clamp(row, 1, kRows);
  col_ = std::clamp(col, 1, kCols);
  wrapPending_ = false;
}

void ConsoleModel::setWindow(int top, int bottom) {
  // The bottom is held to the top already clamped, so the window has at least one row: 20 and 5
  // give 20..20.
  top_ = std::clamp(top, 1, kRows);
  bottom_ = std::clamp(bottom, top_, kRows);
  locate(top_, 1);
}

void ConsoleModel::clearRows(int from, int to) {
  const Cell blank{' ', static_cast<std::uint8_t>(fg_ | (bg_ << 4))};
  if (Rows* cells = writableCells())
    for (int r = from; r <= to; ++r) (*cells)[r - 1].fill(blank);
}

void ConsoleModel::clearWindow() {
  clearRows(top_, bottom_);
  locate(top_, 1);
}

std::string ConsoleModel::rowText(int row) const {
  std::string s;
  for (int c = 1; c <= kCols; ++c) s.push_back(static_cast<char>(cell(row, c).ch));
  return s;
}

void ConsoleModel::scrollWindow() {
  // Copying from the top down reads each row before it is overwritten. A one-row window copies
  // nothing and is just cleared.
  if (Rows* cells = writableCells())
    for (int r = top_; r < bottom_; ++r) (*cells)[r - 1] = (*cells)[r];
  clearRows(bottom_, bottom_);
}

void ConsoleModel::lineFeed() {
  wrapPending_ = false;
  // Only the window's last row scrolls. Below the window the cursor walks down to row 25 and stays
  // there.
  if (row_ == bottom_) {
    scrollWindow();
  } else if (row_ < kRows) {
    ++row_;
  }
}

void ConsoleModel::newLine() {
  col_ = 1;
  lineFeed();
}

void ConsoleModel::putChar(std::uint8_t ch) {
  // The cursor waits after the last column until the next character, so a
  // full 80-column line followed by a line end gives one line, not two.
  if (wrapPending_) newLine();
  if (Rows* cells = writableCells()) (*cells)[row_ - 1][col_ - 1] = Cell{ch, static_cast<std::uint8_t>(fg_ | (bg_ << 4))};
  // After 80 characters the column is still 80 with the wrap pending; the 81st then lands in
  // column 1 of the next row.
  if (col_ == kCols) {
    wrapPending_ = true;
  } else {
    ++col_;
  }
}

void ConsoleModel::putRawChar(std::uint8_t ch) {
  // ANSI.SYS (and the ANSI-BBS terminals that callers use) wraps as soon as column 80 is
  // written, so art drawn for them must wrap here the same way.
  putChar(ch);
  if (wrapPending_) newLine();
}

void ConsoleModel::print(std::string_view bytes) {
  if (!keepCells_) return;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (b) {
      case 7: ++bells_; break;
      case 10:
      case 13: newLine(); break;
      case 12: clearWindow(); break;
      case 29:
        // With a wrap pending the cursor counts as past column 80, so one step left brings it back
        // onto 80.
        if (wrapPending_) wrapPending_ = false;
        else if (col_ > 1) --col_;
        break;
      case 31:
        wrapPending_ = false;
        if (row_ < bottom_) ++row_;
        break;
      default: putChar(b);
    }
  }
}

void ConsoleModel::writeRaw(std::string_view bytes) {
  if (!keepCells_) return;
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    switch (ansi_) {
      case AnsiState::text:
        switch (b) {
          case 27: ansi_ = AnsiState::escape; break;
          case 7: ++bells_; break;
          case 8:
            wrapPending_ = false;
            if (col_ > 1) --col_;
            break;
          case 9:
            // At least one blank is written, up to the next of columns 1, 9, 17 and so on. From
            // column 73 the blanks fill the row and the wrap to column 1 ends the loop.
            do putRawChar(' ');
            while (col_ % 8 != 1);
            break;
          case 10: lineFeed(); break;
          case 13:
            col_ = 1;
            wrapPending_ = false;
            break;
          default: putRawChar(b);
        }
        break;
      case AnsiState::escape:
        if (b == '[') {
          ansi_ = AnsiState::csi;
          ansiParams_.clear();
        } else {
          // ANSI.SYS drops a lone escape; the byte after it is taken as usual.
          ansi_ = AnsiState::text;
          // The state must be text before this call, or the call would repeat itself without end.
          // In ESC ESC [ the second escape therefore still starts a sequence.
          writeRaw(std::string_view(&c, 1));
        }
        break;
      case AnsiState::csi:
        if ((b >= '0' && b <= '9') || b == ';' || b == '?' || b == '=') {
          // Parameter bytes past 64 are dropped, but the sequence still runs on to its final byte.
          if (ansiParams_.size() < 64) ansiParams_.push_back(c);
        } else {
          ansi_ = AnsiState::text;
          runAnsi(c);
        }
        break;
    }
  }
}

void ConsoleModel::runAnsi(char final) {
  std::vector<int> p;
  bool privateMode = false;
  {
    std::string_view s = ansiParams_;
    if (!s.empty() && (s.front() == '?' || s.front() == '=')) {
      privateMode = true;
      s.remove_prefix(1);
    }
    while (true) {
      const auto semi = s.find(';');
      const std::string_view item = s.substr(0, semi);
      int v = -1;
      if (!item.empty()) {
        v = 0;
        auto [ptr, ec] = std::from_chars(item.data(), item.data() + item.size(), v);
        if (ec != std::errc() || ptr != item.data() + item.size()) v = 0;
        v = std::min(v, 9999);
      }
      p.push_back(v);
      if (semi == std::string_view::npos) break;
      s.remove_prefix(semi + 1);
    }
  }
  if (privateMode) return;  // screen modes: nothing to do on a fixed 80x25 screen
  runAnsiCommand(final, p);
}

namespace {

// The n-th parameter of a sequence, or the default when it is absent or 0.
int argOr(const std::vector<int>& p, std::size_t i, int dflt) { return i < p.size() && p[i] > 0 ? p[i] : dflt; }

}  // namespace

void ConsoleModel::cursorPosition(const std::vector<int>& p) { locate(argOr(p, 0, 1), argOr(p, 1, 1)); }
// locate() clamps the result, so cursor moves stop at the screen's edge and never scroll.
void ConsoleModel::cursorUp(const std::vector<int>& p) { locate(row_ - argOr(p, 0, 1), col_); }
void ConsoleModel::cursorDown(const std::vector<int>& p) { locate(row_ + argOr(p, 0, 1), col_); }
void ConsoleModel::cursorForward(const std::vector<int>& p) { locate(row_, col_ + argOr(p, 0, 1)); }
void ConsoleModel::cursorBack(const std::vector<int>& p) { locate(row_, col_ - argOr(p, 0, 1)); }

void ConsoleModel::eraseDisplay(const std::vector<int>& p) {
  // An absent parameter means 0, from the cursor to the end of the screen. Modes other than 0 and
  // 2 change nothing.
  const int mode = p.empty() || p[0] < 0 ? 0 : p[0];
  if (mode == 2) {
    clearRows(1, kRows);
    locate(1, 1);
  } else if (mode == 0) {
    eraseLine({});
    if (row_ < kRows) clearRows(row_ + 1, kRows);
  }
}

void ConsoleModel::eraseLine(const std::vector<int>&) {
  const Cell blank{' ', static_cast<std::uint8_t>(fg_ | (bg_ << 4))};
  if (Rows* cells = writableCells())
    for (int c = col_; c <= kCols; ++c) (*cells)[row_ - 1][c - 1] = blank;
}

void ConsoleModel::saveCursor(const std::vector<int>&) {
  savedRow_ = row_;
  savedCol_ = col_;
}

// Without an earlier save this goes to row 1, column 1, where the saved fields start.
void ConsoleModel::restoreCursor(const std::vector<int>&) { locate(savedRow_, savedCol_); }

void ConsoleModel::selectGraphics(const std::vector<int>& p) {
  // Codes apply from left to right, so "0;1;33" takes the foreground through 7 and 15 to 14. A
  // bare ESC[m arrives as -1 and resets the colours.
  for (int v : p) sgr(v < 0 ? 0 : v);
}

// The sequences ANSI.SYS knew, by their final byte. A switch, not a table of member functions:
// a table of addresses is relocated, and so written, at every start.
void ConsoleModel::runAnsiCommand(char final, const std::vector<int>& p) {
  switch (final) {
    case 'H':
    case 'f': cursorPosition(p); break;
    case 'A': cursorUp(p); break;
    case 'B': cursorDown(p); break;
    case 'C': cursorForward(p); break;
    case 'D': cursorBack(p); break;
    case 'J': eraseDisplay(p); break;
    case 'K': eraseLine(p); break;
    case 's': saveCursor(p); break;
    case 'u': restoreCursor(p); break;
    case 'm': selectGraphics(p); break;
    default: break;
  }
}

std::string ConsoleModel::ansiFinals() { return "HfABCDJKsum"; }

void ConsoleModel::sgr(int code) {
  // ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC palette numbers.
  static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (code == 0) {
    fg_ = 7;
    bg_ = 0;
  } else if (code == 1) {
    fg_ |= 8;
  } else if (code == 5) {
    // Blink is kept as the background's high bit, the top bit of the cell's attribute.
    bg_ |= 8;
  } else if (code == 7) {
    std::swap(fg_, bg_);
  } else if (code == 22) {
    fg_ &= 7;
  } else if (code >= 30 && code <= 37) {
    // The bright bit survives a change of colour, so 1 followed by 31 gives 12.
    fg_ = (fg_ & 8) | kAnsiToPc[code - 30];
  } else if (code >= 40 && code <= 47) {
    bg_ = (bg_ & 8) | kAnsiToPc[code - 40];
  }
}

}  // namespace platform
