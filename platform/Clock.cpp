// Time of day and date texts from the local clock.
#include "platform/Clock.h"

#include <cstdio>
#include <ctime>

#include "platform/Calendar.h"
#include "platform/TimeZone.h"

namespace platform {

std::int64_t steadyMillis(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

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

std::int64_t Clock::millisUntil(std::int64_t runningSecond) {
  const std::int64_t ms = runningSecond * 1000 - runningMillis();
  return ms > 0 ? ms : 0;
}

std::int64_t SystemClock::runningMillis() { return steadyMillis(CLOCK_REALTIME); }

std::int64_t SystemClock::localMillis() {
  const std::int64_t ms = runningMillis();
  const std::int64_t utcSecond = floorDiv(ms, 1000);
  // The zone is read once for as long as its offset holds (to the next summer-time change), not
  // at every key and every deadline.
  if (utcSecond < offsetFrom_ || utcSecond >= offsetUntil_) {
    const ZoneOffset z = localZoneOffset(utcSecond);
    offset_ = z.offset;
    offsetFrom_ = z.from;
    offsetUntil_ = z.until;
  }
  return ms + offset_ * 1000;
}

ManualClock::ManualClock(int hour, int minute, int second) { set(hour, minute, second); }

void ManualClock::set(int hour, int minute, int second) {
  millis_ = (daysFromCivil(2026, 12, 23) * 86400 + hour * 3600 + minute * 60 + second) * 1000;
}

}  // namespace platform
