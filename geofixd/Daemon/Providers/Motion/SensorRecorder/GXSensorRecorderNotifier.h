// GXSensorRecorderNotifier: what client sessions ask of the accelerometer
// sensor recorder ("GXSensorRecorderNotifier").
//
// There is no sensor processing unit on this device: no recorder is
// installed, the recorder answers unavailable and sessions answer its five
// messages with the named error 109. The motion records subsystem fills this
// in with the recorder itself, installing it with setRecorder (as in-process
// tests do with a recorder of their own).
//
// The recorder is installed before sessions ask and outlives them; its
// operations run on the calling thread and may be called from any thread.
//
//   if (!GXSensorRecorderNotifier::isAvailable()) named error 109;
//   GXSensorRecorderNotifier::recorder()->getSensorRecordData(id, region, size);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

class GXSensorRecorderNotifier {
 public:
  // The recorder's operations the sessions call.
  class Recorder {
   public:
    virtual ~Recorder() = default;
    // Copies the recorded block of `identifier` into `buffer` (at most
    // `size` bytes); false when the database is inaccessible or nothing
    // matches.
    virtual bool getSensorRecordData(uint64_t identifier, uint8_t* buffer, size_t size) = 0;
    // Asks for accelerometer data to be recorded for `seconds`.
    virtual void recordDataFor(double seconds) = 0;
  };

  // Whether the sensor processing unit (a recorder) is present.
  static bool isAvailable() { return recorder() != nullptr; }
  static Recorder* recorder() { return slot().load(); }
  // Not owned; null removes it.
  static void setRecorder(Recorder* recorder) { slot().store(recorder); }

 private:
  static std::atomic<Recorder*>& slot() {
    static std::atomic<Recorder*> installed{nullptr};
    return installed;
  }
};
