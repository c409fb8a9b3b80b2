/*
 * Answers how well the system clock is synchronised and keeps the time zone settings that come
 * from location. The clock part asks the kernel unless a test has fixed the answer, and holds its
 * marks and submissions in memory under State's mutex. The zone settings live in a property list:
 * getters read it afresh and setters rewrite it whole, under a second mutex. Changes in either
 * part are observed through the system notification center, whose tokens go back to stopObserving.
 */
#include "platform/timeservice/TimeService.h"

#include <sys/timex.h>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <filesystem>
#include <mutex>

#include "platform/clock/Clock.h"
#include "platform/files/Files.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace plat::timeservice {
namespace {

struct State {
  std::mutex mutex;
  // Kept apart from fixedReference, because a test may fix the answer to no reference at all.
  bool fixed = false;
  std::optional<Reference> fixedReference;
  int unreliable = 0;
  std::vector<Submission> submissions;
};

State& state() {
  // Never destroyed, so a thread still running at exit finds the mutex intact.
  static State* s = new State();
  return *s;
}

}  // namespace

std::optional<Reference> referenceTime() {
  {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.fixed) return s.fixedReference;
  }
  struct timex tx {};
  const int clockState = ::adjtimex(&tx);  // modes 0: read only
  // A clock the kernel reports as unsynchronised counts as no reference, so the caller gets
  // nullopt rather than a time with a doubtful uncertainty.
  if (clockState < 0 || clockState == TIME_ERROR || (tx.status & STA_UNSYNC) != 0) return std::nullopt;
  // esterror is in microseconds: 250000 becomes an uncertainty of 0.25 seconds.
  return Reference{Clock::referenceNow(), static_cast<double>(tx.esterror) / 1e6};
}

bool basebandTimeActive() {
  std::optional<uint64_t> word = SystemNotificationCenter::shared().state(kBasebandTimeActiveNotification);
  return word && *word != 0;
}

uint64_t observeBasebandTimeActive(std::function<void()> changed) {
  return SystemNotificationCenter::shared().addObserver(
      kBasebandTimeActiveNotification, [changed = std::move(changed)](const std::string&) {
        if (changed) changed();
      });
}

void stopObserving(uint64_t token) { SystemNotificationCenter::shared().removeObserver(token); }

void setReferenceUnreliable() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.unreliable;
}

void submitSourceTime(Source source, double time, double uncertainty) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.submissions.push_back({source, time, uncertainty});
  // Kept for tests to read: the latest only, as a daemon submits for good.
  if (s.submissions.size() > kKeptSubmissions) s.submissions.erase(s.submissions.begin());
}

int unreliableMarks() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.unreliable;
}

std::vector<Submission> submissions() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.submissions;
}

void fixReferenceTimeForTesting(std::optional<Reference> fixed) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fixed = true;
  s.fixedReference = fixed;
}

void unfixReferenceTimeForTesting() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.fixed = false;
  s.fixedReference.reset();
}

// Leaves a fixed reference in place; unfixReferenceTimeForTesting ends that.
void clearRecordsForTesting() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.unreliable = 0;
  s.submissions.clear();
}

// ---- the zone part ----

namespace {

std::mutex& zoneMutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}

// Zone names are IANA identifiers: short, printable, no path tricks.
constexpr size_t kMaxZoneName = 64;

// The caller holds zoneMutex. A file that can't be read or decoded yields the defaults of
// ZoneState, and the problems found are dropped.
ZoneState readZoneLocked() {
  ZoneState state;
  std::vector<std::string> problems;
  StatusOr<std::vector<uint8_t>> bytes =
      files::readChecked(paths::map(kZoneFile), files::Trust::kAny, plist::kMaxFileBytes);
  if (bytes.ok()) parseZoneState(bytes->data(), bytes->size(), state, problems);
  return state;
}

bool writeZoneLocked(const ZoneState& state) {
  ValueRef root = Value::dictionary({{"LocationSourceAvailable", Value::boolean(state.locationAvailable)},
                                     {"TimeZoneConfirmed", Value::boolean(state.confirmed)},
                                     {"LocationTimeZoneMode", Value::int32(state.mode)}});
  // An empty zone is left out, since parseZoneState would report an empty string as an unknown
  // zone.
  if (!state.locationZone.empty()) root->setEntry("LocationTimeZone", Value::string(state.locationZone));
  std::vector<uint8_t> bytes;
  if (!plist::encode(*root, plist::Format::Binary, bytes)) return false;
  const std::string path = paths::map(kZoneFile);
  std::error_code ignored;
  // A failure here is ignored because the write below then fails and its result is returned.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  return files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok();
}

