// The PC character set shown on a Unicode terminal, and typed keys taken back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

/// The Unicode character that shows a CP437 byte (control bytes as their PC glyphs).
char32_t cp437ToUnicode(std::uint8_t byte);
/// The UTF-8 that shows a CP437 byte from 0x80 up.
std::string_view cp437HighToUtf8(std::uint8_t byte);
/// Appends a Unicode character as UTF-8.
void appendUtf8(std::string& out, char32_t ch);
/// The CP437 byte for a Unicode character typed at the keyboard, or -1 when it has none.
int unicodeToCp437(char32_t ch);

}  // namespace platform
