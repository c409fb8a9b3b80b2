#include "platform/locale/PosixZoneRule.h"

#include "platform/testing/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <tuple>

namespace plat::locale {
namespace {

TEST(PosixZoneRule, ReadsTheTextsParts) {
  auto rule = PosixZoneRule::parse("<+0330>-3:30<+0430>,J79/24,M9.5.6/0:30:15");
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->standardName, "+0330");
  EXPECT_EQ(rule->standardOffset, 3 * 3600 + 1800);
  EXPECT_EQ(rule->daylightName, "+0430");
  EXPECT_EQ(rule->daylightOffset, 4 * 3600 + 1800);
  EXPECT_EQ(rule->start.month, 0);
  EXPECT_EQ(rule->start.dayOfYear, 79);
  EXPECT_EQ(rule->start.secondsIntoDay, 24 * 3600);
  EXPECT_EQ(rule->end.month, 9);
  EXPECT_EQ(rule->end.week, 5);
  EXPECT_EQ(rule->end.weekday, 6);
  EXPECT_EQ(rule->end.secondsIntoDay, 1815);

  // Summer time without a rule of its own: the United States' rule, as the C
  // library's own default has it (at 2:00 local time, where a "posixrules"
  // file in the zone database moves the C library's changes by the zones'
  // difference).
  auto unruled = PosixZoneRule::parse("CET-1CEST");
  ASSERT_TRUE(unruled);
  EXPECT_EQ(unruled->daylightOffset, 2 * 3600);
  EXPECT_EQ(std::make_tuple(unruled->start.month, unruled->start.week, unruled->start.weekday), std::make_tuple(3, 2, 0));
  EXPECT_EQ(std::make_tuple(unruled->end.month, unruled->end.week, unruled->end.weekday), std::make_tuple(11, 1, 0));
  EXPECT_EQ(unruled->start.secondsIntoDay, 2 * 3600);

  auto plain = PosixZoneRule::parse("JST-9");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->standardOffset, 9 * 3600);
  EXPECT_FALSE(plain->hasDaylightTime());
}

// The C library is the reference: for every half hour of three years, the
// zone ICU makes of the rule gives the offset the C library gives for the
// same TZ.
TEST(PosixZoneRule, EveryInstantHasTheCLibrarysOffset) {
  for (const char* tz : {
           "CET-1CEST,M3.5.0,M10.5.0/3",
           "EST5EDT,M3.2.0,M11.1.0",
           "EST5EDT4,M3.2.0/2:00:00,M11.1.0/2:00:00",
           "AEST-10AEDT,M10.1.0,M4.1.0/3",    // the southern summer spans the new year
           "NZST-12NZDT,M9.5.0,M4.1.0/3",
           "IST-1GMT0,M10.5.0,M3.5.0/1",      // winter time behind standard time
           "LHST-10:30LHDT-11,M10.1.0,M4.1.0",  // half an hour of summer time
           "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3",
           "<+0330>-3:30<+0430>,J79/24,J263/24",
           "XYZ3ABC,J60/2,J300",
           "<+0330>-3:30",
           "JST-9",
           "UTC0",
       }) {
    SCOPED_TRACE(tz);
    auto rule = PosixZoneRule::parse(tz);
    ASSERT_TRUE(rule);
    std::unique_ptr<icu::TimeZone> zone = rule->createTimeZone(tz);
    ASSERT_TRUE(zone);
    plat::testing::ScopedTimeZone libc(tz);
    int mismatches = 0;
    // 2025-01-01 to 2028-01-01 UTC.
    for (time_t t = 1735689600; t < 1830297600 && mismatches < 3; t += 1800) {
      struct tm local;
      ASSERT_NE(::localtime_r(&t, &local), nullptr);
      int32_t raw = 0;
      int32_t dst = 0;
      UErrorCode status = U_ZERO_ERROR;
      zone->getOffset(static_cast<UDate>(t) * 1000.0, false, raw, dst, status);
      ASSERT_TRUE(U_SUCCESS(status));
      if ((raw + dst) / 1000 != local.tm_gmtoff) {
        ADD_FAILURE() << "at " << t << ": " << (raw + dst) / 1000 << " s, the C library " << local.tm_gmtoff << " s";
        ++mismatches;
      }
    }
  }
}

TEST(PosixZoneRule, RefusesWhatItCannotHoldExactly) {
  for (const char* tz : {
           "", "EST", "AB5", "<AB>3", "<ABC3", "CET-25", "CET-1:60", "CET-1CEST,M3.5.0",
           "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0",
           "CET-1CEST,M3.0.0,M10.5.0", "CET-1CEST,J0,J300", "CET-1CEST,J60,J366",
           "CET-1CEST,60,300",                       // days counted with 29 February
           "IST-2IDT,M3.4.4/26,M10.5.0",             // a time past the day's end
           "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",        // a time before the day's start
           "ABC3DEF,M2.5.0/1,J36/24",                // both changes in February
           "CET-1CEST,M3.5.0,M10.5.0 ", "CET-1CEST,M3.5.0,M10.5.0,", "Europe/Paris", "/etc/localtime",
       }) {
    EXPECT_FALSE(PosixZoneRule::parse(tz)) << '"' << tz << '"';
  }
}

// A zone file of `version` with one change and one local time type in each
// data block, closed by `footer`.
std::string zoneFile(char version, std::string_view footer, uint32_t changes = 1) {
  auto header = [&](std::string& out) {
    out += "TZif";
    out += version;
    out.append(15, '\0');
    for (uint32_t n : {0u, 0u, 0u, changes, 1u, 4u})
      for (int shift : {24, 16, 8, 0}) out += static_cast<char>((n >> shift) & 0xff);
  };
  std::string out;
  header(out);
  out.append(changes * 5 + 6 + 4, 'x');
  if (version >= '2') {
    header(out);
    out.append(changes * 9 + 6 + 4, 'x');
    out += footer;
  }
  return out;
}

TEST(PosixZoneRule, ReadsTheRuleAZoneFileEndsWith) {
  auto rule = PosixZoneRule::fromZoneFile(zoneFile('2', "\nCET-1CEST,M3.5.0,M10.5.0/3\n"));
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->second, "CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(rule->first.daylightOffset, 7200);

  std::string full = zoneFile('3', "\n<+0330>-3:30\n");
  for (size_t cut = 0; cut < full.size(); ++cut)
    EXPECT_FALSE(PosixZoneRule::fromZoneFile(std::string_view(full).substr(0, cut))) << cut;
  std::string wrongMagic = zoneFile('2', "\nJST-9\n");
  wrongMagic[44 + 15] = 'Z';
  for (const std::string& bytes : {
           zoneFile('\0', ""),                       // version 1: no rule
           zoneFile('2', "\n\n"),                   // no rule for later times
           zoneFile('2', "JST-9\n"),
           zoneFile('2', "\nJST-9"),
           zoneFile('2', "\nIST-2IDT,M3.4.4/26,M10.5.0\n"),
           zoneFile('2', "\nJST-9\n", 0xffffffffu).substr(0, 200),
           wrongMagic,
       }) {
    EXPECT_FALSE(PosixZoneRule::fromZoneFile(bytes));
  }
}

}  // namespace
}  // namespace plat::locale
