// Opening the caller's line from the door's port text, and the kinds of line
// that can stand behind COM1 to COM4 (named in PORTS.DEF).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/CallerLine.h"

namespace platform {

/// The parts of a port text such as COM2:2400,N,8,1,CS,DS,CD.
struct PortText {
  int port = 0;          ///< 1 to 4
  long speed = 0;        ///< bits per second, 0 when not given
  char parity = 0;       ///< 'N', 'E', 'O', 'S', 'M', or 0 when not given
  int dataBits = 0;      ///< 5 to 8, 0 when not given
  int stopBits = 0;      ///< 1 or 2, 0 when not given
};

/// Reads a port text; nothing when it names no port from 1 to 4 or is malformed.
std::optional<PortText> parsePortText(const std::string& text);

/// What stands behind a port: a device path, "stdio", "fd:N" or "telnet:N".
struct PortDevice {
  enum class Kind { device, stdio, fd, telnet } kind = Kind::device;
  std::string path;
  int fd = -1;
};

/// The port text of a caller on standard input and output, whatever port a drop file names.
inline constexpr const char* kStandardStreamsLine = "STDIO";

/// The device for a port from the lines of PORTS.DEF; without a line, the caller is on standard
/// input and output, as every board on this system runs native doors (a serial modem is named).
/// A line that names the port but cannot be read throws IoError 64 at the caller's line.
PortDevice deviceForPort(int port, const std::vector<std::string>& portsLines, int line = __builtin_LINE());
/// Whether a port of PORTS.DEF (or its default) may stand on the controlling terminal: standard
/// input and output, or a descriptor or device that is that terminal.
bool portsMayUseControllingTerminal(const std::vector<std::string>& portsLines);
/// The value of a NAME=value line of PORTS.DEF (name in any case), in lower case; nothing without one.
std::optional<std::string> portsSetting(const std::vector<std::string>& portsLines, const char* name);
/// What PORTS.DEF says of the sysop's console: CONSOLE=on, CONSOLE=off, or nothing.
enum class ConsoleSetting { unset, on, off };
/// Reads the CONSOLE= line of PORTS.DEF; a value other than on or off throws IoError 64.
ConsoleSetting consoleSetting(const std::vector<std::string>& portsLines, int line = __builtin_LINE());

/// Whether a descriptor is an open socket with a peer connected to it.
bool isConnectedSocket(int fd);
/// Reads every setting of PORTS.DEF (the four ports, CONSOLE=, CHARSET=) as a call would, so that
/// a value that cannot be read ends every kind of call alike (IoError 64).
void checkPortsFile(const std::vector<std::string>& portsLines, int line = __builtin_LINE());

/// The lines of PORTS.DEF in the current folder (none when it is absent); throws IoError when it
/// is there but cannot be read.
std::vector<std::string> readPortsFile(int line = __builtin_LINE());

/// A line a board handed over by descriptor: TELNET:N, or SERIAL:N: with the port text's options.
struct HandedOverLine {
  bool telnet = false;
  int fd = -1;
  PortText framing;  ///< speed and framing of a serial line (0: kept as the board set them)
};
/// Reads TELNET:N or SERIAL:N:options; nothing for any other text, IoError 68 for an unusable
/// descriptor number, 64 for bad options.
std::optional<HandedOverLine> parseHandedOverLine(const std::string& text, int line = __builtin_LINE());

/// Opens the caller's line for a port text; throws IoError (64 for a bad port text, 68 when the
/// device is unavailable, 70 when access is denied) at the caller's line. Besides COM1 to COM4
/// (through PORTS.DEF), a text can name a descriptor the board handed over: TELNET:5 for a telnet
/// socket, SERIAL:5:38400,N,8,1 for a serial device, which must be open and of that kind (else 68).
std::unique_ptr<CallerLine> openCallerLine(const std::string& portOpenText,
                                           int line = __builtin_LINE());
/// The same, with PORTS.DEF's lines as the call already read them.
std::unique_ptr<CallerLine> openCallerLine(const std::string& portOpenText, const std::vector<std::string>& portsLines,
                                           int line);

/// Opens a line of the given kind (for tests and the readers alike).
std::unique_ptr<CallerLine> openDevice(const PortDevice& device, const PortText& text,
                                       int line = __builtin_LINE());

}  // namespace platform
