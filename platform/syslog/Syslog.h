// plat::syslog: the system log.
//
// Each call hands one message to syslog(3) under the ident "geofixd" (facility
// daemon). Messages are written as given; a message that ends in a newline
// keeps it (syslog drops it). Thread-safe; the log is opened once, on first
// use. Nothing is reported when the system log is unreachable.
//
// Tests observe what is written with setObserverForTesting; the message still
// goes to the system log.
//
//   plat::syslog::write(plat::syslog::kNotice, "logging to /tmp/x.log\n");
#pragma once

#include <functional>
#include <string_view>

namespace plat::syslog {

// The two priorities in use (the values of syslog(3)).
constexpr int kError = 3;   // LOG_ERR
constexpr int kNotice = 5;  // LOG_NOTICE

void write(int priority, std::string_view text);

// Test hook only: every later write also calls `observer` (priority, text) on
// the writing thread; an empty function removes it.
void setObserverForTesting(std::function<void(int priority, std::string_view text)> observer);

}  // namespace plat::syslog
