// The PC clock: the time of day and the date as texts, and a count of
// seconds that keeps running across midnight.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace platform {

/// Milliseconds of the system's steady clock (CLOCK_MONOTONIC unless another is named), for the
/// bounds of waits: it neither jumps with the date nor follows the local time.
std::int64_t steadyMillis(clockid_t clock = CLOCK_MONOTONIC);

/// The clock. Abstract so that tests can move time.
class Clock {
 public:
  virtual ~Clock() = default;
  /// Local time in milliseconds: day number (since 1970-01-01) x 86400000 + milliseconds of the day.
  virtual std::int64_t localMillis() = 0;
  /// The same count without the time zone (UTC), for time limits: it needs no zone read, and it
  /// does not jump an hour when summer time starts or ends.
  virtual std::int64_t runningMillis() = 0;

  /// Local time in whole seconds, day number x 86400 + seconds of the day.
  std::int64_t localSeconds() { return floorDiv(localMillis(), 1000); }
  /// runningMillis() in whole seconds.
  std::int64_t runningSeconds() { return floorDiv(runningMillis(), 1000); }
  /// The time of day as hh:mm:ss.
  std::string timeText();
  /// The date as mm-dd-yyyy.
  std::string dateText();
  /// Milliseconds from now until runningSeconds() first reaches the given value (0 if it has).
  std::int64_t millisUntil(std::int64_t runningSecond);

  static std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
  }
};

/// The machine's clock in local time.
class SystemClock : public Clock {
 public:
  std::int64_t localMillis() override;
  std::int64_t runningMillis() override;

 private:
  std::int64_t offset_ = 0;       // seconds east of UTC
  std::int64_t offsetFrom_ = 0;   // the UTC seconds over which offset_ holds: [from, until)
  std::int64_t offsetUntil_ = 0;
};

/// A clock that stands still until a test moves it.
class ManualClock : public Clock {
 public:
  /// Starts at 12-23-2026 at the given time of day.
  explicit ManualClock(int hour = 12, int minute = 0, int second = 0);
  std::int64_t localMillis() override { return millis_ + zoneMillis_; }
  std::int64_t runningMillis() override { return millis_; }
  void set(int hour, int minute, int second);
  void advanceSeconds(double seconds) { millis_ += static_cast<std::int64_t>(seconds * 1000); }
  void advanceMillis(std::int64_t ms) { millis_ += ms; }
  /// The local time moves by this much while the running count does not (summer time).
  void moveZone(int seconds) { zoneMillis_ += static_cast<std::int64_t>(seconds) * 1000; }

 private:
  std::int64_t millis_ = 0;
  std::int64_t zoneMillis_ = 0;
};

}  // namespace platform
