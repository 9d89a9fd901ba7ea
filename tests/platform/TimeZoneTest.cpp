// The zone's offset as the door reads it, against the C library's localtime() for the same TZ.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "platform/TimeZone.h"

namespace {

// Sets TZ (or unsets it, for nullopt) for the C library and the door alike; put back at the end.
class ZoneEnvironment {
 public:
  ZoneEnvironment() {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  ~ZoneEnvironment() { set(saved_); }
  // The library is told too, unless the zone is one that would hold it (a pipe it would wait on).
  void set(const std::optional<std::string>& tz, bool tellLibrary = true) {
    if (tz)
      setenv("TZ", tz->c_str(), 1);
    else
      unsetenv("TZ");
    if (tellLibrary) tzset();
  }

 private:
  std::optional<std::string> saved_;
};

long libraryOffset(std::int64_t utc) {
  const time_t t = static_cast<time_t>(utc);
  tm local{};
  localtime_r(&t, &local);
  return local.tm_gmtoff;
}

constexpr std::int64_t k2024 = 1704067200;  // 2024-01-01 00:00 UTC
// What a refused file or rule is compared as: an offset no zone has.
constexpr platform::ZoneOffset kRefused{-99999};

// Instants every few hours from 1970 to 2040, and every quarter hour across 2024 to 2027, where
// the zone's rules (not its listed changes) decide in a slim file.
std::vector<std::int64_t> instants() {
  std::vector<std::int64_t> at;
  for (std::int64_t t = 0; t < 2208988800; t += 7 * 3600 + 13) at.push_back(t);
  for (std::int64_t t = k2024; t < k2024 + 4 * 366 * 86400; t += 900) at.push_back(t);
  return at;
}

// Each instant's offset matches the library's, and so do both ends of the span it says it holds.
void expectSameAsLibrary(const std::string& what, const std::function<platform::ZoneOffset(std::int64_t)>& offsetAt) {
  int faults = 0;
  for (const std::int64_t t : instants()) {
    const platform::ZoneOffset z = offsetAt(t);
    const long want = libraryOffset(t);
    bool ok = z.offset == want && z.from <= t && t < z.until;
    if (ok && z.from > 0) ok = libraryOffset(z.from) == want;
    if (ok && z.until < 4102444800) ok = libraryOffset(z.until - 1) == want;
    if (!ok && ++faults <= 3)
      ADD_FAILURE() << what << " at " << t << ": offset " << z.offset << " over [" << z.from << ", " << z.until
                    << "), the library says " << want;
  }
  EXPECT_EQ(faults, 0) << what;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

TEST(TimeZone, PosixRules_GiveTheLibrarysOffsetAndSpan) {
  ZoneEnvironment env;
  const std::vector<std::string> rules = {
      "UTC0",
      "EST5EDT,M3.2.0,M11.1.0",
      "CET-1CEST,M3.5.0,M10.5.0/3",
      "IST-1GMT0,M10.5.0,M3.5.0/1",       // Dublin: summer is the standard, winter the saving
      "AEST-10AEDT,M10.1.0,M4.1.0/3",     // the southern hemisphere
      "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0",
      "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1",  // changes at negative local times
      "NZST-12NZDT,M9.5.0,M4.1.0/3",
      "<+0330>-3:30",
      "CST6CDT,J60/2,J300/2",
      "MST7MDT,59/2:30:15,299/1",
      "<-01>1<+00>,M3.5.0/0,M10.5.0/1",
      "XXX3:45:30YYY2,M4.5.6/167,M9.1.1/-20",
  };
  for (const auto& rule : rules) {
    env.set(rule);
    expectSameAsLibrary(rule, [&](std::int64_t t) {
      return platform::zoneRuleOffset(rule, t).value_or(kRefused);
    });
  }
}

TEST(TimeZone, RuleWithoutDates_TakesTheUnitedStatesRules) {
  for (const std::int64_t t : instants()) {
    const auto bare = platform::zoneRuleOffset("ABC5DEF", t), dated = platform::zoneRuleOffset("ABC5DEF,M3.2.0,M11.1.0", t);
    ASSERT_TRUE(bare && dated);
    ASSERT_EQ(bare->offset, dated->offset) << t;
    ASSERT_EQ(bare->until, dated->until) << t;
  }
}

TEST(TimeZone, SummerTimeAllYear_HoldsAcrossNewYear) {
  // The library's own reading drops to standard time for the first hours of each UTC year here;
  // the rule says summer time throughout.
  for (int year = 0; year < 4; ++year) {
    const std::int64_t newYear = k2024 + (365 * year + (year > 0)) * 86400;
    for (const std::int64_t t : {newYear - 1, newYear, newYear + 5 * 3600 - 1, newYear + 180 * 86400}) {
      const auto z = platform::zoneRuleOffset("EST5EDT,0/0,J365/25", t);
      ASSERT_TRUE(z);
      EXPECT_EQ(z->offset, -4 * 3600) << t;
      EXPECT_TRUE(z->from <= t && t < z->until) << t;
    }
  }
}

TEST(TimeZone, NotARule_IsRefused) {
  for (const char* text : {"", "E5", "EST", "EST5EDT,M3.2.0", "EST5EDT,M13.1.0,M11.1.0", "EST5EDT,M3.6.0,M11.1.0",
                           "EST25", "<AB>5", "EST5EDT,J0,J100", "EST5EDT,M3.2.0,M11.1.0x", "Europe/Dublin"})
    EXPECT_FALSE(platform::zoneRuleOffset(text, k2024)) << text;
}

TEST(TimeZone, ZoneFiles_GiveTheLibrarysOffsetAndSpan) {
  ZoneEnvironment env;
  const std::vector<std::string> zones = {"America/New_York", "Europe/Dublin",  "Australia/Lord_Howe",
                                          "Asia/Kolkata",     "America/Sao_Paulo", "Pacific/Chatham",
                                          "Africa/Casablanca", "Antarctica/Troll", "America/Nuuk",
                                          "Asia/Tehran",      "Etc/UTC",        "right/Europe/London"};
  int read = 0;
  for (const auto& zone : zones) {
    const std::string path = "/usr/share/zoneinfo/" + zone;
    const std::string bytes = slurp(path);
    if (bytes.empty()) continue;
    ++read;
    env.set(":" + path);
    if (zone.rfind("right/", 0) == 0) {
      // The door's clock leaves leap seconds out, as it always has: only the offset is compared.
      EXPECT_EQ(platform::zoneFileOffset(bytes, k2024).value_or(kRefused).offset, libraryOffset(k2024)) << zone;
      continue;
    }
    expectSameAsLibrary(zone, [&](std::int64_t t) { return platform::zoneFileOffset(bytes, t).value_or(kRefused); });
    // Read through TZ as the door reads it, by name and by path.
    for (const std::string& tz : {zone, ":" + zone, path}) {
      env.set(tz);
      EXPECT_EQ(platform::localZoneOffset(k2024 + 200 * 86400).offset, libraryOffset(k2024 + 200 * 86400)) << tz;
    }
  }
  if (read == 0) GTEST_SKIP() << "no zone files in /usr/share/zoneinfo (tzdata is not installed)";
}

TEST(TimeZone, BrokenZoneFiles_AreRefused_AndTheDoorFallsBackAsTheLibraryDoes) {
  ZoneEnvironment env;
  TempDir dir;
  const std::string bytes = slurp("/usr/share/zoneinfo/America/New_York");
  if (!bytes.empty()) {
    // Cut anywhere inside its tables, a file is no zone; nothing is read past its end.
    for (std::size_t cut = 0; cut + 60 < bytes.size(); cut += 37)
      EXPECT_FALSE(platform::zoneFileOffset(bytes.substr(0, cut), k2024)) << cut;
  }
  EXPECT_FALSE(platform::zoneFileOffset("TZif2" + std::string(100, '\xff'), k2024));

  const std::int64_t summer = k2024 + 200 * 86400;
  // A TZ naming no file is read as a rule; one that is neither is UTC. So is an empty TZ.
  env.set(std::string("EST5EDT4,M3.2.0,M11.1.0"));
  EXPECT_EQ(platform::localZoneOffset(summer).offset, -4 * 3600);
  for (const char* tz : {"", ":", "No/Such_Zone", ":/nonexistent/zone"}) {
    env.set(std::string(tz));
    EXPECT_EQ(platform::localZoneOffset(summer).offset, 0) << tz;
    EXPECT_EQ(libraryOffset(summer), 0) << tz;
  }
  // A pipe or a folder named as the zone is not read, and does not hold the door.
  const std::string fifo = dir.path() + "/zone";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& tz : {":" + fifo, dir.path()}) {
    env.set(tz, false);
    EXPECT_EQ(platform::localZoneOffset(summer).offset, 0) << tz;
  }
  // Unset, TZ means /etc/localtime, as for the library.
  env.set(std::nullopt);
  EXPECT_EQ(platform::localZoneOffset(summer).offset, libraryOffset(summer));
}
