// The PC character set (code page 437) as Unicode, for drawing on the sysop's terminal.
#include "platform/Cp437.h"

#include <array>

namespace platform {
namespace {

// Translates between CP437 bytes and Unicode in both directions and encodes Unicode as UTF-8. This
// table, indexed by the byte, is the one source: cp437ToUnicode reads it, unicodeToCp437 searches
// its upper half, and kUtf8 is computed from that half at compile time. The same encoder, utf8Of,
// fills kUtf8 and serves appendUtf8 at run time. No state changes between calls, so they need no
// order; an edit in the upper half alters output and typed keys together.
constexpr std::array<char32_t, 256> kTable = {
    U' ',    0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8,  0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA,  0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191,  0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// One Unicode character as UTF-8: its bytes and how many (one to four).
struct Utf8Of {
  char bytes[4] = {};
  std::uint8_t size = 0;
};

// The lead byte tells the length, and each later byte carries six bits, highest first: U+00E9
// gives C3 A9, U+2588 gives E2 96 88.
constexpr Utf8Of utf8Of(char32_t u) {
  Utf8Of e;
  if (u < 0x80) {
    e.bytes[0] = static_cast<char>(u);
    e.size = 1;
  } else if (u < 0x800) {
    e.bytes[0] = static_cast<char>(0xC0 | (u >> 6));
    e.bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
    e.size = 2;
  } else if (u < 0x10000) {
    e.bytes[0] = static_cast<char>(0xE0 | (u >> 12));
    e.bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    e.bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
    e.size = 3;
  } else {
    e.bytes[0] = static_cast<char>(0xF0 | (u >> 18));
    e.bytes[1] = static_cast<char>(0x80 | ((u >> 12) & 0x3F));
    e.bytes[2] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    e.bytes[3] = static_cast<char>(0x80 | (u & 0x3F));
    e.size = 4;
  }
  return e;
}

// The UTF-8 of each byte from 0x80 up, made by the compiler: the translation is one look-up a
// byte, from read-only data every door shares.
constexpr std::array<Utf8Of, 128> kUtf8 = [] {
  std::array<Utf8Of, 128> t{};
  // The counter is wider than a byte so that it can pass 0xFF and end the loop. Byte 0xDB lands in
  // slot 0x5B.
  for (std::size_t b = 0x80; b <= 0xFF; ++b) t[b - 0x80] = utf8Of(kTable[b]);
  return t;
}();

}  // namespace

// Needs a byte from 0x80 up: the mask only folds it into the 128 slots, so 0x41 would give the
// text of 0xC1. The view points into kUtf8 and stays valid for the whole run.
std::string_view cp437HighToUtf8(std::uint8_t byte) {
  const auto& e = kUtf8[static_cast<std::size_t>(byte & 0x7F)];
  return {e.bytes, e.size};
}

char32_t cp437ToUnicode(std::uint8_t byte) { return kTable[byte]; }

// ASCII comes back unchanged, control codes included. The search starts at 0x80, so a glyph the
// table holds only for a control byte, such as U+263A, gives -1 and cannot turn into a control
// key.
int unicodeToCp437(char32_t ch) {
  if (ch < 0x80) return static_cast<int>(ch);
  for (int b = 0x80; b < 256; ++b)
    if (kTable[b] == ch) return b;
  return -1;
}

void appendUtf8(std::string& out, char32_t u) {
  const Utf8Of e = utf8Of(u);
  out.append(e.bytes, e.size);
}

}  // namespace platform
