// The local zone's offset from UTC: TZif zone files and POSIX TZ rules, read as the C library
// reads them for localtime().
#include "platform/TimeZone.h"

#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "platform/Calendar.h"
#include "platform/SystemCalls.h"

namespace platform {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::size_t kLargestZoneFile = 256 * 1024;  // real ones are under 5 kB

// ---- Calendar ----

bool leapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t yearOf(std::int64_t seconds) {
  int y = 0, m = 0, d = 0;
  civilFromDays(seconds / 86400 - (seconds % 86400 < 0), y, m, d);
  return y;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : kDays[m - 1];
}

// ---- POSIX TZ rules ----

// One end of summer time: a day of the year in one of the three forms, and the local time of day.
struct ChangeDay {
  char form = 'M';  // 'J': Jn, day 1-365 never counting 29 February; 'D': n, day 0-365; 'M': Mm.w.d
  int day = 0, month = 0, week = 0;
  std::int64_t time = 7200;
};

struct Rule {
  std::int64_t standard = 0, summer = 0;  // offsets east of UTC
  bool hasSummer = false;
  ChangeDay start, end;
};

class RuleText {
 public:
  explicit RuleText(std::string_view s) : s_(s) {}
  bool done() const { return at_ == s_.size(); }
  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  bool atNameStart() const { return at_ < s_.size() && (s_[at_] == '<' || isLetter(s_[at_])); }

  // A zone abbreviation: three or more letters, or <...> holding letters, digits, '+' and '-'.
  bool name() {
    std::size_t n = 0;
    if (take('<')) {
      while (at_ < s_.size() && s_[at_] != '>') {
        const char c = s_[at_];
        if (!isLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-') return false;
        ++at_, ++n;
      }
      return take('>') && n >= 3;
    }
    while (at_ < s_.size() && isLetter(s_[at_])) ++at_, ++n;
    return n >= 3;
  }

  // [+|-]hh[:mm[:ss]], hours up to maxHours; the value in seconds, signed as written.
  bool clock(std::int64_t& seconds, int maxHours) {
    const bool negative = take('-');
    if (!negative) take('+');
    std::int64_t h = 0, m = 0, sec = 0;
    if (!number(h, 3) || h > maxHours) return false;
    if (take(':')) {
      if (!number(m, 2) || m > 59) return false;
      if (take(':') && (!number(sec, 2) || sec > 59)) return false;
    }
    seconds = (h * 3600 + m * 60 + sec) * (negative ? -1 : 1);
    return true;
  }

  bool number(std::int64_t& value, int maxDigits) {
    int digits = 0;
    value = 0;
    while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9' && digits < maxDigits) {
      value = value * 10 + (s_[at_++] - '0');
      ++digits;
    }
    return digits > 0;
  }

  bool changeDay(ChangeDay& c) {
    std::int64_t a = 0, b = 0, d = 0;
    if (take('J')) {
      if (!number(a, 3) || a < 1 || a > 365) return false;
      c.form = 'J', c.day = static_cast<int>(a);
    } else if (take('M')) {
      if (!number(a, 2) || a < 1 || a > 12 || !take('.') || !number(b, 1) || b < 1 || b > 5 || !take('.') ||
          !number(d, 1) || d > 6)
        return false;
      c.form = 'M', c.month = static_cast<int>(a), c.week = static_cast<int>(b), c.day = static_cast<int>(d);
    } else {
      if (!number(a, 3) || a > 365) return false;
      c.form = 'D', c.day = static_cast<int>(a);
    }
    c.time = 7200;
    return !take('/') || clock(c.time, 167);
  }

