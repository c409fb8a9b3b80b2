// plat::notice: user notices (alerts shown to the person at the device).
//
// Simulation: a Linux daemon has no screen to show an alert on, so each notice
// is appended as one line to <root>/run/notices.log (plat::paths::runDirectory)
// and is never answered. A line is
//   <alert level>\t<header>\t<message>\n
// where backslash, tab and newline inside header and message are written as
// \\, \t and \n, so a notice is always one line. The folder is created when
// missing; each line is one append, so lines of concurrent callers never mix.
// A notice that cannot be written whole is dropped silently (a notice is best
// effort and must not recurse into the logger).
//
// display() returns at once; it never waits for the user. Thread-safe.
//
//   plat::notice::display(plat::notice::kStopLevel, "Location ERROR", "disk full");
#pragma once

#include <functional>
#include <string_view>

namespace plat::notice {

// The platform's stop level: the most severe alert.
constexpr int kStopLevel = 0;

// A notice with the default button only: no time-out, icon, sound or
// localisation.
void display(int alertLevel, std::string_view header, std::string_view message);

// Test hook only: every later notice also calls `observer` (level, header,
// message) on the calling thread; an empty function removes it.
void setObserverForTesting(
    std::function<void(int alertLevel, std::string_view header, std::string_view message)> observer);

}  // namespace plat::notice
