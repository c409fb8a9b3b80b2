// plat::timeservice: the platform's time service, as far as the daemon uses it:
// the reference time with its uncertainty, whether baseband time is active,
// and the source times and "unreliable" marks handed to it.
//
// Linux has no such service. The reference time is the system clock (read
// through plat::Clock, so a test's manual clock moves it) while adjtimex(2)
// reports the clock synchronised, with the kernel's estimated error as the
// uncertainty; otherwise there is none. "Baseband time active" is the state
// word of the system-wide notification kBasebandTimeActiveNotification
// (non-zero: active; set and post it with `gx-notify`), and a post of that
// name is the service's notification that it changed.
//
// This stand-in never sets the system clock: submitted source times and
// unreliable marks are recorded in-process only, for tests to read.
//
// The zone part: what the source "Location" reports (whether it is
// available, its zone), whether the zone is confirmed and the location
// time-zone mode (1 passive, 2 active) live in the property list kZoneFile
// under the platform root, replaced atomically on every change, so another
// process (a test, a tool) reads and sets them. A mode change posts
// kLocationTimeZoneModeNotification. A zone is stored only when ICU knows it
// from tzdata; the host's own zone is never changed. The file is outside
// bytes: a missing, unreadable or wrong entry reads as its default.
//
// Contract: thread safe. Observers run on the main thread from the main run
// loop (plat::SystemNotificationCenter's delivery).
//
//   if (auto ref = plat::timeservice::referenceTime()) use(ref->time, ref->uncertainty);
//   plat::timeservice::submitSourceTime(plat::timeservice::Source::kGps, t, 0.1);
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace plat::timeservice {

inline constexpr const char* kBasebandTimeActiveNotification = "com.zarvo.timeservice.baseband-time-active";

struct Reference {
  double time = 0;         // reference time, seconds since 2001-01-01 UTC
  double uncertainty = 0;  // seconds
};

enum class Source { kGps = 1, kLocationServer = 2 };

struct Submission {
  Source source;
  double time;
  double uncertainty;
};

// The reference time, or none while the clock is not synchronised.
std::optional<Reference> referenceTime();
bool basebandTimeActive();
// Calls `changed` for each post of kBasebandTimeActiveNotification; 0 when
// it cannot observe. The token ends the observation with stopObserving.
uint64_t observeBasebandTimeActive(std::function<void()> changed);
void stopObserving(uint64_t token);

// Recorded, never applied; submissions() holds the last kKeptSubmissions.
constexpr size_t kKeptSubmissions = 256;
void setReferenceUnreliable();
void submitSourceTime(Source source, double time, double uncertainty);
int unreliableMarks();
std::vector<Submission> submissions();

// ---- the zone part ----
inline constexpr const char* kZoneFile = "/Library/Preferences/com.zarvo.timeservice.zone.plist";
inline constexpr const char* kLocationTimeZoneModeNotification = "com.zarvo.timeservice.location-timezone-mode";
inline constexpr int32_t kModePassive = 1;
inline constexpr int32_t kModeActive = 2;

struct ZoneState {
  bool locationAvailable = false;
  std::string locationZone;  // empty: none reported
  bool confirmed = false;
  int32_t mode = kModePassive;
};

// The file's bytes as a state; entries that do not read keep their
// defaults and are named in `problems`. False when the bytes are no
// property list dictionary (the state is then all defaults).
bool parseZoneState(const void* bytes, size_t length, ZoneState& out, std::vector<std::string>& problems);
ZoneState zoneState();
// Whether ICU knows `zone` as a zone identifier.
bool isKnownZone(const std::string& zone);
// False when the file cannot be written (or the zone is unknown: nothing
// is stored).
bool setLocationSourceAvailable(bool available);
bool setLocationTimeZone(const std::string& zone);
bool isTimeZoneConfirmed();
bool setTimeZoneConfirmed(bool confirmed);
int32_t locationTimeZoneMode();
// Stores the mode (1 or 2) and posts kLocationTimeZoneModeNotification.
bool setLocationTimeZoneMode(int32_t mode);
// Calls `changed` for each post of the mode notification; 0 when it
// cannot observe. Ended by stopObserving.
uint64_t observeLocationTimeZoneMode(std::function<void()> changed);

// Test hooks: answer `fixed` (none: no reference time) instead of the clock
// until unfixReferenceTimeForTesting; forget the recorded calls.
void fixReferenceTimeForTesting(std::optional<Reference> fixed);
void unfixReferenceTimeForTesting();
void clearRecordsForTesting();

}  // namespace plat::timeservice
