// PORTS.DEF, which names what stands behind COM1 to COM4, and the port text.
#include <cctype>
#include <charconv>
#include <fstream>

#include "platform/Files.h"
#include "platform/Lines.h"

namespace platform {
namespace {

std::string trim(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
  const auto first = s.find_first_not_of(" \t");
  return first == std::string::npos ? std::string() : s.substr(first);
}

bool parseInt(std::string_view s, long& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::optional<PortText> parsePortText(const std::string& text) {
  if (text.size() < 5) return std::nullopt;
  const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
  if (upper(text[0]) != 'C' || upper(text[1]) != 'O' || upper(text[2]) != 'M') return std::nullopt;
  if (text[3] < '1' || text[3] > '4' || text[4] != ':') return std::nullopt;
  PortText pt;
  pt.port = text[3] - '0';
  std::string_view rest = std::string_view(text).substr(5);
  const auto comma = rest.find(',');
  const std::string_view speed = rest.substr(0, comma);
  if (!speed.empty() && !parseInt(speed, pt.speed)) return std::nullopt;
  if (comma == std::string_view::npos) return pt;
  rest.remove_prefix(comma + 1);
  std::vector<std::string_view> opts;
  while (true) {
    const auto c = rest.find(',');
    opts.push_back(rest.substr(0, c));
    if (c == std::string_view::npos) break;
    rest.remove_prefix(c + 1);
  }
  if (opts.size() > 0 && !opts[0].empty()) {
    pt.parity = upper(opts[0][0]);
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

PortDevice deviceForPort(int port, const std::vector<std::string>& portsLines) {
  const std::string key = "COM" + std::to_string(port);
  for (const std::string& raw : portsLines) {
    const std::string line = trim(raw);
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string name = trim(line.substr(0, eq));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != key) continue;
    const std::string value = trim(line.substr(eq + 1));
    PortDevice d;
    long fd = -1;
    if (value == "stdio") {
      d.kind = PortDevice::Kind::stdio;
    } else if (value.rfind("fd:", 0) == 0 && parseInt(std::string_view(value).substr(3), fd) && fd >= 0) {
      d.kind = PortDevice::Kind::fd;
      d.fd = static_cast<int>(fd);
    } else if (value.rfind("telnet:", 0) == 0 && parseInt(std::string_view(value).substr(7), fd) && fd >= 0) {
      d.kind = PortDevice::Kind::telnet;
      d.fd = static_cast<int>(fd);
    } else {
      d.kind = PortDevice::Kind::device;
      d.path = value;
    }
    return d;
  }
  return PortDevice{PortDevice::Kind::device, "/dev/ttyS" + std::to_string(port - 1), -1};
}

bool portsUseStdio(const std::vector<std::string>& portsLines) {
  for (int p = 1; p <= 4; ++p)
    if (deviceForPort(p, portsLines).kind == PortDevice::Kind::stdio) return true;
  return false;
}

std::vector<std::string> readPortsFile() {
  std::ifstream probe("PORTS.DEF");
  if (!probe) return {};
  probe.close();
  try {
    return readLines("PORTS.DEF");
  } catch (const IoError&) {
    return {};
  }
}

std::unique_ptr<CallerLine> openCallerLine(const std::string& portOpenText, int line) {
  const auto pt = parsePortText(portOpenText);
  if (!pt) throw IoError(err::badFileName, line, "bad port text: " + portOpenText);
  return openDevice(deviceForPort(pt->port, readPortsFile()), *pt, line);
}

}  // namespace platform
