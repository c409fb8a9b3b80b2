// plat::telephony::TelephonyRecording: a recorded radio, the data the stand-in
// telephony server replays on a platform without a modem.
//
// A recording is a property list dictionary:
//   "RegistrationStatus"  string  registration state reported to clients
//   "RadioTechnology"     string  current radio access technology
//   "Frames"              array of dictionaries, in time order:
//       "Time"   real/integer  seconds since the server started
//       "Cells"  array         cell-monitor dictionaries (any technology)
// Recordings are outside bytes: a frame without a usable "Time" or "Cells"
// (a truncated record) is reported in `problems` and skipped; parse fails
// only when the bytes are not a property list dictionary at all.
// Pure value type, no locking.
//
//   TelephonyRecording rec; std::vector<std::string> problems;
//   if (TelephonyRecording::parse(bytes.data(), bytes.size(), rec, problems))
//     plat::ValueRef cells = rec.cellsAt(12.0);
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/value/Value.h"

namespace plat::telephony {

struct TelephonyRecording {
  struct Frame {
    double time = 0;
    ValueRef cells;  // array
  };
  std::string registrationStatus;
  std::string radioTechnology;
  std::vector<Frame> frames;

  // The cells of the latest frame at or before `seconds`; an empty array
  // before the first frame.
  ValueRef cellsAt(double seconds) const;

  static bool parse(const void* bytes, size_t length, TelephonyRecording& out,
                    std::vector<std::string>& problems);
  static bool load(const std::string& path, TelephonyRecording& out, std::vector<std::string>& problems);
};

}  // namespace plat::telephony
