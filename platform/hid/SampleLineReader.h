// plat::hid::SampleLineReader: the sample lines of a sensor recording (and of
// the daemon's text sensor log, which reads as one).
//
// One sample a line, in the daemon's own text form (docs/sensor-recordings.md):
//   Type,Accelerometer,x,<f>,y,<f>,z,<f>,timestamp,<f>
//   Type,Gyro,x,<f>,y,<f>,z,<f>,timestamp,<f>,subType,<u32>,sampleNum%3,<n>,triggerEnabled,<n>,triggerOn,<n>
//   Type,Magnetometer,x,<f>,y,<f>,z,<f>,timestamp,<f>
//   Type,Pressure,pressure,<f>,temperature,<f>,timestamp,<f>
// Text before "Type," (a log record's prefix) and trailing white space are
// ignored. The keys come in exactly this order; every number is finite and
// the timestamp (the offset from the timeline's start) is not negative.
// Anything else is a bad line: parse() says why, parseAll() reports it with
// its line number and goes on with the next line. Nothing here allocates per
// number or trusts a length; any bytes are safe input.
//
//   std::vector<plat::Status> errors;
//   auto samples = plat::hid::SampleLineReader::parseAll(text, &errors);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/status/Status.h"
#include "platform/status/StatusOr.h"

namespace plat::hid {

class SampleLineReader {
 public:
  enum class Kind { kAccelerometer, kGyro, kMagnetometer, kPressure };

  struct Sample {
    Kind kind = Kind::kAccelerometer;
    double offset = 0;  // seconds from the timeline's start
    double x = 0, y = 0, z = 0;
    uint32_t flags = 0;  // gyro: the flags word ("subType")
    double pressure = 0;
    double temperature = 0;
  };

  static StatusOr<Sample> parse(std::string_view line);
  // The good lines' samples, in order; a bad line adds an INVALID_ARGUMENT
  // status naming its line number to `errors` (when given).
  static std::vector<Sample> parseAll(std::string_view text, std::vector<Status>* errors);
};

}  // namespace plat::hid
