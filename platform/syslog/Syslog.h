// plat::syslog: the system log.
//
// Each call hands one message to syslog(3) under the program's identifier:
// "geofixd" with facility daemon unless the program named itself with
// setIdentity() before its first message. Messages are written as given; a
// message that ends in a newline keeps it (syslog drops it). Thread-safe; the
// log is opened once, on first use. Nothing is reported when the system log
// is unreachable.
//
// Tests observe what is written with setObserverForTesting; the message still
// goes to the system log.
//
//   plat::syslog::write(plat::syslog::kNotice, "logging to /tmp/x.log\n");
//   plat::syslog::setIdentity("podcasts", plat::syslog::Facility::kUser);  // first, in main()
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace plat::syslog {

// The priorities in use (the values of syslog(3)).
constexpr int kError = 3;    // LOG_ERR
constexpr int kWarning = 4;  // LOG_WARNING
constexpr int kNotice = 5;   // LOG_NOTICE

enum class Facility { kDaemon, kUser };

void write(int priority, std::string_view text);

// Names the program in the system log: every later message carries `ident`
// and goes to `facility`. Meant for main(), before anything is logged; a log
// already open is reopened under the new name.
void setIdentity(std::string ident, Facility facility);

// The identifier messages carry now ("geofixd" until setIdentity).
std::string identity();

// Test hook only: every later write also calls `observer` (priority, text) on
// the writing thread; an empty function removes it.
void setObserverForTesting(std::function<void(int priority, std::string_view text)> observer);

}  // namespace plat::syslog
