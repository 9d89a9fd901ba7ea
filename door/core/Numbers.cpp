// Reading numbers from texts and showing them, and the small text helpers.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "door/core/CallerRecord.h"
#include "platform/AsciiCase.h"

namespace door {

int minutesLineFor(BbsType type) {
  switch (type) {
    case BbsType::wildcat: return 5;
    case BbsType::phoenix: return 7;
    case BbsType::gap: return 19;
    case BbsType::quickBbs: return 12;
    case BbsType::door32: return 9;
    default: return 13;
  }
}

double numericValue(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number.push_back(text[i++]);
  bool digits = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    number.push_back(text[i++]);
    digits = true;
  }
  if (i < text.size() && text[i] == '.') {
    number.push_back(text[i++]);
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      number.push_back(text[i++]);
      digits = true;
    }
  }
  if (!digits) return 0;
  // A whole number of up to 15 digits (every setting and count the door reads) is exact as a
  // double and is added up here; the C library reads the rest.
  const bool negative = number[0] == '-';
  const std::string_view unsigned_ = std::string_view(number).substr(number[0] == '-' || number[0] == '+' ? 1 : 0);
  if (unsigned_.size() <= 15 && unsigned_.find('.') == std::string_view::npos) {
    std::uint64_t whole = 0;
    for (char c : unsigned_) whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
    const double v = static_cast<double>(whole);
    return negative ? -v : v;
  }
  // Keep the digits the door can hold; a longer number is still read, as a large value.
  const double v = std::strtod(number.c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

std::string numberText(double value) {
  char buf[64];
  std::string digits;
  if (value == wholePart(value) && std::fabs(value) < 1e15) {
    // A whole number (what the door shows nearly always) is exact below 10^15: its digits are
    // written here, without the C library's floating-point formatting.
    auto whole = static_cast<std::uint64_t>(std::fabs(value));
    char* end = buf + sizeof buf;
    char* at = end;
    do {
      *--at = static_cast<char>('0' + whole % 10);
      whole /= 10;
    } while (whole != 0);
    digits.assign(at, end);
  } else {
    std::snprintf(buf, sizeof buf, "%.7g", std::fabs(value));
    digits = buf;
  }
  if (digits.rfind("0.", 0) == 0) digits.erase(0, 1);  // shown as .5, not 0.5
  return (value < 0 ? "-" : " ") + digits;
}

std::string trimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return std::string(text);
}

std::string trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return trimRight(text);
}

std::string withoutControlBytes(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) out.push_back(c);
  }
  return out;
}

std::string upperCase(std::string_view text) {
  std::string s(text);
  for (char& c : s) c = platform::asciiUpper(c);
  return s;
}

}  // namespace door
