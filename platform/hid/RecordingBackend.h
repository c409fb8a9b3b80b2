// plat::hid::RecordingBackend: sensor services replayed from a recording (a
// profile and its samples file, docs/sensor-recordings.md).
//
// load() takes the profile's platform path (mapped under the root). The
// recording decides activities and alarms, so it must be trustworthy: the
// profile and the samples file must resolve inside the root, be plain files
// owned by root or by the user the process runs as, and neither they nor
// their folder may be writable by others; otherwise load() refuses with
// PERMISSION_DENIED. The samples file may be gzip-compressed.
//
// Services are exactly the profile's sensors, each with its usage pair and
// the properties of the registry entry of the same name; the registry holds
// the profile's entries and one "EVHIDEventService" entry per service.
// Samples of a sensor the profile lacks are dropped (reported in problems).
//
// The timeline starts when load() returns (plat::Clock, so a ManualClock
// moves it). A sample is stamped at the start plus its offset (machine time)
// and delivered no earlier; a service delivers only while its
// "ReportInterval" (microseconds) is positive, and never two samples whose
// stamps lie closer than that interval: the ones between are skipped, as are
// the ones whose time passes while the interval is 0. A late delivery keeps
// its stamp. Pressure samples also set the service's
// "ZarvoVoltageDictionary" {"PRESSURE_TEMP": degrees Celsius * 100}.
//
//   auto backend = plat::hid::RecordingBackend::load("/var/mobile/rec/profile.plist");
//   if (!backend.ok()) GXLOG_ERROR(...);
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/hid/SampleLineReader.h"
#include "platform/hid/SensorBackend.h"
#include "platform/status/StatusOr.h"

namespace plat {
class RunLoopTimer;
}

namespace plat::hid {

class RecordingBackend : public SensorBackend {
 public:
  static StatusOr<std::unique_ptr<RecordingBackend>> load(const std::string& platformPath);
  ~RecordingBackend() override;

  void start(RunLoop& loop, Sink sink) override;
  void stop() override;

  // Machine time (nanoseconds) of the timeline's start.
  uint64_t timelineStart() const { return start_; }

 private:
  struct Track {
    int32_t eventType = 0;
    SampleLineReader::Kind kind = SampleLineReader::Kind::kAccelerometer;
    std::vector<SampleLineReader::Sample> samples;
    std::vector<uint64_t> stamps;  // machine time, whole microseconds
    size_t next = 0;
    uint64_t intervalNs = 0;
    uint64_t lastStamp = 0;
    bool delivered = false;
  };

  RecordingBackend() = default;
  void intervalChanged(size_t index);
  void fire();
  // The earliest stamp some track may deliver next, or UINT64_MAX.
  uint64_t nextDueLocked(size_t index) const;
  void armLocked(uint64_t now);

  uint64_t start_ = 0;
  std::mutex mutex_;
  std::vector<Track> tracks_;
  std::shared_ptr<RunLoopTimer> timer_;
  RunLoop* loop_ = nullptr;
  Sink sink_;
  std::vector<std::pair<size_t, size_t>> due_;  // (track, sample) of one firing, reused
  Event event_;
};

}  // namespace plat::hid
