// GXDaemonRoutineFrame: what every numbered routine of the daemon table
// shares: who the caller is, whether it holds an entitlement, which client a
// routine acts for, and how a name/value store becomes an out-of-line reply.
//
// Identity is the peer the port pinned at accept (uid, executable): an
// entitlement is looked up in plat::entitlements by that uid and executable,
// never by a process id at request time. Client-supplied strings reach log
// records only as "%s" arguments, cut by GXLogBounded.
//
// Free functions; they keep no state and run on the ports' threads.
//
//   if (!GXDaemonRoutineEntitled(call, "com.zarvo.geofixd.status", "_GXDaemonGetActivities")) return 5;
//   GXClientManager_Type::Name name;
//   if (!getEffectiveClientName(id, path, *call.token, "_GXDaemonGetLocation", name)) return 5;
#pragma once

#include <cstdint>
#include <string>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

class GXNameValuePair;

// True when the query could be made; value is true only for a granted
// boolean true. A failed query logs at WARNING and answers false.
bool check_entitlement(const char* entitlement, const GXPortAuditToken& token, bool& value);

// The caller's client name: the application whose bundle holds the pinned
// executable, else the executable path itself.
GXClientManager_Type::Name getClientNameFromAuditToken(const GXPortAuditToken& token);

// The client a routine acts for: the caller itself when both strings are
// empty, else (with "com.zarvo.geofixd.effective_bundle") the named bundle
// identifier, or bundle path. False when the caller may not name another.
bool getEffectiveClientName(const char* bundleIdentifier, const char* bundlePath, const GXPortAuditToken& token,
                            const char* routine, GXClientManager_Type::Name& out);

// The client a bundle identifier (when not empty) or else a bundle path
// names. False, with an ERROR record, when that is no client of its own: an
// identifier spelled as a client key is not taken as a bundle, and the empty
// name left is the one every process the daemon cannot identify shares.
bool GXDaemonRoutineNameFromBundle(const std::string& identifier, const std::string& path, const char* routine,
                                   GXClientManager_Type::Name& out);

// Serialises `store` as a binary property list into the call's out-of-line
// result: 0, or 5 (no store, or it cannot be written).
int32_t get_serialized_nvp(const GXNameValuePair* store, const GXDaemonPortCall& call);

// The common refusal: false (answer 5) when the check fails, or when the
// caller lacks the entitlement (then also the ERROR "Entitlement %s required
// to use %s\n").
bool GXDaemonRoutineEntitled(const GXDaemonPortCall& call, const char* entitlement, const char* routine);

// Whether a routine that may name a client acts for the caller itself (both
// strings empty), as getEffectiveClientName decides.
bool GXDaemonRoutineCallerAsksForItself(const GXDaemonPortCall& call);

// Routines that change the daemon itself or write files without a token
// serve only root and the daemon's own user; others are logged at ERROR
// (routine and caller) and answered 5.
bool GXDaemonRoutineTrustedCaller(const GXDaemonPortCall& call, const char* routine);

// The caller's client name as log records show it ("an unknown process"
// without a peer).
std::string GXDaemonRoutineCallerDescription(const GXDaemonPortCall& call);
