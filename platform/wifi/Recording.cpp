/*
 * Decodes a property list of Wi-Fi activity over time into a Recording, then plays it back as a
 * simulated radio that can be asked for its state at a given time. Decoding is tolerant:
 * parseRoot() fails only when the root is no dictionary, while the readers below it note malformed
 * parts in `problems` and carry on. The readers leave the timed lists sorted, and the queries that
 * stop at the first item past the asked time depend on that order. State queries replay the events
 * from the start, so times may be asked in any order. The owner's power switch, the counters and
 * observe() do carry state from call to call.
 */
#include "platform/wifi/Recording.h"

#include <algorithm>
#include <cctype>

#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/value/Value.h"

namespace plat::wifi {
namespace {

// A null value fails here too, so callers may pass the result of entry() without checking that the
// key exists.
bool readNumber(const ValueRef& v, int64_t& out) {
  return v && v->is(Kind::Number) && v->numberAs(out);
}

bool readReal(const ValueRef& v, double& out) {
  return v && v->is(Kind::Number) && v->numberAs(out);
}

// `out` is written only on success, so a field keeps its default when the value is refused.
// 2147483648 is refused, not wrapped to a negative number.
bool readInt32(const ValueRef& v, int32_t& out) {
  int64_t n = 0;
  if (!readNumber(v, n) || n < INT32_MIN || n > INT32_MAX) return false;
  out = static_cast<int32_t>(n);
  return true;
}

// A network entry. An entry without a valid BSSID text, or with a present
// field of the wrong kind, is truncated or malformed and dropped.
bool readNetwork(const ValueRef& v, Network& out, std::string& why) {
  // On failure `out` may be half filled, so callers must discard it and use only `why`.
  if (!v || !v->is(Kind::Dictionary)) {
    why = "network is not a dictionary";
    return false;
  }
  ValueRef bssid = v->entry("BSSID");
  if (!bssid || !bssid->is(Kind::String)) {
    why = "network without BSSID";
    return false;
  }
  out.bssid = bssid->str();
  // An empty BSSID passes: the entry is kept without an address, and only non-empty text must look
  // like a MAC.
  if (!out.bssid.empty() && !isWellFormedMac(out.bssid)) {
    why = "malformed MAC '" + out.bssid + "'";
    return false;
  }
  if (ValueRef s = v->entry("SSID_STR")) {
    // `ordinary` is set by the presence of any of SSID_STR, CHANNEL or AP_MODE; RSSI, AGE and the
    // BSSID alone leave it untouched.
    out.ordinary = out.hasSsid = true;
    if (!s->is(Kind::String)) {
      why = "SSID_STR is not a string";
      return false;
    }
    out.ssid = s->str();
  }
  struct IntField {
    const char* key;
    int32_t* slot;
    bool* present;
  } fields[] = {{"CHANNEL", &out.channel, &out.hasChannel}, {"AP_MODE", &out.mode, &out.hasMode}};
  // An absent key is fine and leaves both the value and its presence flag alone; a present key of
  // the wrong kind rejects the whole network.
  for (auto& f : fields) {
    if (ValueRef n = v->entry(f.key)) {
      out.ordinary = *f.present = true;
      if (!readInt32(n, *f.slot)) {
        why = std::string(f.key) + " is not an integer";
        return false;
      }
    }
  }
  if (ValueRef n = v->entry("RSSI")) {
    int32_t r = 0;
    if (!readInt32(n, r)) {
      why = "RSSI is not an integer";
      return false;
    }
    out.rssi = r;
  }
  if (ValueRef n = v->entry("AGE")) {
    int64_t a = 0;
    if (!readNumber(n, a)) {
      why = "AGE is not an integer";
      return false;
    }
    out.ageMs = a;
  }
  return true;
}

bool readTime(const ValueRef& entry, double& t, std::string& why) {
  // Written as !(t >= 0) so that NaN is refused along with negative times; a NaN would break the
  // ordering the later sort needs. powerAt() also relies on no event time being below 0.
  if (!readReal(entry->entry("Time"), t) || !(t >= 0) || t > 1e9) {
    why = "entry without a valid Time";
    return false;
  }
  return true;
}

void readEvents(const ValueRef& list, Recording& out) {
  if (!list) return;
  if (!list->is(Kind::Array)) {
    out.problems.push_back("Events is not an array");
    return;
  }
  size_t index = 0;
  for (const ValueRef& e : list->elements()) {
    // The index advances for every element, including those dropped, so a reported "event 3" is
    // the fourth element of the source array.
    std::string where = "event " + std::to_string(index++) + ": ";
    std::string why;
    if (!e || !e->is(Kind::Dictionary)) {
      out.problems.push_back(where + "not a dictionary");
      continue;
    }
    Event ev;
    if (!readTime(e, ev.time, why)) {
      out.problems.push_back(where + why);
      continue;
    }
    // `any` records that the event changes something, `bad` that some field has the wrong kind.
    // Either a set `bad` or a clear `any` drops the whole event, but only after all fields were
    // looked at.
    bool any = false, bad = false;
    if (ValueRef p = e->entry("Power")) {
      if (p->is(Kind::Boolean)) {
        // Power off is as much a change as power on, so a false value counts here, unlike the
        // flags below that mean something only when true.
        ev.power = p->boolValue();
        any = true;
      } else {
        bad = true;
      }
    }
    if (ValueRef d = e->entry("Disassociated")) {
      if (d->is(Kind::Boolean)) {
        ev.disassociated = d->boolValue();
        // Disassociated = false says nothing happened, so it does not make the event worth keeping
        // by itself.
        any = any || ev.disassociated;
      } else {
        bad = true;
      }
    }
    if (ValueRef i = e->entry("Involuntary")) {
      // This only qualifies another change, so it never sets `any`: an event with just Involuntary
      // is reported as "no state change".
      if (i->is(Kind::Boolean)) ev.involuntary = i->boolValue();
      else bad = true;
    }
    if (ValueRef w = e->entry("WoW")) {
      if (w->is(Kind::Boolean)) {
        ev.wow = w->boolValue();
        any = true;
      } else {
        bad = true;
      }
    }
    if (ValueRef r = e->entry("ResumeScan")) {
      if (r->is(Kind::Boolean)) {
        ev.resumeScan = r->boolValue();
        any = any || ev.resumeScan;
      } else {
        bad = true;
      }
    }
    if (ValueRef d = e->entry("Attached")) {
      // An empty name is treated like a wrong kind, so a stored `attached` is never empty.
      if (d->is(Kind::String) && !d->str().empty()) {
        ev.attached = d->str();
        any = true;
      } else {
        bad = true;
      }
    }
    if (ValueRef b = e->entry("BackgroundScanSuspended")) {
      if (b->is(Kind::Boolean)) {
        ev.bgScanSuspended = b->boolValue();
        any = true;
      } else {
        bad = true;
      }
    }
    if (ValueRef m = e->entry("ManagerRestart")) {
      if (m->is(Kind::Boolean)) {
        ev.managerRestart = m->boolValue();
        any = any || ev.managerRestart;
      } else {
        bad = true;
      }
    }
    if (ValueRef a = e->entry("Associated")) {
      Network net;
      if (readNetwork(a, net, why)) {
        ev.associated = std::move(net);
        any = true;
      } else {
        // Reported with the network's own reason and skipped at once, so the event does not get a
        // second, vaguer problem below.
        out.problems.push_back(where + why);
        continue;
      }
    }
    if (bad || !any) {
      out.problems.push_back(where + (bad ? "field of the wrong kind" : "no state change"));
      continue;
    }
    out.events.push_back(std::move(ev));
  }
  // The sort is stable so that events of the same time keep their source order, which decides the
  // outcome when they are replayed: off then on at time 5 must end as on.
  std::stable_sort(out.events.begin(), out.events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
}

bool readBufferRecord(const ValueRef& v, BufferRecord& out, std::string& why) {
  if (!v || !v->is(Kind::Dictionary)) {
    why = "record is not a dictionary";
    return false;
  }
  ValueRef bssid = v->entry("BSSID");
  if (!bssid || !bssid->is(Kind::String)) {
    why = "record without BSSID";
    return false;
  }
  // Unlike readNetwork(), the text is taken as it is, with no check of the MAC form.
  out.bssid = bssid->str();
  struct IntField {
    const char* key;
    int32_t* slot;
  } fields[] = {{"RSSI", &out.rssi}, {"CHANNEL", &out.channel}, {"AP_MODE", &out.mode}};
  for (auto& f : fields) {
    ValueRef n = v->entry(f.key);
    if (n && !readInt32(n, *f.slot)) {
      why = std::string(f.key) + " is not an integer";
      return false;
    }
  }
  if (ValueRef a = v->entry("AGE")) {
    // The self-comparison is false only for NaN, which is thus refused.
    if (!readReal(a, out.age) || !(out.age == out.age)) {
      why = "AGE is not a number";
      return false;
    }
  }
  return true;
}

// The networks of an entry's array; those that do not read are reported.
void readNetworks(const ValueRef& nets, std::vector<Network>& into, const std::string& where, Recording& out) {
  // `nets` must already be known to be an array. One bad network costs only itself; the rest of
  // the entry is kept.
  size_t n = 0;
  for (const ValueRef& ne : nets->elements()) {
    Network net;
    std::string why;
    if (readNetwork(ne, net, why)) into.push_back(std::move(net));
    else out.problems.push_back(where + "network " + std::to_string(n) + ": " + why);
    ++n;
  }
}

// A timed list of entries under `listName`, each read by `read` from the
// entry dictionary; entries that do not read are reported and skipped.
template <typename T, typename Read>
void readTimed(const ValueRef& list, const char* listName, const char* entryName, std::vector<T>& into,
               Recording& out, Read read) {
  // A missing list is not a problem and leaves `into` empty; a list of the wrong kind is reported
  // once and ignored.
  if (!list) return;
  if (!list->is(Kind::Array)) {
    out.problems.push_back(std::string(listName) + " is not an array");
    return;
  }
  size_t index = 0;
  for (const ValueRef& e : list->elements()) {
    std::string where = std::string(entryName) + " " + std::to_string(index++) + ": ";
    std::string why;
    if (!e || !e->is(Kind::Dictionary)) {
      out.problems.push_back(where + "not a dictionary");
      continue;
    }
    T item;
    if (!readTime(e, item.time, why)) {
      out.problems.push_back(where + why);
      continue;
    }
    // A `read` that returns false must have reported the reason itself through `where`, since
    // nothing is added here.
    if (read(e, item, where)) into.push_back(std::move(item));
  }
  // Stable, so entries of equal time stay in source order; scanAt() then picks the last of them.
  std::stable_sort(into.begin(), into.end(), [](const T& a, const T& b) { return a.time < b.time; });
}

void readScans(const ValueRef& list, const char* listName, const char* entryName, std::vector<Scan>& scans,
               Recording& out) {
  readTimed(list, listName, entryName, scans, out, [&](const ValueRef& e, Scan& scan, const std::string& where) {
    if (ValueRef err = e->entry("Error")) {
      if (!readInt32(err, scan.error)) {
        out.problems.push_back(where + "Error is not an integer");
        return false;
      }
    }
    // A scan without Networks is kept with an empty list, for instance one that carries only an
    // Error. Background observations below require the array instead.
    ValueRef nets = e->entry("Networks");
    if (nets && !nets->is(Kind::Array)) {
      out.problems.push_back(where + "Networks is not an array");
      return false;
    }
    if (nets) readNetworks(nets, scan.networks, where, out);
    return true;
  });
}

void readBackground(const ValueRef& root, Recording& out) {
  readTimed(root->entry("BackgroundObservations"), "BackgroundObservations", "observation", out.observations, out,
            [&](const ValueRef& e, Observation& o, const std::string& where) {
              ValueRef nets = e->entry("Networks");
              if (!nets || !nets->is(Kind::Array)) {
                out.problems.push_back(where + "Networks is not an array");
                return false;
              }
              readNetworks(nets, o.networks, where, out);
              return true;
            });
  readTimed(root->entry("ScanBufferBatches"), "ScanBufferBatches", "batch", out.bufferBatches, out,
            [&](const ValueRef& e, BufferBatch& b, const std::string& where) {
              ValueRef records = e->entry("Records");
              if (!records || !records->is(Kind::Array)) {
                out.problems.push_back(where + "Records is not an array");
                return false;
              }
              size_t n = 0;
              for (const ValueRef& re : records->elements()) {
                BufferRecord record;
                std::string why;
                if (readBufferRecord(re, record, why)) b.records.push_back(std::move(record));
                else out.problems.push_back(where + "record " + std::to_string(n) + ": " + why);
                ++n;
              }
              return true;
            });
  if (ValueRef f = root->entry("DeviceListFailures")) {
    int32_t n = 0;
    // Negative counts are refused, and the default stays in place.
    if (readInt32(f, n) && n >= 0) out.deviceListFailures = n;
    else out.problems.push_back("DeviceListFailures is not a count");
  }
}

}  // namespace

// Only the BSSID is essential. A CHANNEL that does not read leaves the default, and an
// ENTRY_NETWORK that is absent or not a boolean makes this an exit network, which observe()
// handles differently.
std::optional<BackgroundNetwork> backgroundNetworkFromDictionary(const Value& d) {
  ValueRef bssid = d.entry("BSSID");
  if (!bssid || !bssid->is(Kind::String) || bssid->str().empty()) return std::nullopt;
  BackgroundNetwork net;
  net.bssid = bssid->str();
  if (ValueRef c = d.entry("CHANNEL")) readInt32(c, net.channel);
  ValueRef entry = d.entry("ENTRY_NETWORK");
  net.entry = entry && entry->is(Kind::Boolean) && entry->boolValue();
  return net;
}

// Accepts exactly six colon-separated groups of one or two hex digits, so "0:1b:2:3:4:5" is well
// formed without leading zeros.
bool isWellFormedMac(const std::string& text) {
  int octets = 0;
  size_t i = 0;
  while (true) {
    size_t digits = 0;
    // Up to three digits are consumed so that an overlong group such as "001" ends with digits ==
    // 3 and is refused just below.
    while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])) && digits < 3) {
      ++i;
      ++digits;
    }
    if (digits < 1 || digits > 2) return false;
    ++octets;
    if (i == text.size()) return octets == 6;
    // A colon after the sixth group is refused here, which covers both a trailing colon and a
    // seventh group.
    if (text[i] != ':' || octets == 6) return false;
    ++i;
  }
}

