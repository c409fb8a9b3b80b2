// plat::hid::IioBackend: sensor services over the kernel's IIO devices, as
// plain files under the root: <root>/sys/bus/iio/devices/iio:deviceN (the
// attributes) and <root>/dev/iio:deviceN (the buffer; tests use a FIFO).
//
// A device is a service when its scan elements hold x, y and z of accel,
// anglvel or magn, or pressure: accelerometer (13, 0xFF00/3), gyro (20,
// 0xFF00/9), magnetometer (21, 0xFF00/10), pressure (31, 0x20/0x31); a
// device that is none of these, or whose channels cannot be read, is
// reported in problems and skipped, so no sensor is invented. Values are
// (raw + offset) * scale, then turned into the daemon's units: m/s² into g
// with the sign flipped (face up reads z = -1 g), gauss into µT, rad/s and
// kPa unchanged. A record is stamped with the machine time it was read.
//
// "ReportInterval" (µs) writes sampling_frequency (Hz) and enables the
// buffer; 0 disables it, and records read meanwhile are dropped. A bad
// record size or scan type is reported once and the device stops.
//
//   auto backend = plat::hid::IioBackend::open();
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/hid/IioScanDecoder.h"
#include "platform/hid/SensorBackend.h"
#include "platform/status/StatusOr.h"

namespace plat {
class RunLoopFdWatch;
}

namespace plat::hid {

class IioBackend : public SensorBackend {
 public:
  static StatusOr<std::unique_ptr<IioBackend>> open();
  ~IioBackend() override;

  void start(RunLoop& loop, Sink sink) override;
  void stop() override;

 private:
  struct Device {
    std::string sysfs;  // its attribute folder
    std::string node;   // its buffer
    int32_t eventType = 0;
    double scale = 1;
    double offset = 0;
    double unit = 1;  // daemon units per IIO unit
    unsigned axes = 3;
    std::unique_ptr<IioScanDecoder> decoder;
    std::vector<size_t> valueSlots;  // the decoder's value index of each axis
    int fd = -1;
    std::shared_ptr<RunLoopFdWatch> watch;
    std::vector<uint8_t> pending;
    std::vector<int64_t> values;
    int32_t intervalUs = 0;
    bool failed = false;
  };

  IioBackend() = default;
  void intervalChanged(size_t index);
  void drain(size_t index);

  std::vector<Device> devices_;
  RunLoop* loop_ = nullptr;
  Sink sink_;
  Event event_;
};

}  // namespace plat::hid
