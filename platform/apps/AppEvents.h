// plat::apps events: application launch, foreground and background, install
// and removal, posted by a control command (tools/gx-apps) in place of the
// home screen and the application registry.
//
// Transport. The system-wide notification centre carries only a state word
// per name, so each event's payload (a property-list dictionary) is a file in
// the spool folder of its notification name:
//   <root>/run/apps/spool/<escaped name>/<20-digit ns time>-<pid>-<n>.plist
// written atomically (temporary file, rename) before the name is posted, so
// names sort in posting order (one poster at a time; a time is never below
// one still waiting in the spool, whatever the clock did between the posts,
// nor below 0). The one consumer (the
// daemon's application monitor) drains the folder when the notification
// arrives: it reads every file in name order, removes it and hands its
// dictionary on. A file that cannot be read or is not a dictionary is removed
// and reported as an error string; it never stops the drain.
//
// Names and payloads:
//   kStateChangedNotification  {"SBApplicationStateKey": int raw state,
//                               "SBApplicationStateProcessIDKey": int pid,
//                               "SBApplicationStateDisplayIDKey": string}
//   kApplicationRegistered,
//   kApplicationUnregistered   {"bundleIDs": [string, ...]}
//   kSwitcherQuitNotification  {"Object": string bundle identifier}
//
// Thread-safe; the spool belongs to the root at the time of the call.
//
//   plat::apps::postEvent(plat::apps::kApplicationRegistered, payload);
//   // consumer, on the notification:
//   plat::apps::drainEvents(name, [](const plat::ValueRef& d) { ... },
//                           [](const std::string& e) { log(e); });
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::apps {

inline constexpr const char* kStateChangedNotification = "com.zarvo.platform.apps.state-changed";
inline constexpr const char* kApplicationRegistered = "com.zarvo.Wharfline.applicationRegistered";
inline constexpr const char* kApplicationUnregistered = "com.zarvo.Wharfline.applicationUnregistered";
inline constexpr const char* kSwitcherQuitNotification = "com.zarvo.platform.apps.switcher-quit";

inline constexpr const char* kStateKey = "SBApplicationStateKey";
inline constexpr const char* kProcessIdKey = "SBApplicationStateProcessIDKey";
inline constexpr const char* kDisplayIdKey = "SBApplicationStateDisplayIDKey";
inline constexpr const char* kBundleIdsKey = "bundleIDs";
inline constexpr const char* kObjectKey = "Object";

// Makes the name's spool folder, and the folders above it in the run folder,
// when missing, each with mode 0755 whatever the umask: every drainer takes
// what lies there as the daemon's own events. Its path, or why not.
StatusOr<std::string> makeSpoolFolder(std::string_view name);

// Writes the payload into the name's spool, then posts the name. A state
// change with a string display identifier and an integer state also records
// the state (AppRegistry.h, recordedState). A failed step is the Status.
Status postEvent(std::string_view name, const ValueRef& payload);

// Hands every spooled payload of `name` to `onEvent`, oldest first, removing
// each file; bad files go to `onError`. Returns the number of payloads.
size_t drainEvents(std::string_view name, const std::function<void(const ValueRef&)>& onEvent,
                   const std::function<void(const std::string&)>& onError);

// One spooled file's bytes as a payload, unless they are not a property-list
// dictionary (kInvalidArgument).
StatusOr<ValueRef> decodeEvent(const void* bytes, size_t length);

}  // namespace plat::apps
