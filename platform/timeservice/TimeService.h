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

// Test hooks: answer `fixed` (none: no reference time) instead of the clock
// until unfixReferenceTimeForTesting; forget the recorded calls.
void fixReferenceTimeForTesting(std::optional<Reference> fixed);
void unfixReferenceTimeForTesting();
void clearRecordsForTesting();

}  // namespace plat::timeservice
