// The local time zone's offset from UTC, read from the zone file or rule the C library's own
// localtime() would use: TZ when set (a zone name or file, with or without a leading ':', or a
// POSIX rule such as "EST5EDT,M3.2.0,M11.1.0"), else /etc/localtime; UTC when none can be read.
//
// The door reads it itself, once for as long as the offset holds, so that a call's start does not
// run the C library's time-zone and stdio machinery for one number.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace platform {

/// The offset from UTC at one instant, and the UTC seconds [from, until) over which it holds.
struct ZoneOffset {
  std::int64_t offset = 0;  // seconds east of UTC
  std::int64_t from = std::numeric_limits<std::int64_t>::min();
  std::int64_t until = std::numeric_limits<std::int64_t>::max();
};

/// The local zone's offset at `utc` (seconds since 1970, UTC).
ZoneOffset localZoneOffset(std::int64_t utc);

/// The offset at `utc` from a zone file's bytes (TZif); nothing when they are not one.
std::optional<ZoneOffset> zoneFileOffset(std::string_view bytes, std::int64_t utc);

/// The offset at `utc` from a POSIX TZ rule; nothing when the text is not one.
std::optional<ZoneOffset> zoneRuleOffset(std::string_view rule, std::int64_t utc);

}  // namespace platform
