// PosixZoneRule: a zone written as a rule in TZ, as the C library reads it
// where no zone file is named ("CET-1CEST,M3.5.0,M10.5.0/3",
// "<+0330>-3:30", "IST-1GMT0,M10.5.0,M3.5.0/1"). Embedded systems without a
// zone database set the device's zone this way; ICU reads no rules, so the
// zone it would take is the machine's, not the one TZ names.
//
// Offsets here are seconds east of UTC (the text's signs are the other way
// round). Only what ICU's yearly rules can hold is read: a transition by
// month, week and weekday or by a day of the year without leap days, at a
// time of day from 0:00 to 24:00, the two in different months. A rule
// outside that (a day counted with leap days, a time past a day's bounds,
// both changes in one month) is refused rather than taken approximately.
//
// A zone file that is not in the zone database (a copy made into
// /etc/localtime) has no name ICU knows; its closing rule says what it does
// now.
//
//   auto rule = plat::locale::PosixZoneRule::parse("CET-1CEST,M3.5.0,M10.5.0/3");
//   std::unique_ptr<icu::TimeZone> zone = rule->createTimeZone("CET-1CEST...");
#pragma once

#include <unicode/timezone.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace plat::locale {

class PosixZoneRule {
 public:
  struct Transition {
    // Month 1-12 with week 1-5 (5: the last) and weekday 0-6 (0: Sunday), or,
    // with month 0, a day of the year 1-365 that never counts 29 February.
    int month = 0;
    int week = 0;
    int weekday = 0;
    int dayOfYear = 0;
    // Local wall time of the change: standard time for the start of summer
    // time, summer time for its end.
    int secondsIntoDay = 2 * 3600;
  };

  std::string standardName;
  int standardOffset = 0;
  // Empty for a zone without summer time.
  std::string daylightName;
  int daylightOffset = 0;
  Transition start;
  Transition end;

  static std::optional<PosixZoneRule> parse(std::string_view tz);
  // The rule a zone file (TZif, version 2 or later) ends with, for the times
  // after its last listed change, and its text; nothing for a file of
  // another kind, cut short, or without a rule ICU can hold.
  static std::optional<std::pair<PosixZoneRule, std::string>> fromZoneFile(std::string_view bytes);

  bool hasDaylightTime() const { return !daylightName.empty() && daylightOffset != standardOffset; }
  // The ICU zone of the rule under `id`; nothing where ICU refuses the rule.
  std::unique_ptr<icu::TimeZone> createTimeZone(const std::string& id) const;
};

}  // namespace plat::locale