static Status parseRoot(const ValueRef& root, Recording& out) {
  // Starts from defaults so nothing survives from an earlier parse; loadRecording() passes the
  // same object for its second attempt.
  out = Recording{};
  if (!root || !root->is(Kind::Dictionary)) return invalidArgumentError("recording is not a dictionary");
  if (ValueRef i = root->entry("Interface")) {
    if (i->is(Kind::String) && !i->str().empty()) out.interfaceName = i->str();
    else out.problems.push_back("Interface is not a name");
  }
  if (ValueRef p = root->entry("Power")) {
    if (p->is(Kind::Boolean)) out.power = p->boolValue();
    else out.problems.push_back("Power is not a boolean");
  }
  if (ValueRef a = root->entry("Associated")) {
    Network net;
    std::string why;
    if (readNetwork(a, net, why)) out.associated = std::move(net);
    else out.problems.push_back("Associated: " + why);
  }
  if (ValueRef c = root->entry("SupportedChannels")) {
    // The elements are stored unchecked; whoever reads them must check their kinds.
    if (c->is(Kind::Array)) out.supportedChannels = c->elements();
    else out.problems.push_back("SupportedChannels is not an array");
  }
  if (ValueRef h = root->entry("Hosted")) {
    Network net;
    std::string why;
    if (readNetwork(h, net, why)) out.hosted = std::move(net);
    else out.problems.push_back("Hosted: " + why);
  }
  if (ValueRef w = root->entry("WoW")) {
    if (w->is(Kind::Boolean)) out.wow = w->boolValue();
    else out.problems.push_back("WoW is not a boolean");
  }
  readEvents(root->entry("Events"), out);
  readScans(root->entry("Scans"), "Scans", "scan", out.scans, out);
  readScans(root->entry("CacheUpdates"), "CacheUpdates", "cache update", out.cacheUpdates, out);
  readBackground(root, out);
  return Status();
}