 private:
  static bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  std::string_view s_;
  std::size_t at_ = 0;
};

std::optional<Rule> parseRule(std::string_view text) {
  RuleText t(text);
  Rule r;
  std::int64_t west = 0;
  if (!t.name() || !t.clock(west, 24)) return std::nullopt;
  r.standard = -west;
  if (t.done()) return r;
  if (!t.atNameStart() || !t.name()) return std::nullopt;
  r.hasSummer = true;
  r.summer = r.standard + 3600;
  if (!t.done() && !t.take(',')) {
    if (!t.clock(west, 24)) return std::nullopt;
    r.summer = -west;
    if (!t.done() && !t.take(',')) return std::nullopt;
  }
  if (t.done()) {
    // No dates given: the United States' rules, as the C library takes them.
    r.start = {'M', 0, 3, 2, 7200};
    r.end = {'M', 0, 11, 1, 7200};
    return r;
  }
  if (!t.changeDay(r.start) || !t.take(',') || !t.changeDay(r.end) || !t.done()) return std::nullopt;
  return r;
}

// The UTC second at which a change happens in year y; `before` is the offset in force until then.
std::int64_t changeAt(const ChangeDay& c, std::int64_t y, std::int64_t before) {
  std::int64_t day = daysFromCivil(static_cast<int>(y), 1, 1);
  if (c.form == 'J') {
    day += c.day - 1 + (leapYear(y) && c.day >= 60);
  } else if (c.form == 'D') {
    day += c.day;
  } else {
    const std::int64_t first = daysFromCivil(static_cast<int>(y), c.month, 1);
    const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    int date = 1 + (c.day - firstWeekday + 7) % 7 + (c.week - 1) * 7;
    while (date > static_cast<int>(daysInMonth(y, static_cast<unsigned>(c.month)))) date -= 7;
    day = first + date - 1;
  }
  return day * 86400 + c.time - before;
}

ZoneOffset ruleOffset(const Rule& r, std::int64_t utc) {
  if (!r.hasSummer) return {r.standard, kMin, kMax};
  // The changes of the year around `utc`, in order; at one instant, summer's end comes first.
  struct Change {
    std::int64_t at;
    bool summer;
  };
  std::array<Change, 6> changes{};
  const std::int64_t year = yearOf(utc + r.standard);
  for (int k = 0; k < 3; ++k) {
    changes[2 * k] = {changeAt(r.start, year - 1 + k, r.standard), true};
    changes[2 * k + 1] = {changeAt(r.end, year - 1 + k, r.summer), false};
  }
  std::stable_sort(changes.begin(), changes.end(), [](const Change& a, const Change& b) {
    return a.at < b.at || (a.at == b.at && !a.summer && b.summer);
  });
  int last = -1;
  for (int k = 0; k < 6; ++k)
    if (changes[k].at <= utc) last = k;
  ZoneOffset z;
  if (last < 0) {
    z.offset = changes[0].summer ? r.standard : r.summer;
    z.from = utc;
  } else {
    z.offset = changes[last].summer ? r.summer : r.standard;
    z.from = changes[last].at;
  }
  z.until = kMax;
  for (int k = last + 1; k < 6; ++k)
    if (changes[k].at > utc) {
      z.until = changes[k].at;
      break;
    }
  if (z.until == kMax) z.until = utc + 1;  // beyond the years looked at: look again next second
  return z;
}

// ---- TZif zone files ----

std::uint32_t be32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

std::int64_t be64(std::string_view b, std::size_t at) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(be32(b, at)) << 32 | be32(b, at + 4));
}

struct Block {
  std::size_t isUt = 0, isStd = 0, leaps = 0, times = 0, types = 0, chars = 0;
  std::size_t timeSize = 4;
  std::size_t size() const {
    return times * timeSize + times + types * 6 + chars + leaps * (timeSize + 4) + isStd + isUt;
  }
};

std::optional<Block> header(std::string_view b, std::size_t at, std::size_t timeSize) {
  if (b.size() < at + 44 || b.substr(at, 4) != "TZif") return std::nullopt;
  Block k;
  k.timeSize = timeSize;
  k.isUt = be32(b, at + 20), k.isStd = be32(b, at + 24), k.leaps = be32(b, at + 28);
  k.times = be32(b, at + 32), k.types = be32(b, at + 36), k.chars = be32(b, at + 40);
  if (k.types == 0 || k.times > b.size() || k.types > 256 || k.chars > b.size() || k.leaps > b.size() ||
      k.isStd > b.size() || k.isUt > b.size() || b.size() - at - 44 < k.size())
    return std::nullopt;
  return k;
}

}  // namespace

std::optional<ZoneOffset> zoneRuleOffset(std::string_view rule, std::int64_t utc) {
  const auto r = parseRule(rule);
  if (!r) return std::nullopt;
  return ruleOffset(*r, utc);
}

