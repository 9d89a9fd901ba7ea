// PORTS.DEF, which names what stands behind COM1 to COM4, and the port text.
#include <charconv>

#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include <fcntl.h>
#include <sys/socket.h>

#include "platform/AsciiCase.h"
#include "platform/CharsetLine.h"
#include "platform/FdLine.h"
#include "platform/Files.h"
#include "platform/Lines.h"
#include "platform/LocalConsole.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace {

// A line's words without the blanks and tabs around them, looked at where they stand.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

bool startsIgnoringAsciiCase(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && sameIgnoringAsciiCase(text.substr(0, word.size()), word);
}

// True only when the whole text is one decimal number that fits a long: empty text, "12x", a
// leading blank and an overflow all fail. A minus sign is accepted, so callers check the range
// themselves. On failure out may already have changed ("12x" leaves 12 in it), so its value counts
// only after true.
bool parseInt(std::string_view s, long& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::optional<PortText> parsePortText(const std::string& text) {
  // The checks below index characters 0 to 4 directly, so a shorter text must be turned away
  // first. "COM1:" is the shortest text that passes, and it leaves every field but the port at 0.
  if (text.size() < 5) return std::nullopt;
  if (asciiUpper(text[0]) != 'C' || asciiUpper(text[1]) != 'O' || asciiUpper(text[2]) != 'M') return std::nullopt;
  if (text[3] < '1' || text[3] > '4' || text[4] != ':') return std::nullopt;
  PortText pt;
  pt.port = text[3] - '0';
  std::string_view rest = std::string_view(text).substr(5);
  const auto comma = rest.find(',');
  // Without a comma the count is npos and the speed is all that remains. An empty speed is
  // allowed, so "COM1:,N,8,1" keeps speed 0 and still sets the framing.
  const std::string_view speed = rest.substr(0, comma);
  if (!speed.empty() && !parseInt(speed, pt.speed)) return std::nullopt;
  if (comma == std::string_view::npos) return pt;
  rest.remove_prefix(comma + 1);
  std::vector<std::string_view> opts;
  // Empty items are kept so that position alone tells the options apart: "N,,1" gives "N", "" and
  // "1", which sets parity and stop bits and leaves dataBits at 0.
  while (true) {
    const auto c = rest.find(',');
    opts.push_back(rest.substr(0, c));
    if (c == std::string_view::npos) break;
    rest.remove_prefix(c + 1);
  }
  if (opts.size() > 0 && !opts[0].empty()) {
    pt.parity = asciiUpper(opts[0][0]);
    if (std::string_view("NEOSM").find(pt.parity) == std::string_view::npos || opts[0].size() != 1)
      return std::nullopt;
  }
  long v = 0;
  if (opts.size() > 1 && !opts[1].empty()) {
    if (!parseInt(opts[1], v) || v < 5 || v > 8) return std::nullopt;
    pt.dataBits = static_cast<int>(v);
  }
  if (opts.size() > 2 && !opts[2].empty()) {
    if (!parseInt(opts[2], v) || v < 1 || v > 2) return std::nullopt;
    pt.stopBits = static_cast<int>(v);
  }
  // Handshake options (CS, DS, CD, RS, ...) ask the port not to wait for those lines; it never does.
  return pt;
}

PortDevice deviceForPort(int port, const std::vector<std::string>& portsLines, int line) {
  const std::string key = "COM" + std::to_string(port);
  for (const std::string& raw : portsLines) {
    const std::string_view text = trim(raw);
    const auto eq = text.find('=');
    const std::string_view name = trim(text.substr(0, eq));
    if (eq == std::string_view::npos) {
      // "COM1 /dev/ttyUSB0" names the port but cannot be read: never fall back to another device.
      if (startsIgnoringAsciiCase(name, key) &&
          (name.size() == key.size() || name[key.size()] == ' ' || name[key.size()] == '\t'))
        throw IoError(err::badFileName, line, "PORTS.DEF: " + key + " has no '=': " + std::string(text));
      continue;
    }
    if (!sameIgnoringAsciiCase(name, key)) continue;
    const std::string_view value = trim(text.substr(eq + 1));
    // The words in any case, as a DOS-minded sysop types them (STDIO, Fd:5); a device path as given.
    PortDevice d;
    long fd = -1;
    const auto descriptor = [&](std::string_view prefix) {
      return startsIgnoringAsciiCase(value, prefix) && parseInt(value.substr(prefix.size()), fd) && fd >= 0 &&
             fd <= std::numeric_limits<int>::max();
    };
    if (sameIgnoringAsciiCase(value, "stdio")) {
      d.kind = PortDevice::Kind::stdio;
    } else if (descriptor("fd:")) {
      d.kind = PortDevice::Kind::fd;
      d.fd = static_cast<int>(fd);
    } else if (descriptor("telnet:")) {
      d.kind = PortDevice::Kind::telnet;
      d.fd = static_cast<int>(fd);
    } else if (!value.empty() && value[0] == '/' && value.find_first_of(" \t") == std::string_view::npos) {
      d.kind = PortDevice::Kind::device;
      d.path = value;
    } else {
      throw IoError(err::badFileName, line, "PORTS.DEF: " + key + " cannot be read: " + std::string(value));
    }
    return d;
  }
  return PortDevice{PortDevice::Kind::stdio, {}, -1};
}

std::optional<std::string> portsSetting(const std::vector<std::string>& portsLines, const char* name) {
  for (const std::string& raw : portsLines) {
    const std::string_view text = trim(raw);
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || !sameIgnoringAsciiCase(trim(text.substr(0, eq)), name)) continue;
    std::string value(trim(text.substr(eq + 1)));
    for (char& c : value) c = asciiLower(c);
    return value;
  }
  return std::nullopt;
}

