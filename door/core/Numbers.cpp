// Reading numbers from texts and showing them, and the small text helpers.
#include <cmath>
#include <cstdio>

#include "door/core/CallerRecord.h"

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
  // Keep the digits the door can hold; a longer number is still read, as a large value.
  const double v = std::strtod(number.c_str(), nullptr);
  return std::isfinite(v) ? v : 0;
}

std::string numberText(double value) {
  char buf[64];
  if (value == wholePart(value) && std::fabs(value) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", std::fabs(value));
  } else {
    std::snprintf(buf, sizeof buf, "%.7g", std::fabs(value));
  }
  std::string digits = buf;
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
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace door
