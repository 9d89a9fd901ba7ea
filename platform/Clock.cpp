// Time of day and date texts from the local clock.
#include "platform/Clock.h"

#include <cstdio>
#include <ctime>

#include "platform/TimeZone.h"

namespace platform {
namespace {

// Civil date from a day count since 1970-01-01 (proleptic Gregorian calendar).
void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

std::int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::string Clock::timeText() {
  const std::int64_t s = localSeconds();
  const std::int64_t sod = s - floorDiv(s, 86400) * 86400;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", static_cast<int>(sod / 3600),
                static_cast<int>(sod / 60 % 60), static_cast<int>(sod % 60));
  return buf;
}

std::string Clock::dateText() {
  int y, m, d;
  civilFromDays(floorDiv(localSeconds(), 86400), y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", m, d, y);
  return buf;
}

std::int64_t Clock::millisUntil(std::int64_t localSecond) {
  const std::int64_t ms = localSecond * 1000 - localMillis();
  return ms > 0 ? ms : 0;
}

std::int64_t SystemClock::localMillis() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  // The zone is read once for as long as its offset holds (to the next summer-time change), not
  // at every key and every deadline.
  if (ts.tv_sec < offsetFrom_ || ts.tv_sec >= offsetUntil_) {
    const ZoneOffset z = localZoneOffset(ts.tv_sec);
    offset_ = z.offset;
    offsetFrom_ = z.from;
    offsetUntil_ = z.until;
  }
  return (static_cast<std::int64_t>(ts.tv_sec) + offset_) * 1000 + ts.tv_nsec / 1000000;
}

ManualClock::ManualClock(int hour, int minute, int second) { set(hour, minute, second); }

void ManualClock::set(int hour, int minute, int second) {
  millis_ = (daysFromCivil(2026, 12, 23) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
}

}  // namespace platform
