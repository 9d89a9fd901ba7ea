// The five drop-file readers: the configuration lines, the BBS's drop file,
// the port-address files, and the caller's port opened from what they say.
#include <cmath>

#include "door/core/Door.h"
#include "platform/Files.h"
#include "platform/Lines.h"
#include "platform/Signals.h"

namespace door {
namespace {

constexpr const char* kOptionsN81 = ",N,8,1,CS,DS,CD";
constexpr const char* kOptionsE71 = ",E,7,1,CS,DS,CD";

// The port number that a text names among the four (the digit 1 to 4 between before and
// after), 0 for none.
int portNamed(const std::string& text, std::string_view before, std::string_view after) {
  if (text.size() != before.size() + 1 + after.size() || text.compare(0, before.size(), before) != 0 ||
      text.compare(before.size() + 1, std::string::npos, after) != 0)
    return 0;
  const char digit = text[before.size()];
  return digit >= '1' && digit <= '4' ? digit - '0' : 0;
}

std::string speedFrom(double v, std::initializer_list<int> known, const char* otherwise) {
  for (int k : known)
    if (v == k) return std::to_string(k);
  return otherwise;
}

bool lockedSpeedIsNo(const std::string& line5) { return upperCase(line5) == "NO"; }

// The descriptor a text numbers: digits only, small enough for an int; -1 for any other text.
int descriptorNumber(const std::string& text) {
  if (text.empty() || text.size() > 9) return -1;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

std::vector<std::string> Door::readConfigLines(int count, int line) {
  auto lines = platform::readLines(trimBlanks(caller.configPath), static_cast<std::size_t>(count), line);
  if (static_cast<int>(lines.size()) < count)
    throw platform::IoError(platform::err::inputPastEnd, line, "configuration file too short");
  lines.resize(static_cast<std::size_t>(count));
  caller.bbsName = lines[0];
  dropFilePath = dropFileArgument.empty() ? lines[3] : dropFileArgument;
  return lines;
}

void Door::readDropLines(const std::string& path) {
  // Each line read straight into its place: a file shorter than 35 lines leaves the rest empty.
  platform::LineReader reader(path);
  bool more = true;
  for (std::size_t n = 1; n <= 35; ++n) {
    if (more) more = reader.nextLine(caller.dropLines[n]);
    if (!more) caller.dropLines[n].clear();
  }
}

void Door::readPortAddressFile(const std::string& fileName) {
  const auto lines = platform::readLines(fileName, 2);
  if (lines.size() < 2)
    throw platform::IoError(platform::err::inputPastEnd, __LINE__, fileName + " holds fewer than two lines");
  const double control = numericValue(lines[0]), status = numericValue(lines[1]);
  if (control < 0 || control > 65535 || status < 0 || status > 65535)
    throw platform::IoError(6, __LINE__, fileName + ": address out of range");  // overflow
  caller.modemControlPort = static_cast<std::uint16_t>(control);
  caller.modemStatusPort = static_cast<std::uint16_t>(status);
}

void Door::finishReader(DropDecode d) {
  if (d.local) {
    if (consoleMayOpen() && openConsole(nullptr, ConsoleMoment::localCall)) {
      caller.isLocal = 1;
      caller.speedDisplay = "Local";
      return;
    }
    // No sysop at this terminal: a board that says "local" runs the door with the caller on
    // standard input and output (its own terminal, or pipes and sockets).
    d.onStandardStreams = true;
  }
  if (d.onStandardStreams) {
    if (d.ansi) setAnsiMode(*d.ansi);
    caller.speedDisplay = connectSpeedText;
    portOpenText = platform::kStandardStreamsLine;
    openCallerPort(portOpenText);
    return;
  }
  if (d.port == 3) readPortAddressFile("COM3.DEF");
  if (d.port == 4) readPortAddressFile("COM4.DEF");
  if (d.port == 1) {
    caller.modemControlPort = 1020;
    caller.modemStatusPort = 1022;
  }
  if (d.port == 2) {
    caller.modemControlPort = 764;
    caller.modemStatusPort = 766;
  }
  if (d.ansi) setAnsiMode(*d.ansi);
  caller.speedDisplay = connectSpeedText;
  portOpenText = d.openTextHead + portSpeedText + portOptions;
  openCallerPort(portOpenText);
}

void Door::readRyBbs() {
  readConfigLines(4);
  readDropLines(dropFilePath);
  const auto& dl = caller.dropLines;
  caller.userName = withoutControlBytes(dl[1]);
  DropDecode d;
  commPortText = dl[6];
  d.port = portNamed(commPortText, "", "");
  connectSpeedText = speedFrom(numericValue(dl[7]), {300, 1200, 2400}, "9600");
  portSpeedText = connectSpeedText;
  if (dl[14] == "ANSI") d.ansi = true;
  if (dl[14] == "NONE" || dl[14] == "IBM") d.ansi = false;
  portOptions = dl[9] == "7" ? kOptionsE71 : dl[9] == "8" ? kOptionsN81 : "";
  d.openTextHead = "COM" + dl[6] + ":";
  finishReader(d);
}

void Door::readWildcat() {
  const auto cfg = readConfigLines(5);
  readDropLines(dropFilePath);
  const auto& dl = caller.dropLines;
  caller.userName = withoutControlBytes(dl[1]);
  DropDecode d;
  d.local = dl[28] == "LOCAL";
  commPortText = dl[29];
  d.port = portNamed(commPortText, "COM", "");
  const double code = numericValue(dl[2]);
  connectSpeedText = code == 0 ? "2400" : code == 1 ? "300" : code == 2 ? "1200" : code == 3 ? "9600" : "";
  portSpeedText = lockedSpeedIsNo(cfg[4]) ? connectSpeedText : cfg[4];
  if (dl[6] == "COLOR") d.ansi = true;
  if (dl[6] == "MONO") d.ansi = false;
  const char f = dl[27].empty() ? 0 : dl[27][0];
  portOptions = f == '7' ? kOptionsE71 : f == '8' ? kOptionsN81 : "";
  d.openTextHead = dl[29] + ":";
  finishReader(d);
}

void Door::readPhoenix() {
  const auto cfg = readConfigLines(5);
  readDropLines(dropFilePath);
  const auto& dl = caller.dropLines;
  caller.userName = withoutControlBytes(trimRight(dl[1]));
  DropDecode d;
  d.local = dl[5] == "TRUE";
  commPortText = dl[3];
  d.port = portNamed(commPortText, "", "");
  connectSpeedText = speedFrom(numericValue(dl[2]), {300, 1200, 2400, 9600}, "19200");
  portSpeedText = lockedSpeedIsNo(cfg[4]) ? connectSpeedText : cfg[4];
  const std::string colour = trimBlanks(dl[8]);
  if (colour == "TRUE") d.ansi = true;
  if (colour == "FALSE") d.ansi = false;
  const char f = dl[9].empty() ? 0 : dl[9][0];
  portOptions = f == 'E' ? kOptionsE71 : f == 'N' ? kOptionsN81 : "";
  d.openTextHead = "COM" + dl[3] + ":";
  finishReader(d);
}

void Door::readGap() {
  readConfigLines(4);
  readDropLines(dropFilePath);
  const auto& dl = caller.dropLines;
  caller.userName = withoutControlBytes(trimRight(dl[10]));
  DropDecode d;
  commPortText = dl[1];
  // Boards of today write COM1 without the colon: it names the same port.
  if (commPortText.size() == 4 && commPortText.rfind("COM", 0) == 0 && commPortText[3] >= '0' && commPortText[3] <= '4')
    commPortText += ":";
  d.local = commPortText == "COM0:";
  d.port = portNamed(commPortText, "COM", ":");
  connectSpeedText = speedFrom(numericValue(dl[2]), {300, 1200, 2400, 9600, 19200}, "38400");
  portSpeedText = connectSpeedText;
  if (dl[20] == "GR") d.ansi = true;
  if (dl[20] == "NG") d.ansi = false;
  portOptions = dl[20] == "7E" ? kOptionsE71 : kOptionsN81;
  d.openTextHead = commPortText;
  finishReader(d);
}

void Door::readQuickBbs() {
  readConfigLines(5);
  readDropLines(dropFilePath);
  const auto& dl = caller.dropLines;
  // A name ends with its last word: a board that writes the handle as the first name leaves the last empty.
  caller.userName = withoutControlBytes(trimRight(trimRight(dl[7]) + " " + trimRight(dl[8])));
  DropDecode d;
  d.local = dl[4] == "COM0";
  commPortText = dl[4];
  d.port = portNamed(commPortText, "COM", "");
  const std::string& line5 = dl[5];
  connectSpeedText =
      speedFrom(numericValue(trimRight(line5.substr(0, 5))), {300, 1200, 2400, 9600, 19200}, "38400");
  portSpeedText = connectSpeedText;
  const std::size_t length = trimBlanks(line5).size();
  const std::size_t at = length == 15 ? 10 : length == 16 ? 11 : std::string::npos;
  if (at == std::string::npos) portOptions.clear();
  else portOptions = at < line5.size() && line5[at] == 'E' ? kOptionsE71 : kOptionsN81;
  if (dl[10] == "1") d.ansi = true;
  if (dl[10] == "0") d.ansi = false;
  d.openTextHead = dl[4] + ":";
  finishReader(d);
}

void Door::readDoor32() {
  const auto cfg = readConfigLines(5);
  readDropLines(dropFilePath);
  const auto& dl = caller.dropLines;
  // The real name, or the handle when a board leaves the real name empty.
  const std::string realName = trimBlanks(dl[6]);
  caller.userName = withoutControlBytes(realName.empty() ? trimBlanks(dl[7]) : realName);
  DropDecode d;
  const std::string commType = trimBlanks(dl[1]);
  d.local = commType == "0";
  d.ansi = numericValue(dl[10]) >= 1;  // ANSI, Avatar, RIP and Max Graphics all take ANSI colour
  connectSpeedText = trimBlanks(dl[3]);
  // The board hands the caller's line over as a descriptor: a telnet socket, or a serial device
  // it has already set up (its speed and framing are kept, unless ZMB.CFG locks a speed).
  const std::string handle = trimBlanks(dl[2]);
  const int handleFd = descriptorNumber(handle);
  portSpeedText.clear();
  portOptions.clear();
  if (commType != "0" && commType != "1" && commType != "2")
    throw platform::IoError(68, __LINE__, "DOOR32.SYS: comm type " + commType + " names no line");  // device unavailable
  if (handle == "-1") {
    // No descriptor: the caller is on standard input and output, as for a local drop file (the
    // console drawn as for a local game only where the sysop turned it on at their own terminal).
    d.local = true;
  } else if (commType == "2") {
    d.openTextHead = "TELNET:" + handle;
  } else if (commType == "1") {
    d.openTextHead = "SERIAL:" + handle + ":";
    if (!lockedSpeedIsNo(cfg[4])) portSpeedText = trimBlanks(cfg[4]);
  } else if (p_.socketCarriesCaller && handleFd >= 0 && p_.socketCarriesCaller(handleFd)) {
    // Comm type 0 with the caller's connected socket on line 2, as a board that forks its doors
    // without a terminal writes it.
    d.local = false;
    d.openTextHead = "TELNET:" + handle;
  }
  finishReader(d);
}

void Door::openCallerPort(const std::string& text) {
  line_ = p_.openLine(text, __builtin_LINE());
  // Asked only when the caller's line is found full, not at every send.
  line_->setSendLimit([this] { return sendLimitMs(); });
  // An ANSI caller's terminal may be asked whether it draws UTF-8 (a second for its first answer,
  // a second and a half in all).
  line_->startCall(!colourEscapes[0].empty(), 1000);
  openConsole(line_.get(), ConsoleMoment::callerLine);
}

std::uint8_t Door::lineStatus() { return platform::hangupSignalled() ? 0 : line_->modemStatus(); }

// A register is routed only by an address that names it: address 0 names none, and one address
// named for both registers is read as the status register and never written.
std::uint8_t Door::readRegister(std::uint16_t address) {
  if (!line_ || address == 0) return 0xFF;  // nothing answers at that address
  if (address == caller.modemStatusPort) return lineStatus();
  if (address == caller.modemControlPort) return line_->modemControl();
  return 0xFF;
}

void Door::writeRegister(std::uint16_t address, std::uint8_t value) {
  if (line_ && address != 0 && address == caller.modemControlPort && address != caller.modemStatusPort)
    line_->setModemControl(value);
}

}  // namespace door
