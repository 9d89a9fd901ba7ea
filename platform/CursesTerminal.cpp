// ncurses view of the console model and the ncurses keyboard.
#include "platform/CursesTerminal.h"

#include <curses.h>
#include <fcntl.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Cp437.h"

namespace platform {
namespace {

// PC palette order (blue in bit 0, red in bit 2) to curses colour numbers.
constexpr short kPcToCurses[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                  COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

std::string keyForCurses(int code) {
  // F1 to F10 run without a gap, 59 to 68; F11 and F12 lie outside that run and need their own
  // codes.
  if (code >= KEY_F(1) && code <= KEY_F(10)) return extendedKey(58 + (code - KEY_F(0)));
  if (code == KEY_F(11)) return extendedKey(133);
  if (code == KEY_F(12)) return extendedKey(134);
  switch (code) {
    case KEY_UP: return extendedKey(72);
    case KEY_DOWN: return extendedKey(80);
    case KEY_LEFT: return extendedKey(75);
    case KEY_RIGHT: return extendedKey(77);
    case KEY_HOME: return extendedKey(71);
    case KEY_END: return extendedKey(79);
    case KEY_PPAGE: return extendedKey(73);
    case KEY_NPAGE: return extendedKey(81);
    case KEY_IC: return extendedKey(82);
    case KEY_DC: return extendedKey(83);
    case KEY_BACKSPACE: return std::string(1, '\b');
    case KEY_ENTER: return std::string(1, '\r');
    // Empty means no PC key; drain() then looks whether the code was a resize.
    default: return {};
  }
}

// The terminal's own line-drawing character for a CP437 line, corner, block or sign, for a
// locale that cannot show Unicode (LANG unset, as under su -): double lines drawn single.
chtype lineDrawingFor(std::uint8_t ch) {
  switch (ch) {
    case 0xB3: case 0xBA: return ACS_VLINE;
    case 0xC4: case 0xCD: return ACS_HLINE;
    case 0xDA: case 0xC9: case 0xD5: case 0xD6: return ACS_ULCORNER;
    case 0xBF: case 0xBB: case 0xB8: case 0xB7: return ACS_URCORNER;
    case 0xC0: case 0xC8: case 0xD4: case 0xD3: return ACS_LLCORNER;
    case 0xD9: case 0xBC: case 0xBE: case 0xBD: return ACS_LRCORNER;
    case 0xC3: case 0xCC: case 0xC6: case 0xC7: return ACS_LTEE;
    case 0xB4: case 0xB9: case 0xB5: case 0xB6: return ACS_RTEE;
    case 0xC2: case 0xCB: case 0xD1: case 0xD2: return ACS_TTEE;
    case 0xC1: case 0xCA: case 0xCF: case 0xD0: return ACS_BTEE;
    case 0xC5: case 0xCE: case 0xD7: case 0xD8: return ACS_PLUS;
    case 0xB0: case 0xB1: case 0xB2: return ACS_CKBOARD;
    case 0xDB: return ACS_BLOCK;
    case 0xF8: return ACS_DEGREE;
    case 0xF1: return ACS_PLMINUS;
    case 0xF9: case 0xFA: case 0xFE: return ACS_BULLET;
    case 0xF3: return ACS_LEQUAL;
    case 0xF2: return ACS_GEQUAL;
    case 0xE3: return ACS_PI;
    case 0x9C: return ACS_STERLING;
    default: return 0;
  }
}

}  // namespace

std::unique_ptr<CursesTerminal> CursesTerminal::open(bool standardStreamsToo) {
  const char* term = std::getenv("TERM");
  if (!term || !*term || std::strcmp(term, "dumb") == 0) return nullptr;
  FILE* in = std::fopen("/dev/tty", "re");
  FILE* out = in ? std::fopen("/dev/tty", "we") : nullptr;
  // Both streams or neither: clearing in here lets the tests below look at in alone.
  if (!out && in) std::fclose(in), in = nullptr;
  // The streams are made on duplicates, numbered 3 or higher, so that closing them later leaves
  // descriptors 0 and 1 open.
  if (!in && standardStreamsToo && isatty(0) && isatty(1)) {
    // No controlling terminal (su -c, setsid), but the terminal is on standard input and output.
    const int inFd = fcntl(0, F_DUPFD_CLOEXEC, 3), outFd = fcntl(1, F_DUPFD_CLOEXEC, 3);
    in = inFd >= 0 ? fdopen(inFd, "r") : nullptr;
    out = outFd >= 0 ? fdopen(outFd, "w") : nullptr;
    // A failed fdopen leaves its descriptor open, with no stream to close it.
    if (!in && inFd >= 0) ::close(inFd);
    if (!out && outFd >= 0) ::close(outFd);
    if (!in || !out) {
      if (in) std::fclose(in);
      if (out) std::fclose(out);
      return nullptr;
    }
  }
  if (!in) return nullptr;
  // Must come before nl_langinfo and newterm, which both go by the locale set here.
  std::setlocale(LC_CTYPE, "");  // characters only: numbers keep the C locale
  std::unique_ptr<CursesTerminal> t(new CursesTerminal());
  t->utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
  // Milliseconds to wait after an ESC byte for the rest of a function key's sequence; a lone Esc
  // key is held back that long.
  set_escdelay(25);
  SCREEN* scr = newterm(term, out, in);
  // The object does not own the streams yet, so its destructor would not close them.
  if (!scr) {
    std::fclose(in);
    std::fclose(out);
    return nullptr;
  }
  t->screen_ = scr;
  t->in_ = in;
  t->out_ = out;
  t->fd_ = fileno(in);
  set_term(scr);
  // Raw mode hands over Ctrl-C and the like as plain bytes instead of signals. With nodelay,
  // reading returns ERR when no input is left, which is what ends the loop in drain().
  raw();
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  if (has_colors()) {
    start_color();
    // 257 pairs because pair 0 is the terminal's default and the 256 combinations take 1 to 256.
    // pairFor() reads this flag, so it must be set before the loop below.
    t->fullColour_ = COLORS >= 16 && COLOR_PAIRS >= 257;
    const int fgs = t->fullColour_ ? 16 : 8, bgs = t->fullColour_ ? 16 : 8;
    for (int fg = 0; fg < fgs; ++fg)
      for (int bg = 0; bg < bgs; ++bg) {
        // The low three bits are reordered and the bright bit is kept: PC colour 12 is red (4)
        // plus 8, which becomes curses 1 + 8 = 9.
        const short f = static_cast<short>(kPcToCurses[fg & 7] + (fg & 8));
        const short b = static_cast<short>(kPcToCurses[bg & 7] + (bg & 8));
        init_pair(static_cast<short>(t->pairFor(fg, bg)), f, b);
      }
  }
  return t;
}

CursesTerminal::~CursesTerminal() {
  if (screen_) {
    // endwin() acts on the current screen, so this one is selected first. The text below is
    // written only after curses has given the terminal back, and the streams are closed last
    // because it goes through out_.
    set_term(static_cast<SCREEN*>(screen_));
    endwin();
    delscreen(static_cast<SCREEN*>(screen_));
    // Leave the last screen's text behind on the terminal, so that what the door said
    // last (an error, the closing line) stays in view after it ends.
    if (presented_ && out_) {
      int last = 0;
      for (int r = 0; r < ConsoleModel::kRows; ++r)
        for (const Cell& c : shown_[r])
          if (c.ch != ' ' && c.ch != 0) last = r + 1;
      std::string text;
      for (int r = 0; r < last; ++r) {
        std::string row;
        for (const Cell& c : shown_[r]) {
          const char32_t u = cp437ToUnicode(c.ch);
          // Without UTF-8, anything outside printable ASCII becomes a space, which keeps the
          // columns in place.
          if (!utf8_ || u < 0x80) row.push_back(u >= 32 && u < 127 ? static_cast<char>(u) : ' ');
          else appendUtf8(row, u);
        }
        while (!row.empty() && row.back() == ' ') row.pop_back();
        text += row + "\r\n";
      }
      std::fputs(text.c_str(), static_cast<FILE*>(out_));
      std::fflush(static_cast<FILE*>(out_));
    }
  }
  if (in_) std::fclose(static_cast<FILE*>(in_));
  if (out_) std::fclose(static_cast<FILE*>(out_));
}

int CursesTerminal::pairFor(int fg, int bg) const {
  // White on blue, fg 15 and bg 1, is pair 242 in full colour and 58 otherwise, where the bright
  // bits are dropped and present() shows a bright foreground as bold.
  return fullColour_ ? 1 + fg * 16 + bg : 1 + (fg & 7) * 8 + (bg & 7);
}

// Sends only cells that differ from shown_, the copy of what was last drawn, which the destructor
// also prints from. While suspended nothing is drawn and shown_ stays as it was.
void CursesTerminal::present(const ConsoleModel& model) {
  if (suspended_) return;
  for (int r = 1; r <= ConsoleModel::kRows; ++r) {
    for (int c = 1; c <= ConsoleModel::kCols; ++c) {
      const Cell& cell = model.cell(r, c);
      Cell& was = shown_[r - 1][c - 1];
      if (!forceRedraw_ && cell == was) continue;
      was = cell;
      const int fg = cell.attr & 15, bg = cell.attr >> 4;
      attr_t attrs = A_NORMAL;
      if (!fullColour_ && (fg & 8)) attrs |= A_BOLD;
      const short pair = has_colors() ? static_cast<short>(pairFor(fg, bg)) : 0;
      if (!utf8_) {
        if (const chtype line = lineDrawingFor(cell.ch)) {
          attr_set(attrs, pair, nullptr);
          mvaddch(r - 1, c - 1, line);
          // Back to normal, or cells drawn after this one would take on its attributes.
          attr_set(A_NORMAL, 0, nullptr);
          continue;
        }
      }
      wchar_t wc[2] = {static_cast<wchar_t>(cp437ToUnicode(cell.ch)), 0};
      // Reached when lineDrawingFor() had no substitute: such a byte shows as a question mark, and
      // byte 0 as a blank.
      if (!utf8_ && (cell.ch < 32 || cell.ch > 126)) wc[0] = cell.ch == 0 ? L' ' : L'?';
      cchar_t cc;
      setcchar(&cc, wc, attrs, pair, nullptr);
      mvadd_wch(r - 1, c - 1, &cc);
    }
  }
  forceRedraw_ = false;
  presented_ = true;
  // Compares counts, so several bells since the last call sound as one beep.
  if (model.bells() != bellsShown_) {
    bellsShown_ = model.bells();
    beep();
  }
  curs_set(model.cursorVisible() ? 1 : 0);
  // Comes after the cells, since drawing them moves the cursor. The model counts from 1, curses
  // from 0.
  move(model.row() - 1, model.col() - 1);
  refresh();
}

void CursesTerminal::suspend() {
  // Saves the terminal modes that resume() restores, so it must run before endwin() changes them.
  def_prog_mode();
  endwin();
  suspended_ = true;
}

void CursesTerminal::resume() {
  reset_prog_mode();
  suspended_ = false;
  forceRedraw_ = true;
  // Whatever was written meanwhile is unknown to curses, so it must clear and repaint in full;
  // forceRedraw_ makes the next present() send each cell again.
  clearok(stdscr, TRUE);
  refresh();
}

void CursesTerminal::drain() {
  // While suspended, input is left unread for whatever else is using the terminal.
  if (suspended_) return;
  wint_t ch;
  int kind;
  while ((kind = wget_wch(stdscr, &ch)) != ERR) {
    if (kind == KEY_CODE_YES) {
      std::string k = keyForCurses(static_cast<int>(ch));
      if (!k.empty()) keys_.push_back(std::move(k));
      else if (ch == KEY_RESIZE) forceRedraw_ = true;
      continue;
    }
    if (ch == 127) ch = 8;   // the terminal's Backspace is the PC's byte 8
    if (ch == 10) ch = 13;   // Enter is byte 13 on the PC
    const int b = unicodeToCp437(static_cast<char32_t>(ch));
    // A character with no CP437 byte is dropped. Byte 0 is kept as a string of length one,
    // distinct from the empty string that means no key.
    if (b >= 0) keys_.emplace_back(1, static_cast<char>(b));
  }
}

std::string CursesTerminal::readKey() {
  drain();
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

// Keys already moved into keys_ no longer make pollFd() readable, so ask here before waiting on
// that descriptor.
bool CursesTerminal::keyWaiting() {
  drain();
  return !keys_.empty();
}

}  // namespace platform