StatusOr<Recording> parseRecording(const void* bytes, size_t length) {
  plist::Error perr;
  // Handles bytes already in memory, with no fallback: a decoding failure goes straight to the
  // caller, whereas loadRecording() turns to the default recording.
  ValueRef root = plist::decode(bytes, length, &perr);
  if (!root) return invalidArgumentError("recording is no property list: " + perr.description);
  Recording out;
  if (Status parsed = parseRoot(root, out); !parsed.ok()) return parsed;
  return out;
}

std::string defaultRecordingPath() { return GX_WIFI_DEFAULT_RECORDING; }

// Tries the chosen recording first and keeps in `why` the reason it could not be used. Problems
// inside a readable recording do not trigger the fallback; only a rejected path, a failed read or
// a root that is no dictionary does.
StatusOr<Recording> loadRecording(const std::string& platformPath) {
  std::string why;
  Recording out;
  // The check comes before paths::map(), so a rejected path is never mapped or opened.
  if (!platformPath.empty() && !paths::staysUnderRoot(platformPath)) {
    why = "recording path '" + platformPath + "' rejected";
  } else if (!platformPath.empty()) {
    plist::Error perr;
    std::string path = paths::map(platformPath);
    if (ValueRef root = plist::readFile(path, &perr)) {
      Status parsed = parseRoot(root, out);
      if (parsed.ok()) return out;
      why = path + ": " + parsed.message();
    } else {
      why = path + ": " + perr.description;
    }
  } else {
    why = "no recording chosen";
  }
  plist::Error perr;
  // The default path is opened as it stands, without paths::map(), which applies only to the
  // caller's platform path.
  ValueRef root = plist::readFile(defaultRecordingPath(), &perr);
  if (!root) return unavailableError(why + "; the default recording cannot be read: " + perr.description);
  if (Status parsed = parseRoot(root, out); !parsed.ok()) return parsed;
  // Set whenever the default is used, even if no path was given, so callers can tell it from a
  // chosen recording.
  out.fallbackReason = why + "; using the default recording";
  return out;
}

