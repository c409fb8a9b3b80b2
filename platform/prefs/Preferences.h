// plat::prefs: the platform's preferences store.
//
// One binary property list per (user, domain), at
//   plat::paths::homeDirectory(user) + "/Library/Preferences/" + domain + ".plist"
// whose root dictionary maps keys to values.
//
// Each process keeps a cache per (user, domain), loaded from the file on first
// use. Reads answer from the cache; writes change the cache at once and are
// remembered as pending local changes (a set or a removal per key).
// synchronize() exchanges the cache with the file: under an exclusive flock on
// a sidecar lock file (the file path + ".lock", mode 0600) it re-reads the file, overlays
// this process's pending changes, writes the result atomically (temporary file
// + rename, mode 0644) when that differs from what was read, and makes the
// result the new cache. Writers in several processes therefore never lose each
// other's keys; a reader outside the lock sees the old file or the new one.
//
// A missing or empty file, or one whose root is not a dictionary, reads as an
// empty domain. synchronize() returns false only for I/O failures, and then
// keeps the pending changes for the next attempt; a file that exists but
// cannot be read or decoded (bytes cut short or half written, beyond the
// property-list bounds) is one: it is never written over, the cache keeps what
// it had, and the system log names the file. Values beyond those
// bounds are refused by setValue(); a domain whose values only together pass
// them is not written (synchronize() fails and keeps the changes pending).
// Domains must be plain file names (no '/', not "." or ".."), and the
// user must be known to plat::paths; otherwise reads answer nothing and writes
// and synchronize() fail.
//
// Values go in and come out as copies (containers are copied deeply), so a
// caller cannot change the store behind its back. Thread-safe: one mutex
// guards every cache. The values are this host's; there is no host scope.
//
//   plat::prefs::setValue("com.zarvo.geofixd", "LogFileLevel", plat::Value::int32(3), "mobile");
//   plat::prefs::synchronize("com.zarvo.geofixd", "mobile");
//   plat::ValueRef v = plat::prefs::copyValue("com.zarvo.geofixd", "LogFileLevel", "mobile");
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value/Value.h"

namespace plat::prefs {

// The value under the key, or nullptr when absent.
ValueRef copyValue(std::string_view domain, std::string_view key, std::string_view user);

// Stores a copy of the value under the key; nullptr removes the key. Visible
// to this process at once, written to the file by synchronize(). False when
// the domain or user is not usable, or the file's encoder cannot write the
// key or value (no property-list form, a date beyond 32-bit seconds, a NUL).
bool setValue(std::string_view domain, std::string_view key, ValueRef value, std::string_view user);
// Whether setValue would take the value under the key (the file's encoder
// writes it and its decoder reads it back), whatever the domain.
bool isStorable(std::string_view key, const ValueRef& value);

// The keys the domain holds, in key order.
std::vector<std::string> copyKeyList(std::string_view domain, std::string_view user);

// Pushes pending changes out and takes in changes made by other processes.
bool synchronize(std::string_view domain, std::string_view user);

// The domain's file path; empty when the domain or user is not usable.
std::string filePath(std::string_view domain, std::string_view user);

// Forgets every cache and pending change, as if the process had just started.
// For tests that play a second process. Registered defaults and observers
// stay.
void resetCacheForTesting();

// The registration domain: defaults a process gives a domain for keys that
// hold no value. They live in this process only and are never written. Keys
// of `defaults` (a dictionary) replace those registered before.
void registerDefaults(std::string_view domain, const Value& defaults);
// The registered default of the key, or nullptr.
ValueRef copyRegisteredValue(std::string_view domain, std::string_view key);
// The domain as this process sees it: its values over its registered
// defaults, as a new dictionary.
ValueRef copyDomainWithDefaults(std::string_view domain, std::string_view user);

// Observers of a domain's changes. The callback runs after every change:
// a setValue or registerDefaults of this process, on the thread that made it
// (outside every lock of the store); or a change another process wrote to
// the domain's file, on the main thread (the main run loop watches the
// file) once it has been read in and differs from what this process saw.
// 0 when the domain or user is not usable.
using ObserverId = uint64_t;
ObserverId addObserver(std::string_view domain, std::string_view user, std::function<void()> callback);
// After it returns the callback is not called again (except a call already
// running on another thread).
void removeObserver(ObserverId observer);

}  // namespace plat::prefs
