/*
 * Turns a property list into a Recording, from bytes, a decoded value or a file. Parsing is
 * lenient: only undecodable input or a root that is not a dictionary fails, while a bad field or
 * entry is skipped or defaulted and described in `problems`. The small readers return false with a
 * reason in `why`, and readProximity() and parseRoot() turn that into a note. Both event lists end
 * up sorted by time, which playback depends on.
 */
#include "platform/bluetooth/Recording.h"

#include <algorithm>
#include <cstdint>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"

namespace plat::bluetooth {
namespace {

// Writes `out` only on success, so a caller's default survives a bad value. The value is read as
// 64 bits first, so that one outside the range is refused rather than cut: 3000000000 fails here
// but passes readUInt32().
bool readInt32(const ValueRef& v, int32_t& out) {
  int64_t n = 0;
  if (!v || !v->is(Kind::Number) || !v->numberAs(n) || n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<int32_t>(n);
  return true;
}

// The counterpart for masks and codes: -1 is refused instead of wrapping to 4294967295.
bool readUInt32(const ValueRef& v, uint32_t& out) {
  int64_t n = 0;
  if (!v || !v->is(Kind::Number) || !v->numberAs(n) || n < 0 || n > UINT32_MAX) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

// An optional field: absent is fine, present must be of its kind.
bool readText(const ValueRef& dict, const char* key, std::optional<std::string>& out, std::string& why) {
  ValueRef v = dict->entry(key);
  // `out` stays as it was, so the caller can tell an absent field from an empty string.
  if (!v) return true;
  if (!v->is(Kind::String)) {
    why = std::string(key) + " is not a string";
    return false;
  }
  out = v->str();
  return true;
}

bool readCode(const ValueRef& dict, const char* key, std::optional<uint32_t>& out, std::string& why) {
  ValueRef v = dict->entry(key);
  if (!v) return true;
  uint32_t n = 0;
  if (!readUInt32(v, n)) {
    why = std::string(key) + " is not an unsigned 32-bit integer";
    return false;
  }
  out = n;
  return true;
}

bool readDevice(const ValueRef& v, Device& out, std::string& why) {
  if (!v || !v->is(Kind::Dictionary)) {
    why = "device is not a dictionary";
    return false;
  }
  // The chain stops at the first bad field, which is the one `why` names. Earlier fields may
  // already be filled in, so callers drop the device on false.
  return readText(v, "Address", out.address, why) && readText(v, "Name", out.name, why) &&
         readText(v, "DefaultName", out.defaultName, why) && readCode(v, "DeviceType", out.deviceType, why) &&
         readCode(v, "DeviceClass", out.deviceClass, why);
}

// Integer fields of an event dictionary; absent ones stay 0.
bool readFields(const ValueRef& dict, std::initializer_list<std::pair<const char*, int32_t*>> fields,
                std::string& why) {
  // Each slot points into the caller's event. On failure the slots before the bad key have been
  // written, and the caller discards the event.
  for (const auto& [key, slot] : fields) {
    ValueRef v = dict->entry(key);
    if (v && !readInt32(v, *slot)) {
      why = std::string(key) + " is not an integer";
      return false;
    }
  }
  return true;
}

// Reads one stack event. The first of Session, Power, Service and Discovery that is present
// decides the kind, in that order, and the others are ignored: an entry with both Session and
// Power becomes a session event.
bool readEvent(const ValueRef& v, Event& out, std::string& why) {
  if (!v || !v->is(Kind::Dictionary)) {
    why = "event is not a dictionary";
    return false;
  }
  ValueRef t = v->entry("Time");
  // Written as !(time >= 0) so that NaN fails too; a NaN time would break the ordering that the
  // later sort needs. The upper limit also shuts out infinity.
  if (!t || !t->is(Kind::Number) || !t->numberAs(out.time) || !(out.time >= 0) || out.time > 1e15) {
    why = "event without a valid Time";
    return false;
  }
  if (ValueRef s = v->entry("Session")) {
    out.kind = Event::Kind::Session;
    if (!readInt32(s, out.session)) {
      why = "Session is not an integer";
      return false;
    }
    return true;
  }
  if (ValueRef p = v->entry("Power")) {
    out.kind = Event::Kind::Power;
    if (!readInt32(p, out.power)) {
      why = "Power is not an integer";
      return false;
    }
    return true;
  }
  // From here on the kind is Service or Discovery; both have a dictionary body and share the
  // device reading below.
  const bool service = v->entry("Service") != nullptr;
  ValueRef body = service ? v->entry("Service") : v->entry("Discovery");
  if (!body) {
    why = "event without a Session, Power, Service or Discovery entry";
    return false;
  }
  if (!body->is(Kind::Dictionary)) {
    why = service ? "Service is not a dictionary" : "Discovery is not a dictionary";
    return false;
  }
  // The device is optional. Without one the event keeps a default Device.
  if (ValueRef d = body->entry("Device")) {
    if (!readDevice(d, out.device, why)) return false;
  }
  if (service) {
    out.kind = Event::Kind::Service;
    if (ValueRef m = body->entry("Mask"); m && !readUInt32(m, out.mask)) {
      why = "Mask is not an unsigned 32-bit integer";
      return false;
    }
    return readFields(body, {{"EventType", &out.eventType}, {"Event", &out.event}, {"Result", &out.result}}, why);
  }
  out.kind = Event::Kind::Discovery;
  if (ValueRef m = body->entry("Value"); m && !readUInt32(m, out.value)) {
    why = "Value is not an unsigned 32-bit integer";
    return false;
  }
  // A discovery's "Type" goes into the same eventType slot that a service event fills from
  // "EventType".
  return readFields(body, {{"Type", &out.eventType}}, why);
}

// Stricter than readEvent() about kinds: an entry must have exactly one, so Power together with
// Beacon is an error rather than a matter of precedence.
bool readProximityEvent(const ValueRef& v, ProximityEvent& out, std::string& why) {
  if (!v || !v->is(Kind::Dictionary)) {
    why = "proximity event is not a dictionary";
    return false;
  }
  ValueRef t = v->entry("Time");
  if (!t || !t->is(Kind::Number) || !t->numberAs(out.time) || !(out.time >= 0) || out.time > 1e15) {
    why = "proximity event without a valid Time";
    return false;
  }
  const std::pair<const char*, ProximityEvent::Kind> kinds[] = {
      {"Power", ProximityEvent::Kind::Power},           {"ScannerState", ProximityEvent::Kind::ScannerState},
      {"TrackerState", ProximityEvent::Kind::TrackerState}, {"Beacon", ProximityEvent::Kind::Beacon},
      {"ZoneEntered", ProximityEvent::Kind::ZoneEntered}, {"ZoneExited", ProximityEvent::Kind::ZoneExited}};
  ValueRef body;
  const char* name = nullptr;
  for (const auto& [key, kind] : kinds) {
    if (ValueRef b = v->entry(key)) {
      // `body` is set once a kind has been found, so a second hit means the entry is ambiguous.
      if (body) {
        why = "proximity event with more than one kind";
        return false;
      }
      body = b;
      name = key;
      out.kind = kind;
    }
  }
  if (!body) {
    why = "proximity event without a kind";
    return false;
  }
  switch (out.kind) {
    case ProximityEvent::Kind::Power:
    case ProximityEvent::Kind::ScannerState:
    case ProximityEvent::Kind::TrackerState:
      if (!readInt32(body, out.state)) {
        why = std::string(name) + " is not an integer";
        return false;
      }
      return true;
    case ProximityEvent::Kind::Beacon: {
      ValueRef device = body->entry("Device");
      ValueRef data = body->entry("Data");
      if (!body->is(Kind::Dictionary) || !device || !device->is(Kind::String) || !data ||
          !data->is(Kind::Dictionary)) {
        why = "Beacon needs a Device string and a Data dictionary";
        return false;
      }
      out.device = device->str();
      // Shares the dictionary with the parsed tree; the copy is made when the beacon is delivered.
      out.data = data;
      return true;
    }
    case ProximityEvent::Kind::ZoneEntered:
    case ProximityEvent::Kind::ZoneExited:
      if (!body->is(Kind::Data)) {
        why = std::string(name) + " is not data";
        return false;
      }
      out.zone = body->bytes();
      return true;
  }
  return false;
}

void readProximity(const ValueRef& dict, ProximityRecording& out, std::vector<std::string>& problems) {
  // The prefix tells these lines apart from the stack's own, which go into the same `problems`
  // list.
  auto note = [&](std::string line) { problems.push_back("proximity: " + std::move(line)); };
  if (!dict->is(Kind::Dictionary)) {
    note("not a dictionary");
    return;
  }
  for (const auto& [key, slot] : {std::pair<const char*, int32_t*>{"Power", &out.power},
                                  {"ScannerState", &out.scannerState}, {"TrackerState", &out.trackerState}}) {
    ValueRef v = dict->entry(key);
    // A bad number is noted and the slot keeps the default from ProximityRecording.
    int32_t n = 0;
    if (!v) continue;
    if (readInt32(v, n)) *slot = n;
    else note(std::string(key) + " is not an integer");
  }
  for (const auto& [key, slot] : {std::pair<const char*, std::optional<std::string>*>{"ScanRegistrationError",
                                                                                       &out.scanRegistrationError},
                                  {"ZoneRegistrationError", &out.zoneRegistrationError}}) {
    std::string why;
    if (!readText(dict, key, *slot, why)) note(why);
  }
  ValueRef list = dict->entry("Events");
  if (!list) return;
  if (!list->is(Kind::Array)) {
    note("Events is not an array");
    return;
  }
  // Counts rejected entries too, so the number in a note is the entry's position in the file's
  // array, from 0.
  size_t i = 0;
  for (const ValueRef& e : list->elements()) {
    ProximityEvent event;
    std::string why;
    if (readProximityEvent(e, event, why)) out.events.push_back(std::move(event));
    else note("event " + std::to_string(i) + ": " + why);
    ++i;
  }
  // Stable, so events with equal times play in file order: times 5, 2, 2 become the two 2s as
  // written, then 5.
  std::stable_sort(out.events.begin(), out.events.end(),
                   [](const ProximityEvent& a, const ProximityEvent& b) { return a.time < b.time; });
}

}  // namespace

// Returns false only when the root is missing or not a dictionary; everything else ends up in
// out.problems with true returned. `out` is reset first, so nothing from an earlier parse remains.
// `error` may be null.
bool parseRoot(const ValueRef& root, Recording& out, std::string* error) {
  out = Recording{};
  if (!root || !root->is(Kind::Dictionary)) {
    if (error) *error = "the recording is not a dictionary";
    return false;
  }
  auto note = [&](std::string line) { out.problems.push_back(std::move(line)); };
  // Absent leaves the default from Recording; present but malformed is noted and set to -1.
  if (ValueRef p = root->entry("ModulePower"); p && !readInt32(p, out.modulePower)) {
    note("ModulePower is not an integer");
    out.modulePower = -1;
  }
  if (ValueRef r = root->entry("AFHResult"); r && !readInt32(r, out.afhResult)) {
    note("AFHResult is not an integer");
    out.afhResult = 0;
  }
  if (ValueRef a = root->entry("AttachRefused")) {
    if (a->is(Kind::Boolean)) out.attachRefused = a->boolValue();
    else note("AttachRefused is not a boolean");
  }
  if (ValueRef list = root->entry("Connected")) {
    if (!list->is(Kind::Array)) {
      note("Connected is not an array");
    } else {
      size_t i = 0;
      for (const ValueRef& d : list->elements()) {
        Device device;
        std::string why;
        // A bad device is left out and the rest of the list still loads.
        if (readDevice(d, device, why)) out.connected.push_back(std::move(device));
        else note("connected device " + std::to_string(i) + ": " + why);
        ++i;
      }
    }
  }
  if (ValueRef proximity = root->entry("Proximity")) readProximity(proximity, out.proximity, out.problems);
  if (ValueRef list = root->entry("Events")) {
    if (!list->is(Kind::Array)) {
      note("Events is not an array");
    } else {
      size_t i = 0;
      for (const ValueRef& e : list->elements()) {
        Event event;
        std::string why;
        if (readEvent(e, event, why)) out.events.push_back(std::move(event));
        else note("event " + std::to_string(i) + ": " + why);
        ++i;
      }
      // Stable for the same reason as the proximity events: a connect and a disconnect at the same
      // time must keep their written order, or the connected list would end up different.
      std::stable_sort(out.events.begin(), out.events.end(),
                       [](const Event& a, const Event& b) { return a.time < b.time; });
    }
  }
  return true;
}

// Bytes that cannot be decoded reset `out`, so a caller that ignores the result still does not see
// old data.
bool parseRecording(const void* bytes, size_t length, Recording& out, std::string* error) {
  plist::Error perr;
  ValueRef root = plist::decode(bytes, length, &perr);
  if (!root) {
    out = Recording{};
    if (error) *error = perr.description;
    return false;
  }
  return parseRoot(root, out, error);
}

// Returns nothing: `out` is usable either way, and a failure shows only in `error`. On success
// `error` is not touched, so the caller should pass an empty string to tell the two apart.
void loadRecording(const std::string& platformPath, Recording& out, std::string* error) {
  std::string why;
  if (platformPath.empty()) {
    why = "no recording chosen";
  } else if (!paths::staysUnderRoot(platformPath)) {
    why = "recording path '" + platformPath + "' rejected";
  } else {
    plist::Error perr;
    const std::string path = paths::map(platformPath);
    if (ValueRef root = plist::readFile(path, &perr)) {
      // Success leaves here, even with entries in out.problems. Otherwise `why` holds the parser's
      // reason and gets the path put in front.
      if (parseRoot(root, out, &why)) return;
      why = path + ": " + why;
    } else {
      why = path + ": " + perr.description;
    }
  }
  // Shared by each failing branch. An empty path, for example, reports "no recording chosen; using
  // the default recording".
  out = Recording{};
  if (error) *error = why + "; using the default recording";
}

}  // namespace plat::bluetooth