// The recording is taken over as it is, without sorting; one built by hand must already have its
// lists in time order.
RecordedRadio::RecordedRadio(Recording recording) : fRecording(std::move(recording)) {}

std::optional<std::string> RecordedRadio::interfaceAt(double t) const {
  // A name in the recording holds for all times. Otherwise the first attachment up to `t` gives
  // the name, and later ones do not change it.
  if (fRecording.interfaceName) return fRecording.interfaceName;
  for (const Event& e : fRecording.events) {
    if (e.time > t) break;
    if (e.attached) return e.attached;
  }
  return std::nullopt;
}

bool RecordedRadio::powerAt(double t) const {
  bool power = fRecording.power;
  // Starts below every valid event time, so with no power event yet an owner's switch at time 0
  // still beats the recorded initial state.
  double when = -1;
  for (const Event& e : fRecording.events) {
    if (e.time > t) break;
    if (e.power) {
      power = *e.power;
      when = e.time;
    }
  }
  // The later of the recorded state and the owner's switch wins.
  if (fPowerSet && fPowerSet->first <= t && fPowerSet->first >= when) power = fPowerSet->second;
  return power;
}

// Only the latest switch is remembered. Asking about a time before it gives the recorded state,
// not an earlier switch.
void RecordedRadio::setPower(bool power, double t) { fPowerSet = std::make_pair(t, power); }

