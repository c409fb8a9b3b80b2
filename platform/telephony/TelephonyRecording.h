// plat::telephony::TelephonyRecording: a recorded radio, the data the stand-in
// telephony server replays on a platform without a modem.
//
// A recording is a property list dictionary:
//   "RegistrationStatus"  string  registration state reported to clients
//   "RadioTechnology"     string  current radio access technology
//   "Frames"              array of dictionaries, in time order:
//       "Time"   real/integer  seconds since the server started
//       "Cells"  array         cell-monitor dictionaries (any technology)
// plus the modem's identity and state (kModemKeys: subscriber identity,
// operator names, country and network codes, signal, SIM, data indicator,
// registration information, uplink frequency, ...) and the cell-tracking
// setup ("CellTrackingLimit", "TrackedCells", "CellTrackingRefused"), and
// "ModemEvents": registration changes, new carrier settings, baseband
// messages and the emergency situation on the timeline. An emergency entry
// holds one of "EmergencyCall" (bool, with "OverWifi" bool optional),
// "EmergencyCallbackMode" (bool), "E911OverLte" (bool) or
// "FailingEmergencyQueries" (array of kEmergencyQueries names that are
// refused from then on; an empty array ends the errors).
// Recordings are outside bytes: a frame without a usable "Time" or "Cells"
// (a truncated record) or a modem entry of the wrong kind is reported in
// `problems` and skipped; parse fails only when the bytes are not a property
// list dictionary at all.
// Pure value type, no locking.
//
//   TelephonyRecording rec; std::vector<std::string> problems;
//   if (TelephonyRecording::parse(bytes.data(), bytes.size(), rec, problems))
//     plat::ValueRef cells = rec.cellsAt(12.0);
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::telephony {

// The modem answers a recording may hold, with the kind each must have.
struct ModemKey {
  const char* name;
  Kind kind;
};
extern const ModemKey kModemKeys[];
extern const size_t kModemKeyCount;
// The emergency reads a recording may make fail (the wire's request names).
extern const char* const kEmergencyQueries[];
extern const size_t kEmergencyQueryCount;

struct TelephonyRecording {
  struct Frame {
    double time = 0;
    ValueRef cells;  // array
  };
  // One entry of "ModemEvents": at `time`, the registration state becomes
  // `status`, a new carrier's settings are in place, or the baseband
  // controller sends `message`.
  struct ModemEvent {
    enum class Kind { Registration, CarrierBundle, Baseband, EmergencyCall, CallbackMode, E911OverLte, QueryErrors };
    double time = 0;
    Kind kind = Kind::Registration;
    std::string status;    // Registration
    uint32_t message = 0;  // Baseband
    bool on = false;       // EmergencyCall, CallbackMode, E911OverLte
    bool overWifi = false;  // EmergencyCall
    std::vector<std::string> failing;  // QueryErrors
  };
  // Absent: the server cannot read the registration state.
  std::optional<std::string> registrationStatus;
  std::string radioTechnology;
  std::vector<Frame> frames;
  // Modem answers by key of kModemKeys; a missing key has no answer.
  std::map<std::string, ValueRef> modem;
  // Answer of a network-time fetch request (1: requested).
  int32_t networkTimeAnswer = 1;
  // Cells the server tracks at most; -1: no limit recorded.
  int32_t cellTrackingLimit = -1;
  // Cells tracked when the server starts (kept as given, in order).
  std::vector<ValueRef> trackedCells;
  // Tracking requests answered with an error.
  bool cellTrackingRefused = false;
  // Sorted by time.
  std::vector<ModemEvent> modemEvents;

  // The modem answer for `key`, or null.
  ValueRef modemValue(const std::string& key) const;

  // The cells of the latest frame at or before `seconds`; an empty array
  // before the first frame.
  ValueRef cellsAt(double seconds) const;

  static bool parse(const void* bytes, size_t length, TelephonyRecording& out,
                    std::vector<std::string>& problems);
  static bool load(const std::string& path, TelephonyRecording& out, std::vector<std::string>& problems);
};

}  // namespace plat::telephony