std::optional<ZoneOffset> zoneFileOffset(std::string_view b, std::int64_t utc) {
  auto k = header(b, 0, 4);
  if (!k) return std::nullopt;
  std::size_t data = 44;
  std::string_view footer;
  if (b[4] >= '2') {
    // The 64-bit block after the 32-bit one, then the rule for times after its last change.
    const std::size_t second = 44 + k->size();
    k = header(b, second, 8);
    if (!k) return std::nullopt;
    data = second + 44;
    const std::size_t end = data + k->size();
    if (end < b.size() && b[end] == '\n') {
      const std::size_t close = b.find('\n', end + 1);
      if (close != std::string_view::npos) footer = b.substr(end + 1, close - end - 1);
    }
  }
  const std::size_t times = data, indexes = times + k->times * k->timeSize, types = indexes + k->times;
  auto transition = [&](std::size_t i) {
    return k->timeSize == 8 ? be64(b, times + 8 * i) : static_cast<std::int32_t>(be32(b, times + 4 * i));
  };
  auto typeOffset = [&](std::size_t t) { return static_cast<std::int32_t>(be32(b, types + 6 * t)); };
  auto typeIsSummer = [&](std::size_t t) { return b[types + 6 * t + 4] != 0; };
  for (std::size_t i = 0; i < k->times; ++i)
    if (static_cast<unsigned char>(b[indexes + i]) >= k->types) return std::nullopt;

  ZoneOffset z;
  if (k->times == 0 || utc < transition(0)) {
    // Before the first change: the first type that is not summer time (the first if all are).
    std::size_t t = 0;
    while (t < k->types && typeIsSummer(t)) ++t;
    z.offset = typeOffset(t == k->types ? 0 : t);
    if (k->times > 0) z.until = transition(0);
    return z;
  }
  const std::size_t n = k->times;
  if (utc >= transition(n - 1)) {
    if (!footer.empty())
      if (auto r = zoneRuleOffset(footer, utc)) {
        r->from = std::max(r->from, transition(n - 1));
        return r;
      }
    return ZoneOffset{typeOffset(static_cast<unsigned char>(b[indexes + n - 1])), transition(n - 1), kMax};
  }
  std::size_t lo = 0, hi = n - 1;  // transition(lo) <= utc < transition(hi)
  while (hi - lo > 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    (transition(mid) <= utc ? lo : hi) = mid;
  }
  return ZoneOffset{typeOffset(static_cast<unsigned char>(b[indexes + lo])), transition(lo), transition(hi)};
}

ZoneOffset localZoneOffset(std::int64_t utc) {
  const char* tz = std::getenv("TZ");
  std::string path;
  std::string_view name;
  // A program running with more rights than its caller (set-user or set-group) takes no zone
  // folder from the environment and no name that climbs out of the system's.
  const bool secure = getauxval(AT_SECURE) != 0;
  if (tz == nullptr) {
    path = "/etc/localtime";
  } else {
    name = tz;
    if (name.empty()) return {};  // TZ set but empty: UTC
    if (name.front() == ':') name.remove_prefix(1);
    if (!name.empty() && name.front() == '/') {
      path = name;
    } else if (!(secure && name.find("../") != std::string_view::npos)) {
      const char* folder = secure ? nullptr : std::getenv("TZDIR");
      path = std::string(folder != nullptr && *folder != '\0' ? folder : "/usr/share/zoneinfo") + "/";
      path += name;
    }
  }
  if (!path.empty()) {
    // A zone file is small and regular; anything else (a device, a pipe, a folder) is no zone.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
      struct stat st {};
      std::optional<ZoneOffset> z;
      if (sys::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
          static_cast<std::size_t>(st.st_size) <= kLargestZoneFile) {
        const auto size = static_cast<std::size_t>(st.st_size);
        char small[2048];  // a zone file of one rule (UTC, say); larger ones go on the heap
        std::string large;
        char* buf = small;
        if (size > sizeof small) large.resize(size), buf = large.data();
        std::size_t got = 0;
        while (got < size) {
          const ssize_t r = sys::read(fd, buf + got, size - got);
          if (r <= 0) break;
          got += static_cast<std::size_t>(r);
        }
        z = zoneFileOffset(std::string_view(buf, got), utc);
      }
      sys::close(fd);
      if (z) return *z;
    }
  }
  // A TZ that names no readable zone file may be a rule; anything else is UTC.
  if (tz != nullptr)
    if (auto r = zoneRuleOffset(name, utc)) return *r;
  return {};
}

}  // namespace platform