std::optional<Network> RecordedRadio::associatedAt(double t) const {
  std::optional<Network> assoc = fRecording.associated;
  // The owner's power-off drops the link like a recorded one, at its place
  // on the timeline (after recorded events of the same time, as in powerAt).
  bool ownerOff = fPowerSet && !fPowerSet->second && fPowerSet->first <= t;
  for (const Event& e : fRecording.events) {
    if (e.time > t) break;
    // Applied just before the first event later than the switch. With a power-off at 5 and an
    // association at 7, the link is down at 6 and up again at 8.
    if (ownerOff && e.time > fPowerSet->first) {
      assoc.reset();
      ownerOff = false;
    }
    // The order settles events that carry several changes: an event that disassociates and
    // associates ends on the new network, and one that also turns power off ends with no link.
    if (e.disassociated) assoc.reset();
    if (e.associated) assoc = e.associated;
    if (e.power && !*e.power) assoc.reset();
  }
  // No replayed event came after the switch, so the power-off is still pending and takes effect
  // last.
  if (ownerOff) assoc.reset();
  return assoc;
}

const Scan* RecordedRadio::scanAt(double t) const {
  const auto& scans = fRecording.scans;
  if (scans.empty()) return nullptr;
  // Before the first scan's time the first scan is returned anyway, so null means only that the
  // recording has no scans. The pointer refers into fRecording and must not outlive this object.
  const Scan* found = &scans.front();
  for (const Scan& s : scans) {
    if (s.time > t) break;
    found = &s;
  }
  return found;
}