ConsoleSetting consoleSetting(const std::vector<std::string>& portsLines, int line) {
  const auto value = portsSetting(portsLines, "CONSOLE");
  // Only a missing line counts as unset; "CONSOLE=" with no value goes on to the throw.
  if (!value) return ConsoleSetting::unset;
  if (*value == "on") return ConsoleSetting::on;
  if (*value == "off") return ConsoleSetting::off;
  throw IoError(err::badFileName, line, "PORTS.DEF: CONSOLE must be on or off: " + *value);
}

void checkPortsFile(const std::vector<std::string>& portsLines, int line) {
  // The devices found are dropped, as only the throw matters. With several bad lines, the lowest
  // port's error is the one reported.
  for (int port = 1; port <= 4; ++port) deviceForPort(port, portsLines, line);
  consoleSetting(portsLines, line);
  charsetSetting(portsLines, line);
}

bool isConnectedSocket(int fd) {
  struct stat st{};
  if (fd < 0 || sys::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  // Asking for the peer's address fails on a socket that has none, such as a listening one, which
  // tells it from a connected one.
  return sys::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

bool portsMayUseControllingTerminal(const std::vector<std::string>& portsLines) {
  int tty = -1;
  for (int fd : {0, 1, 2})
    if (tty < 0 && isControllingTerminal(fd)) tty = fd;
  // With none of the three standard descriptors on the controlling terminal the answer is no,
  // whatever the ports say.
  if (tty < 0) return false;
  struct stat ttyStat{};
  // When the terminal's device number cannot be had, the comparison below is impossible, so the
  // cautious answer is yes.
  if (sys::fstat(tty, &ttyStat) != 0) return true;
  for (int p = 1; p <= 4; ++p) {
    PortDevice d;
    try {
      d = deviceForPort(p, portsLines);
    } catch (const IoError&) {
      return true;  // a line that cannot be read may have meant this terminal
    }
    struct stat st{};
    switch (d.kind) {
      // A port without a line of its own also arrives here as stdio. A file with only
      // "COM1=/dev/ttyS0" therefore still answers true, through COM2.
      case PortDevice::Kind::stdio: return true;
      case PortDevice::Kind::fd:
      case PortDevice::Kind::telnet:
        if (isControllingTerminal(d.fd)) return true;
        break;
      case PortDevice::Kind::device:
        // Device numbers are compared rather than paths, so a symbolic link to the terminal is
        // recognised too.
        if (sys::stat(d.path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == ttyStat.st_rdev) return true;
        break;
    }
  }
  return false;
}

std::vector<std::string> readPortsFile(int line) {
  // Without the file every port keeps its default; a file that is there must be read.
  return readLinesIfThere("PORTS.DEF", 64, line);  // four ports, and room for notes beside them
}

std::optional<HandedOverLine> parseHandedOverLine(const std::string& text, int line) {
  const bool telnet = text.rfind("TELNET:", 0) == 0, serial = text.rfind("SERIAL:", 0) == 0;
  if (!telnet && !serial) return std::nullopt;
  // Both prefixes are seven characters long, and they match in upper case only.
  std::string_view rest = std::string_view(text).substr(7);
  const auto colon = rest.find(':');
  long fd = -1;
  // For telnet everything after the prefix must be the number, so "TELNET:5:9600" is refused. For
  // serial the number ends at the next colon, which must be there even when no options follow.
  if (!parseInt(rest.substr(0, telnet ? std::string_view::npos : colon), fd) || fd < 0 ||
      fd > std::numeric_limits<int>::max() || (serial && colon == std::string_view::npos))
    throw IoError(68, line, "no usable descriptor in " + text);
  HandedOverLine h{telnet, static_cast<int>(fd), {}};
  if (serial) {
    // The prefix is borrowed so that the port text parser can read the options:
    // "SERIAL:5:38400,N,8,1" is parsed as "COM1:38400,N,8,1". The port in framing is thus always 1
    // and says nothing about the line. "SERIAL:5:" leaves speed and framing at 0.
    const auto pt = parsePortText("COM1:" + std::string(rest.substr(colon + 1)));
    if (!pt) throw IoError(err::badFileName, line, "bad port text: " + text);
    h.framing = *pt;
  }
  return h;
}

namespace {

std::unique_ptr<CallerLine> openHandedOverLine(const std::string& text, int line) {
  const auto handed = parseHandedOverLine(text, line);
  // A null result means the text is of another kind and lets openCallerLine try it as a port text;
  // a handed-over line that is unusable throws instead.
  if (!handed) return nullptr;
  const bool telnet = handed->telnet, serial = !telnet;
  const long fd = handed->fd;
  const PortText& framing = handed->framing;
  const std::string name = "descriptor " + std::to_string(fd);
  struct stat st{};
  if (fcntl(static_cast<int>(fd), F_GETFD) < 0 || sys::fstat(static_cast<int>(fd), &st) != 0)
    throw IoError(68, line, name + " is not open");
  if (telnet && !S_ISSOCK(st.st_mode)) throw IoError(68, line, name + " is not a socket");
  if (serial && !isTerminal(static_cast<int>(fd))) throw IoError(68, line, name + " is not a serial line");
  if (telnet) return makeTelnetLine(static_cast<int>(fd));
  return makeSerialLine(static_cast<int>(fd), framing, name, true, line);
}

}  // namespace

std::unique_ptr<CallerLine> openCallerLine(const std::string& portOpenText, int line) {
  return openCallerLine(portOpenText, readPortsFile(line), line);
}

std::unique_ptr<CallerLine> openCallerLine(const std::string& portOpenText, const std::vector<std::string>& portsLines,
                                           int line) {
  // Read before anything is opened, so a setting that throws leaves no line half set up.
  const Charset charset = charsetSetting(portsLines, line);
  std::unique_ptr<CallerLine> opened;
  if (portOpenText == kStandardStreamsLine) {
    opened = openDevice(PortDevice{PortDevice::Kind::stdio, {}, -1}, PortText{}, line);
  } else if (!(opened = openHandedOverLine(portOpenText, line))) {
    // Reached only when the text is neither the standard streams nor a handed-over descriptor.
    // PORTS.DEF's port lines are consulted on this path alone.
    const auto pt = parsePortText(portOpenText);
    if (!pt) throw IoError(err::badFileName, line, "bad port text: " + portOpenText);
    opened = openDevice(deviceForPort(pt->port, portsLines, line), *pt, line);
  }
  if (charset == Charset::cp437) return opened;  // the PC's bytes as they are, as ever
  // The wrapper takes ownership of the opened line, and the caller uses it through the same
  // CallerLine interface.
  return std::make_unique<CharsetLine>(std::move(opened), charset);
}

}  // namespace platform
