/*
 * Turns property list bytes or a file into a TelephonyRecording and answers lookups on the result.
 * Loading a file ends in the same parse as raw bytes, so both meet the same checks. Parsing resets
 * the result, reads the top-level settings, then the modem events, then the frames, and adds a
 * line to the problem list for each entry it rejects. Events and frames are sorted by time at the
 * end of their reading, and the cell lookup relies on that order.
 */
#include "platform/telephony/TelephonyRecording.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/plist/Plist.h"

namespace plat::telephony {

// Parsing walks this table, so a new modem answer needs only a new row: the count below follows by
// itself. A key that is not listed here is ignored without a report.
const ModemKey kModemKeys[] = {
    {"IMSI", Kind::String},
    {"PhoneNumber", Kind::String},
    {"OperatorName", Kind::String},
    {"OperatorShortName", Kind::String},
    {"ProviderName", Kind::String},
    {"CarrierBundleProviderName", Kind::String},
    {"ServingMCC", Kind::String},
    {"LastKnownServingMCC", Kind::String},
    {"ServingMNC", Kind::String},
    {"SubscriberMCC", Kind::String},
    {"LastKnownSubscriberMCC", Kind::String},
    {"SubscriberMNC", Kind::String},
    {"LAC", Kind::Number},
    {"CellId", Kind::Number},
    {"SignalStrength", Kind::Array},
    {"SIMStatus", Kind::String},
    {"DataIndicator", Kind::String},
    {"AllowedRadioMode", Kind::String},
    {"EmergencyCallStatus", Kind::Number},
    {"RegistrationInfo", Kind::Dictionary},
    {"UplinkFrequency", Kind::Number},
    {"UplinkBandwidth", Kind::Number},
};
const size_t kModemKeyCount = sizeof(kModemKeys) / sizeof(kModemKeys[0]);

// The only names accepted in "FailingEmergencyQueries", compared exactly, including case.
const char* const kEmergencyQueries[] = {"CopyEmergencyCallStatus", "CopyE911OverWifiStatus",
                                         "CopyEmergencyCallbackMode", "CopyE911OverLteMode"};
const size_t kEmergencyQueryCount = sizeof(kEmergencyQueries) / sizeof(kEmergencyQueries[0]);

ValueRef TelephonyRecording::modemValue(const std::string& key) const {
  auto it = modem.find(key);
  return it == modem.end() ? nullptr : it->second;
}

// Walks the frames in time order and keeps the last one that is not later than `seconds`. With
// frames at 0 and 10, a lookup at 5 gives the first and at 10 the second. Of several frames with
// the same time, the one listed last wins. The early break is correct only while the frames are
// sorted.
ValueRef TelephonyRecording::cellsAt(double seconds) const {
  ValueRef found;
  for (const Frame& frame : frames) {
    if (frame.time > seconds) break;
    found = frame.cells;
  }
  return found ? found : Value::array();
}

// A missing key gives an empty string without a report; a value of another kind gives an empty
// string and a problem. The caller cannot tell these apart from the result alone.
static std::string stringEntry(const Value& dict, const char* key, std::vector<std::string>& problems) {
  ValueRef v = dict.entry(key);
  if (!v) return {};
  if (!v->is(Kind::String)) {
    problems.push_back(std::string("\"") + key + "\" is not a string");
    return {};
  }
  return v->str();
}

// The latest modem event time kept. The server arms its timer for the next
// event in nanoseconds; a time past what those hold came out as a time long
// gone, so the timer fired again and again without end.
constexpr double kLatestEventTime = 1e9;

// Each entry holds a "Time" and exactly one change; anything else is
// reported and skipped.
static void readModemEvents(const Value& root, TelephonyRecording& out, std::vector<std::string>& problems) {
  ValueRef list = root.entry("ModemEvents");
  if (!list) return;
  if (!list->is(Kind::Array)) {
    problems.push_back("\"ModemEvents\" is not an array");
    return;
  }
  size_t index = 0;
  for (const ValueRef& element : list->elements()) {
    // The index advances for skipped entries too, so the number in a message is the entry's
    // position in the array, counted from 0.
    const std::string where = "modem event " + std::to_string(index++);
    if (!element || !element->is(Kind::Dictionary)) {
      problems.push_back(where + " is not a dictionary, skipped");
      continue;
    }
    TelephonyRecording::ModemEvent event;
    ValueRef time = element->entry("Time");
    // NaN compares false with both limits, so it needs the isfinite test. The upper limit of 1e9
    // seconds is 1e18 nanoseconds, which fits a signed 64-bit count (about 9.2e18); 1e12 seconds
    // would not.
    if (!time || !time->is(Kind::Number) || !time->numberAs(event.time) || !std::isfinite(event.time) ||
        event.time < 0 || event.time > kLatestEventTime) {
      problems.push_back(where + " has no usable \"Time\", skipped");
      continue;
    }
    ValueRef status = element->entry("RegistrationStatus");
    ValueRef carrier = element->entry("CarrierBundleChanged");
    ValueRef message = element->entry("BasebandMessage");
    ValueRef call = element->entry("EmergencyCall");
    ValueRef callback = element->entry("EmergencyCallbackMode");
    ValueRef lte = element->entry("E911OverLte");
    ValueRef failing = element->entry("FailingEmergencyQueries");
    // Counts the changes present. "OverWifi" is left out because it only qualifies
    // "EmergencyCall": an entry with both still counts as one change. From here on exactly one of
    // the seven is non-null, which the branches below depend on.
    if ((status ? 1 : 0) + (carrier ? 1 : 0) + (message ? 1 : 0) + (call ? 1 : 0) + (callback ? 1 : 0) +
            (lte ? 1 : 0) + (failing ? 1 : 0) !=
        1) {
      problems.push_back(where + " needs exactly one change, skipped");
      continue;
    }
    int64_t code = 0;
    if (call || callback || lte) {
      const ValueRef& flag = call ? call : callback ? callback : lte;
      ValueRef wifi = element->entry("OverWifi");
      // "OverWifi" is accepted only beside "EmergencyCall" and only as a boolean; next to another
      // change it causes the whole event to be skipped.
      if (!flag->is(Kind::Boolean) || (wifi && (!call || !wifi->is(Kind::Boolean)))) {
        problems.push_back(where + ": an emergency change is not a boolean, skipped");
        continue;
      }
      event.kind = call ? TelephonyRecording::ModemEvent::Kind::EmergencyCall
                   : callback ? TelephonyRecording::ModemEvent::Kind::CallbackMode
                              : TelephonyRecording::ModemEvent::Kind::E911OverLte;
      event.on = flag->boolValue();
      event.overWifi = wifi && wifi->boolValue();
    } else if (failing) {
      bool usable = failing->is(Kind::Array);
      // Stops at the first element that is not a known name. Names gathered before that are
      // dropped with the local event. An empty array never enters the loop and stays usable,
      // giving an event with no failing reads.
      for (size_t i = 0; usable && i < failing->size(); ++i) {
        const ValueRef& name = failing->elements()[i];
        usable = name && name->is(Kind::String) &&
                 std::find_if(kEmergencyQueries, kEmergencyQueries + kEmergencyQueryCount,
                              [&](const char* q) { return name->str() == q; }) !=
                     kEmergencyQueries + kEmergencyQueryCount;
        if (usable) event.failing.push_back(name->str());
      }
      if (!usable) {
        problems.push_back(where + ": \"FailingEmergencyQueries\" is not a list of emergency reads, skipped");
        continue;
      }
      event.kind = TelephonyRecording::ModemEvent::Kind::QueryErrors;
    } else if (status) {
      if (!status->is(Kind::String)) {
        problems.push_back(where + ": \"RegistrationStatus\" is not a string, skipped");
        continue;
      }
      event.kind = TelephonyRecording::ModemEvent::Kind::Registration;
      event.status = status->str();
    } else if (carrier) {
      // A false value is rejected like a wrong kind, since the event carries no flag and could
      // only mean that a change took place.
      if (!carrier->is(Kind::Boolean) || !carrier->boolValue()) {
        problems.push_back(where + ": \"CarrierBundleChanged\" is not true, skipped");
        continue;
      }
      event.kind = TelephonyRecording::ModemEvent::Kind::CarrierBundle;
    } else {
      // Reached only with a non-null message, as the other six were ruled out. The value is read
      // as a signed 64-bit integer so that negative and oversized numbers can be refused before
      // the cast: 0xE3FF8000 is 3825172480, which is too large for int32_t but fits uint32_t.
      if (!message->is(Kind::Number) || message->isFloat() || !message->numberAs(code) || code < 0 ||
          code > UINT32_MAX) {
        problems.push_back(where + ": \"BasebandMessage\" is not an unsigned 32-bit integer, skipped");
        continue;
      }
      event.kind = TelephonyRecording::ModemEvent::Kind::Baseband;
      event.message = static_cast<uint32_t>(code);
    }
    out.modemEvents.push_back(std::move(event));
  }
  // Stable, so events with equal times keep the order in which the recording lists them.
  std::stable_sort(out.modemEvents.begin(), out.modemEvents.end(),
                   [](const TelephonyRecording::ModemEvent& a, const TelephonyRecording::ModemEvent& b) {
                     return a.time < b.time;
                   });
}

// `problems` is only appended to, so a caller that reuses the vector sees older entries as well. A
// true result may come with problems: once the root is known to be a dictionary, bad parts are
// left out and the rest is kept.
bool TelephonyRecording::parse(const void* bytes, size_t length, TelephonyRecording& out,
                               std::vector<std::string>& problems) {
  // Reset before decoding, so a failed parse leaves the defaults and nothing from an earlier
  // recording.
  out = TelephonyRecording{};
  plist::Error error;
  ValueRef root = plist::decode(bytes, length, &error);
  if (!root) {
    problems.push_back("not a property list: " + error.description);
    return false;
  }
  if (!root->is(Kind::Dictionary)) {
    problems.push_back("recording is not a dictionary");
    return false;
  }
  // Unlike the radio technology, this stays unset when missing or of the wrong kind, so an absent
  // state differs from an empty text.
  if (ValueRef status = root->entry("RegistrationStatus")) {
    if (status->is(Kind::String)) out.registrationStatus = status->str();
    else problems.push_back("\"RegistrationStatus\" is not a string");
  }
  out.radioTechnology = stringEntry(*root, "RadioTechnology", problems);
  for (size_t i = 0; i < kModemKeyCount; ++i) {
    ValueRef v = root->entry(kModemKeys[i].name);
    if (!v) continue;
    // Integers only where a number is asked for: the server's answers are whole.
    if (!v->is(kModemKeys[i].kind) || (v->is(Kind::Number) && v->isFloat())) {
      problems.push_back(std::string("\"") + kModemKeys[i].name + "\" has the wrong kind, skipped");
      continue;
    }
    out.modem[kModemKeys[i].name] = v;
  }
  // Converts into a local first, so a rejected value leaves the default in `into` untouched. A
  // missing key keeps the default without a report.
  auto intSetting = [&](const char* key, int32_t& into) {
    ValueRef v = root->entry(key);
    if (!v) return;
    int32_t n = 0;
    if (!v->is(Kind::Number) || v->isFloat() || !v->numberAs(n)) {
      problems.push_back(std::string("\"") + key + "\" is not an integer, skipped");
      return;
    }
    into = n;
  };
  intSetting("NetworkTimeAnswer", out.networkTimeAnswer);
  intSetting("CellTrackingLimit", out.cellTrackingLimit);
  if (ValueRef v = root->entry("CellTrackingRefused")) {
    if (v->is(Kind::Boolean)) out.cellTrackingRefused = v->boolValue();
    else problems.push_back("\"CellTrackingRefused\" is not a boolean, skipped");
  }
  if (ValueRef v = root->entry("TrackedCells")) {
    // The elements are not checked here, so whoever reads them has to test each one's kind.
    if (v->is(Kind::Array)) out.trackedCells = v->elements();
    else problems.push_back("\"TrackedCells\" is not an array, skipped");
  }
  // Must come before the frames: a recording with no "Frames", or with one that is not an array,
  // returns early below and would otherwise lose its events.
  readModemEvents(*root, out, problems);
  ValueRef frames = root->entry("Frames");
  if (!frames) return true;
  if (!frames->is(Kind::Array)) {
    problems.push_back("\"Frames\" is not an array");
    return true;
  }
  size_t index = 0;
  for (const ValueRef& element : frames->elements()) {
    const std::string where = "frame " + std::to_string(index++);
    if (!element || !element->is(Kind::Dictionary)) {
      problems.push_back(where + " is not a dictionary, skipped");
      continue;
    }
    ValueRef time = element->entry("Time");
    ValueRef cells = element->entry("Cells");
    double seconds = 0;
    if (!time || !time->is(Kind::Number) || !time->numberAs(seconds) || !std::isfinite(seconds) || seconds < 0) {
      problems.push_back(where + " has no usable \"Time\", skipped");
      continue;
    }
    // Each frame kept has a non-null array, so cellsAt and other readers can use it without a
    // test.
    if (!cells || !cells->is(Kind::Array)) {
      problems.push_back(where + " has no \"Cells\" array, skipped");
      continue;
    }
    out.frames.push_back(Frame{seconds, cells});
  }
  std::stable_sort(out.frames.begin(), out.frames.end(),
                   [](const Frame& a, const Frame& b) { return a.time < b.time; });
  return true;
}

bool TelephonyRecording::load(const std::string& path, TelephonyRecording& out, std::vector<std::string>& problems) {
  plist::Error error;
  ValueRef root = plist::readFile(path, &error);
  if (!root) {
    out = TelephonyRecording{};
    problems.push_back(path + ": " + error.description);
    return false;
  }
  // The decoded tree is encoded again as binary because parse takes bytes; this way a file goes
  // through the same validation, whatever property list format readFile took it from.
  std::vector<uint8_t> bytes;
  if (!plist::encode(*root, plist::Format::Binary, bytes, &error)) {
    problems.push_back(path + ": " + error.description);
    return false;
  }
  return parse(bytes.data(), bytes.size(), out, problems);
}

}  // namespace plat::telephony