std::optional<Scan> RecordedRadio::scanOnChannels(double t, const std::vector<int32_t>* channels) const {
  const Scan* scan = scanAt(t);
  if (!scan) return std::nullopt;
  // Filtering works on a copy, so the recording keeps all its networks for later calls. A null
  // `channels` means no filter, while an empty list removes every network.
  Scan seen = *scan;
  if (channels) {
    std::erase_if(seen.networks, [channels](const Network& n) {
      return std::find(channels->begin(), channels->end(), n.channel) == channels->end();
    });
  }
  return seen;
}

bool RecordedRadio::wowAt(double t) const {
  bool wow = fRecording.wow;
  for (const Event& e : fRecording.events) {
    if (e.time > t) break;
    if (e.wow) wow = *e.wow;
  }
  return wow;
}

std::vector<Scan> RecordedRadio::cacheUpdatesBetween(double from, double to) const {
  std::vector<Scan> out;
  // The window excludes `from` and includes `to`, so consecutive windows (0, 5] and (5, 10]
  // deliver an update at 5 exactly once.
  for (const Scan& s : fRecording.cacheUpdates)
    if (s.time > from && s.time <= to) out.push_back(s);
  return out;
}

std::vector<Event> RecordedRadio::eventsBetween(double from, double to) const {
  std::vector<Event> out;
  for (const Event& e : fRecording.events)
    if (e.time > from && e.time <= to) out.push_back(e);
  return out;
}

}  // namespace plat::wifi

