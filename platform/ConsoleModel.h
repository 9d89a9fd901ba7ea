// The 80x25 colour text screen of the PC: a model of cells that both programs
// write to, with the control bytes of the PC console and an ANSI.SYS-style
// interpreter for the raw console stream. Drawing it on a terminal is the
// job of a ConsoleView; without one the model runs headless.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

/// One character cell: a CP437 byte and a PC attribute (foreground low nibble, background high nibble).
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

class ConsoleModel;

/// Something that shows the model to a person. Abstract so that tests run headless.
class ConsoleView {
 public:
  virtual ~ConsoleView() = default;
  /// Brings what the person sees up to date with the model.
  virtual void present(const ConsoleModel& model) = 0;
  /// Hands the terminal over to another program (the sysop's shell) and takes it back.
  virtual void suspend() = 0;
  virtual void resume() = 0;
};

/// The screen: cells, current colour, text window, cursor.
class ConsoleModel {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  ConsoleModel();

  /// Writes bytes as the door's PRINT does: 12 clears the window, 13 (and 10) end the line,
  /// 29 moves left, 31 moves down, 7 rings; every other byte is a character.
  void print(std::string_view bytes);
  /// Writes bytes to the raw console stream, interpreting ANSI escape sequences as ANSI.SYS did.
  void writeRaw(std::string_view bytes);
  /// Ends the line: column 1 of the next row of the window, scrolling it on its last row.
  void newLine();

  /// Selects the colour that writes use from now on (PC palette numbers).
  void setColour(int foreground, int background);
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  /// Moves the cursor (rows and columns count from 1).
  void locate(int row, int col);
  int row() const { return row_; }
  int col() const { return col_; }
  void showCursor(bool visible) { cursorVisible_ = visible; }
  bool cursorVisible() const { return cursorVisible_; }
  /// Limits scrolling and clearing to rows top..bottom; the cursor goes to the window's top left.
  void setWindow(int top, int bottom);
  int windowTop() const { return top_; }
  int windowBottom() const { return bottom_; }
  /// Clears the text window in the current colour and homes the cursor in it.
  void clearWindow();

  const Cell& cell(int row, int col) const { return cells_ ? (*cells_)[row - 1][col - 1] : kBlank; }
  /// The characters of one row, CP437 bytes, trailing blanks kept.
  std::string rowText(int row) const;
  /// Counts bells rung; the terminal view sounds them.
  int bells() const { return bells_; }

  /// The final bytes of the escape sequences the raw stream interprets (the rest are dropped).
  static std::string ansiFinals();

  /// Stops following what is written, for a call whose screen nobody is ever shown: text and raw
  /// streams are passed over unread, so rows read blank and the cursor moves only where it is
  /// put. Nothing the caller sees depends on that screen; what the door sets outright (cursor,
  /// colour, window) is still kept.
  void keepNothing() {
    keepCells_ = false;
    cells_.reset();
  }

  /// Attaches the view that present() updates (or none).
  void attachView(ConsoleView* view) { view_ = view; }
  ConsoleView* view() const { return view_; }
  /// Brings the attached view up to date.
  void present() const {
    if (view_) view_->present(*this);
  }

 private:
  void putChar(std::uint8_t ch);
  void putRawChar(std::uint8_t ch);
  void lineFeed();
  void scrollWindow();
  void clearRows(int from, int to);
  void runAnsi(char final);
  void sgr(int code);
  void cursorPosition(const std::vector<int>& p);
  void cursorUp(const std::vector<int>& p);
  void cursorDown(const std::vector<int>& p);
  void cursorForward(const std::vector<int>& p);
  void cursorBack(const std::vector<int>& p);
  void eraseDisplay(const std::vector<int>& p);
  void eraseLine(const std::vector<int>& p);
  void saveCursor(const std::vector<int>& p);
  void restoreCursor(const std::vector<int>& p);
  void selectGraphics(const std::vector<int>& p);

  /// Runs the sequence ANSI.SYS knew by this final byte; any other is dropped.
  void runAnsiCommand(char final, const std::vector<int>& p);

  using Rows = std::array<std::array<Cell, kCols>, kRows>;
  static constexpr Cell kBlank{};
  /// The rows to write, made blank at the first write; none when no characters are kept.
  Rows* writableCells();

  // The characters, made only when first written: a door with no console never touches them.
  std::unique_ptr<Rows> cells_;
  bool keepCells_ = true;
  int fg_ = 7, bg_ = 0;
  int row_ = 1, col_ = 1;
  bool wrapPending_ = false;
  bool cursorVisible_ = true;
  int top_ = 1, bottom_ = kRows;
  int bells_ = 0;
  ConsoleView* view_ = nullptr;

  // ANSI interpreter state for the raw stream.
  enum class AnsiState { text, escape, csi } ansi_ = AnsiState::text;
  std::string ansiParams_;
  int savedRow_ = 1, savedCol_ = 1;
};

}  // namespace platform
