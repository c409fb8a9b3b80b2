// RWTimeStamp: the time stamp of every log line and of rolled log names.
//
// The current local time as "yyyy-MM-dd HH:mm:ss.SSS" in the default time
// zone. The year is the calendar year: the week-based year would date the
// last days of December into the next year.
#pragma once

#include <chrono>
#include <string>

std::string RWTimeStamp();
// The same for a given moment.
std::string RWTimeStamp(std::chrono::system_clock::time_point when);
