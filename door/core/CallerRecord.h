// Who is calling and how: the caller record, the BBS kinds, the door's name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace door {

/// The BBS packages whose drop files the door reads, chosen by the command-line switch.
enum class BbsType { none = 0, ryBbs, wildcat, phoenix, gap, quickBbs, door32 };

/// One record for the whole run, filled at start-up.
struct CallerRecord {
  std::string userName;             ///< the caller's name
  std::string bbsName;              ///< the system the caller goes back to
  int isLocal = 0;                  ///< 1: the caller is at the local keyboard
  std::string speedDisplay;         ///< connect speed shown on the status line, or "Local"
  float timeLimitEnd = 0;           ///< door seconds at which the caller's time is used up
  std::uint16_t modemControlPort = 0;  ///< modem control register address (bit 0 DTR)
  std::uint16_t modemStatusPort = 0;   ///< modem status register address (bit 7 carrier)
  BbsType bbsType = BbsType::none;  ///< which reader filled the record
  std::array<std::string, 36> dropLines{};  ///< drop-file lines 1 to 35 (index 0 unused)
  std::string configPath;           ///< the first command-line word
};

/// The door's title and version, as every message names it.
inline constexpr std::string_view doorTitle = "Zambrel";
inline constexpr std::string_view doorVersion = ZMB_VERSION;

/// The drop-file line that holds the caller's minutes, for each BBS kind.
int minutesLineFor(BbsType type);

/// The number at the start of a text: leading blanks skipped, optional sign, digits, optional
/// decimal point and fraction; 0 when the text does not begin with a number.
double numericValue(std::string_view text);
/// The largest whole number not above a value, as the door's INT gives it (worked out here, so
/// that the door needs no maths library for it).
constexpr double wholePart(double value) {
  if (!(value > -4e15 && value < 4e15)) return value;  // too large for a fraction, or not a number
  const double truncated = static_cast<double>(static_cast<long long>(value));
  return truncated > value ? truncated - 1 : truncated;
}
/// How the door shows a number: a blank in the sign place (or a minus), then the digits.
std::string numberText(double value);
/// The text with trailing blanks removed.
std::string trimRight(std::string_view text);
/// The text with leading and trailing blanks removed.
std::string trimBlanks(std::string_view text);
/// The text without control bytes (below 32, and 127): a name shown to callers must not clear
/// their screens or leave an escape sequence open. The PC's own characters (128 up) stay.
std::string withoutControlBytes(std::string_view text);
/// The text in upper case (ASCII letters only, as DOS upper-cases a command tail).
std::string upperCase(std::string_view text);

}  // namespace door