namespace plat::wifi {

// Same window rule as cacheUpdatesBetween(): an item at `from` belongs to the previous window.
template <typename T>
static std::vector<T> between(const std::vector<T>& list, double from, double to) {
  std::vector<T> out;
  for (const T& item : list)
    if (item.time > from && item.time <= to) out.push_back(item);
  return out;
}

std::vector<Observation> RecordedRadio::observationsBetween(double from, double to) const {
  return between(fRecording.observations, from, to);
}

std::vector<BufferBatch> RecordedRadio::bufferBatchesBetween(double from, double to) const {
  return between(fRecording.bufferBatches, from, to);
}

// The count is compared before it is raised: with deviceListFailures at 2, the first two calls
// return false and the third returns true.
bool RecordedRadio::copyDeviceList() { return fDeviceListReads++ >= fRecording.deviceListFailures; }

void RecordedRadio::managerRestarted() {
  ++fRestarts;
  // A restart drops the programmed networks and the sighting history with them; device properties
  // are left as they were.
  setBackgroundScanNetworks({});
}

// Clearing the history makes a network that is still in view count as new, so it is reported again
// after reprogramming.
void RecordedRadio::setBackgroundScanNetworks(std::vector<BackgroundNetwork> networks) {
  fBackgroundNetworks = std::move(networks);
  fEntrySeen.clear();
  fExitUnseen = 0;
  fLostReported = false;
}

bool RecordedRadio::backgroundScanCacheOn() const {
  ValueRef on = fCacheState ? fCacheState->entry("BGSCAN_CACHE") : nullptr;
  return on && on->is(Kind::Boolean) && on->boolValue();
}

// Names stay unique because an existing entry is overwritten in place, which lets deviceProperty()
// return the first match.
void RecordedRadio::setDeviceProperty(const std::string& name, ValueRef value) {
  for (auto& [key, stored] : fProperties) {
    if (key == name) {
      stored = std::move(value);
      return;
    }
  }
  fProperties.emplace_back(name, std::move(value));
}

ValueRef RecordedRadio::deviceProperty(const std::string& name) const {
  for (const auto& [key, stored] : fProperties)
    if (key == name) return stored;
  return nullptr;
}

// Compares one observation with the programmed networks and returns a found report, a lost report
// or nothing. Entry networks are reported when they come into view, exit networks when all of them
// have been out of view long enough. Each call advances the history, so every observation should
// be passed once and in time order.
std::optional<BackgroundReport> RecordedRadio::observe(const Observation& observation) {
  auto seen = [&](const BackgroundNetwork& programmed) -> const Network* {
    for (const Network& n : observation.networks) {
      // A negative programmed channel matches the BSSID on any channel.
      if (n.bssid == programmed.bssid && (programmed.channel < 0 || n.channel == programmed.channel)) return &n;
    }
    return nullptr;
  };
  BackgroundReport found{true, {}};
  std::vector<std::string> entrySeen;
  bool haveExit = false, exitSeen = false;
  for (const BackgroundNetwork& programmed : fBackgroundNetworks) {
    const Network* n = seen(programmed);
    if (!programmed.entry) {
      haveExit = true;
      // Seeing any one exit network is enough; loss is judged for the group, not for each network.
      exitSeen = exitSeen || n;
      continue;
    }
    if (!n) continue;
    entrySeen.push_back(programmed.bssid);
    // Already in view last time, so not news. A network missing from one observation leaves the
    // history and is reported again on its return.
    if (std::find(fEntrySeen.begin(), fEntrySeen.end(), programmed.bssid) != fEntrySeen.end()) continue;
    Network reported;
    reported.bssid = n->bssid;
    reported.rssi = n->rssi;
    found.networks.push_back(std::move(reported));
  }
  // Replaced only after the loop, since the loop compares against the previous observation.
  fEntrySeen = std::move(entrySeen);
  if (exitSeen) {
    fExitUnseen = 0;
    fLostReported = false;
  } else if (haveExit) {
    // Counts observations in a row without an exit network, not seconds.
    ++fExitUnseen;
  }
  // A found report goes first. A loss due in the same call is not marked as reported, so it comes
  // with a later observation if the exit networks are still unseen.
  if (!found.networks.empty()) return found;
  int32_t timeout = kDefaultLostNetworkTimeout;
  if (ValueRef params = deviceProperty(kBackgroundScanParams)) {
    int32_t n = 0;
    // Zero, negative or unreadable timeouts leave the default in force.
    if (ValueRef t = params->entry(kLostNetworkTimeout); t && readInt32(t, n) && n > 0) timeout = n;
  }
  // With a timeout of 3, the third observation in a row without an exit network gives the lost
  // report. It is not repeated until an exit network is seen again or the networks are
  // reprogrammed.
  if (haveExit && !fLostReported && fExitUnseen >= timeout) {
    fLostReported = true;
    return BackgroundReport{false, {}};
  }
  return std::nullopt;
}

}  // namespace plat::wifi
