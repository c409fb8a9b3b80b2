// plat::entitlements: the entitlement registry, our stand-in for entitlements
// signed into executables.
//
// Linux signs nothing into a binary, so a process's entitlements come from
// one registry file, <root>/etc/entitlements.plist (plat::paths::map of
// kRegistryPath). The kernel-given peer uid is the boundary: a grant names a
// uid and, optionally, an executable path that narrows it (a path alone
// proves nothing). Nothing a client sends can claim an entitlement.
//
// File format (XML or binary property list):
//   { "Grants": [ { "UID": 501,                       integer, required
//                   "Executable": "/usr/bin/tool",    string, optional
//                   "Entitlements": { "com.zarvo.geofixd.preauthorized": true } } ] }
//
// Trust: the file is honoured only when it is a regular file owned by root or
// by the user this process runs as, and neither group- nor world-writable.
// Otherwise (and when it cannot be parsed) it is ignored as a whole and the
// lookup fails with a status saying why. A missing file grants nothing and
// is not an error. Malformed grants are skipped.
//
// The file is read on every lookup (lookups are rare: once per connection
// and question). Thread-safe: no state is kept.
//
//   plat::StatusOr<bool> pre = plat::entitlements::boolean(peer.uid, peer.executable,
//                                                          "com.zarvo.geofixd.preauthorized");
//   if (!pre.ok()) report(pre.status().message());
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::entitlements {

inline constexpr const char* kRegistryPath = "/etc/entitlements.plist";

// The value granted to (uid, executable) for the entitlement, or nullptr when
// none is. A grant with an executable matches only that exact path; the
// first matching grant that names the entitlement wins. Fails with the
// reason the registry was ignored.
StatusOr<ValueRef> copyValue(uid_t uid, std::string_view executable, std::string_view name);

// True only when the granted value is the boolean true.
StatusOr<bool> boolean(uid_t uid, std::string_view executable, std::string_view name);

// The lookup over already-read registry bytes (no trust checks); for tests
// and the fuzz target. Unparseable bytes fail.
StatusOr<ValueRef> copyValueFromBytes(const void* bytes, size_t length, uid_t uid, std::string_view executable,
                                      std::string_view name);

}  // namespace plat::entitlements
