// A built program run under an 80x25 pseudo-terminal, its screen read with
// libvterm as the sysop's terminal would show it; and a second pseudo-terminal
// pair that plays the caller's line.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

/// Terminal sequences for the keys the sysop presses (xterm).
namespace term {
inline const std::string kF1 = "\x1bOP", kF5 = "\x1b[15~", kF6 = "\x1b[17~", kF9 = "\x1b[20~",
                         kF10 = "\x1b[21~", kUp = "\x1bOA", kEnter = "\r", kEsc = "\x1b";
}

class Terminal {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::string cwd;
    std::vector<std::string> env;  ///< extra NAME=value entries
    int stdioFd = -1;              ///< when set, the program's standard input and output
    int inheritFd = -1;            ///< when set, handed to the program as descriptor 5
    /// true: the program leads the terminal's session, as a board that starts doors through
    /// forkpty runs it. false: a job-control shell leads it and runs the program as its
    /// foreground job, as on the sysop's own terminal.
    bool sessionLeader = false;
    /// true: the program leads its session and keeps the terminal on standard input and output,
    /// but has no controlling terminal (su -c, setsid).
    bool noControllingTerminal = false;
    /// With neither of the above: the shell runs the program as a background job (command &), the
    /// terminal's foreground left to the shell. A job the kernel stops ends with status 200.
    bool backgroundJob = false;
    /// When set, the program runs as this user and group (a board's own user), with no other groups.
    int uid = -1, gid = -1;
  };
  explicit Terminal(const Options& options);
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  /// Types bytes at the terminal.
  void send(const std::string& bytes);
  /// Reads the program's output until the screen shows the text; false after the time-out.
  bool waitFor(const std::string& text, int timeoutMs = 5000);
  /// Reads the program's output until its bytes hold the text; false after the time-out.
  bool waitForBytes(const std::string& text, int timeoutMs = 5000);
  /// Every byte the program wrote to the terminal so far.
  const std::string& bytes() const { return bytes_; }
  /// The whole screen, rows joined by newlines, trailing blanks removed.
  std::string screen();
  /// One row (1 to 25) as shown, UTF-8.
  std::string row(int r);
  /// The PC colour numbers shown at a cell (foreground, background).
  int foregroundAt(int r, int c);
  int backgroundAt(int r, int c);
  /// Closes the terminal under the program, as when the sysop's window is closed.
  void close();
  /// Waits for the program to end; its exit status, or -1 after the time-out.
  int waitExit(int timeoutMs = 5000);
  /// The process the test started (the shell standing for the sysop's, which passes SIGTERM,
  /// SIGHUP and SIGINT on to the program, or the program itself when it leads the session).
  pid_t pid() const { return pid_; }

 private:
  void pump(int timeoutMs);
  void settle();
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* vs_ = nullptr;
  std::string bytes_;
};

/// A pseudo-terminal pair standing for the caller's modem line: the door opens the device,
/// the test reads and writes the caller's end.
class CallerPty {
 public:
  CallerPty();
  ~CallerPty();
  /// The device the door opens (for PORTS.DEF).
  const std::string& device() const { return device_; }
  /// Reads what the door has sent until it holds the text; false after the time-out.
  bool waitFor(const std::string& text, int timeoutMs = 5000);
  /// Reads until the door has sent this many line ends (CR LF); false after the time-out.
  bool waitForLineEnds(std::size_t count, int timeoutMs = 5000);
  /// Everything received so far.
  const std::string& received() const { return received_; }
  void send(const std::string& bytes);
  /// The caller hangs up: the line's far end goes away.
  void hangUp();

 private:
  /// Reads what the door sends while more() holds; false after the time-out.
  bool readWhile(const std::function<bool()>& more, int timeoutMs);
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
  std::string received_;
};

/// A caller's terminal at the far end of a socket: libvterm draws what the door sends and, when
/// it answers, answers the door's questions (the cursor position) as a real terminal would.
class CallerTerminal {
 public:
  /// utf8: the terminal reads UTF-8 (else each byte is a character); answers: it reports the
  /// cursor position when asked.
  CallerTerminal(int fd, bool utf8, bool answers);
  ~CallerTerminal();
  CallerTerminal(const CallerTerminal&) = delete;
  CallerTerminal& operator=(const CallerTerminal&) = delete;
  /// Reads until the screen shows the text; false after the time-out or at the end of the line.
  bool waitFor(const std::string& text, int timeoutMs = 5000);
  /// One row (1 to 25) as shown, UTF-8.
  std::string row(int r);
  void send(const std::string& bytes);
  /// Every byte the door sent.
  const std::string& bytes() const { return bytes_; }

 private:
  int fd_;
  bool answers_;
  VTerm* vt_ = nullptr;
  VTermScreen* vs_ = nullptr;
  std::string bytes_;
  static void reply(const char* s, size_t len, void* user);
};

/// Reads a socket (the caller's end of a line) into got until it holds the text; false after the
/// time-out or at its end.
bool readSocketUntil(int fd, std::string& got, const std::string& text, int timeoutMs = 10000);
