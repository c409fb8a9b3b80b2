// plat::locale: the user's locale and time zone.
//
// The current locale is ICU's default, which ICU takes from the environment
// (LC_ALL, LC_MESSAGES, LANG; "en_US_POSIX" when none is set), so a test sets
// LANG before the first use. The time zone is ICU's default, read from TZ
// (the system's zone when unset; a zone file's path as its name in the zone
// database, a copy of one as the database's zone of the same bytes or by
// its closing rule; a rule as the C library reads it). Dates are the
// platform's reference time:
// seconds since 2001-01-01 00:00:00 UTC, a double.
//
// Thread-safe: everything here reads process-wide settings made once.
//
//   std::string id = plat::locale::currentLocaleIdentifier();   // "en_US"
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::locale {

// Seconds between 1970-01-01 and 2001-01-01 (UTC).
inline constexpr double kReferenceToUnix = 978307200.0;

// ICU's milliseconds since 1970 for a reference date, and back.
inline double toICUDate(double referenceSeconds) { return (referenceSeconds + kReferenceToUnix) * 1000.0; }
inline double fromICUDate(double icuDate) { return icuDate / 1000.0 - kReferenceToUnix; }

// "en_US", "de_DE" ... (ICU's base name of the default locale).
std::string currentLocaleIdentifier();
// The user's preferred languages, first the most preferred ("en-US"): the
// entries of LANGUAGE (colon-separated) when set, else the current locale's.
std::vector<std::string> preferredLanguages();
// Whether the locale's script is written right to left ("ar", "he_IL", "fa-IR").
bool isRightToLeft(std::string_view localeIdentifier);
// The default time zone's identifier ("Europe/Berlin", "GMT" ...).
std::string currentTimeZoneIdentifier();

// The zone a TZ of a zone file's path names, as services and containers set
// it (":/etc/localtime", "/usr/share/zoneinfo/Europe/Paris"): the file's name
// in the zone database (TZDIR, else /usr/share/zoneinfo), links followed.
// Nothing for a zone name, a rule ("EST5EDT,M3.2.0,M11.1.0") or a file
// outside the database.
std::optional<std::string> zoneFileIdentifier(std::string_view tz);
// Makes ICU's default zone the device's (TZ): at the first call, and at every
// call with `again` (TZ changed). ICU reads a zone file's path as the name of
// a zone it does not know and keeps only the standard offset, without summer
// time, where the C library reads the file; a rule it takes for the
// machine's zone.
void adoptHostTimeZone(bool again = false);

}  // namespace plat::locale