// Reads, changes and writes under one lock, so two threads setting different fields keep both
// changes. The change passed in must not call zoneState or a setter: they take the same mutex,
// which isn't recursive.
template <typename Change>
bool changeZone(Change change) {
  std::lock_guard<std::mutex> lock(zoneMutex());
  ZoneState state = readZoneLocked();
  change(state);
  return writeZoneLocked(state);
}

}  // namespace

// Resets out first and appends to problems. False means there was no dictionary to read; a bad
// entry only adds a problem and keeps its default while the others are still taken, and a missing
// entry is no problem.
bool parseZoneState(const void* bytes, size_t length, ZoneState& out, std::vector<std::string>& problems) {
  out = ZoneState{};
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root || !root->is(Kind::Dictionary)) {
    problems.push_back(root ? "the zone file is not a dictionary" : "the zone file is no property list: " + error.description);
    return false;
  }
  auto flag = [&](const char* key, bool& into) {
    ValueRef v = root->entry(key);
    if (!v) return;
    if (v->is(Kind::Boolean)) into = v->boolValue();
    else problems.push_back(std::string("\"") + key + "\" is not a boolean");
  };
  flag("LocationSourceAvailable", out.locationAvailable);
  flag("TimeZoneConfirmed", out.confirmed);
  if (ValueRef v = root->entry("LocationTimeZone")) {
    if (v->is(Kind::String) && isKnownZone(v->str())) out.locationZone = v->str();
    else problems.push_back("\"LocationTimeZone\" is not a known zone");
  }
  if (ValueRef v = root->entry("LocationTimeZoneMode")) {
    int32_t mode = 0;
    if (v->is(Kind::Number) && !v->isFloat() && v->numberAs(mode) && (mode == kModePassive || mode == kModeActive))
      out.mode = mode;
    else problems.push_back("\"LocationTimeZoneMode\" is not 1 or 2");
  }
  return true;
}

bool isKnownZone(const std::string& zone) {
  if (zone.empty() || zone.size() > kMaxZoneName) return false;
  for (char c : zone)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
          c == '-' || c == '+'))
      return false;
  icu::UnicodeString canonical;
  UBool isSystem = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(icu::UnicodeString::fromUTF8(zone), canonical, isSystem, status);
  // ICU also understands custom offsets but marks them as not system: "GMT+3" passes the character
  // test and is refused here.
  return U_SUCCESS(status) && isSystem;
}

ZoneState zoneState() {
  std::lock_guard<std::mutex> lock(zoneMutex());
  return readZoneLocked();
}

bool setLocationSourceAvailable(bool available) {
  return changeZone([&](ZoneState& s) { s.locationAvailable = available; });
}

bool setLocationTimeZone(const std::string& zone) {
  // The empty string is no known zone, so this call can't clear a stored one.
  if (!isKnownZone(zone)) return false;
  return changeZone([&](ZoneState& s) { s.locationZone = zone; });
}

bool isTimeZoneConfirmed() { return zoneState().confirmed; }

bool setTimeZoneConfirmed(bool confirmed) {
  return changeZone([&](ZoneState& s) { s.confirmed = confirmed; });
}

int32_t locationTimeZoneMode() { return zoneState().mode; }

bool setLocationTimeZoneMode(int32_t mode) {
  if (mode != kModePassive && mode != kModeActive) return false;
  if (!changeZone([&](ZoneState& s) { s.mode = mode; })) return false;
  // Posted once the file is written and the lock released, so an observer can read the new mode
  // through locationTimeZoneMode.
  SystemNotificationCenter::shared().post(kLocationTimeZoneModeNotification);
  return true;
}

uint64_t observeLocationTimeZoneMode(std::function<void()> changed) {
  return SystemNotificationCenter::shared().addObserver(
      kLocationTimeZoneModeNotification, [changed = std::move(changed)](const std::string&) {
        if (changed) changed();
      });
}

}  // namespace plat::timeservice
