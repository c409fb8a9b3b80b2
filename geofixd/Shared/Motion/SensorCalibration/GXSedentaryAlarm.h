// GXSedentaryAlarm: decides from per-tick observations whether the user has
// sat still too long. Its owner configures it when a sedentary timer starts,
// feeds it the motion state, a workout override and the step count, calls
// tick every 2.56 s and receives its events through onSedentaryAlarm.
//
// Per tick it records whether the user counted as active and the steps since
// the previous step count, in two rings of 71 samples (a push into a full
// ring overwrites the oldest; a window longer than 71 ticks acts as 71).
// From the deadline on it judges the window (event 0 or 3: reminder, 1:
// alarm, 2: active; sent once per change of type, 2 at every qualifying
// tick); at every tick it judges the last tenth of the window (6: still, 7:
// active). Unconfigured (all zero) every tick counts as enough activity.
//
// No clock, thread or storage of its own: the owner calls everything on one
// thread and passes the time in whole seconds of its monotonic clock.
//
//   struct Owner : GXSedentaryAlarm {
//     void onSedentaryAlarm(const SedentaryAlarmEvent* e) override { ... }
//   } alarm;
//   alarm.configure(now, {3600, 3600, 600, 1, 300, 60, 20});
//   alarm.setActivity(moving); alarm.setStepCount(steps); alarm.tick(now);
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class GXSedentaryAlarm {
 public:
  struct Configuration {
    int16_t startOffset = 0;         // s: deadline = configuration time + this
    uint16_t periodInterval = 0;     // s: one sedentary period
    uint16_t reminderInterval = 0;   // s after the deadline from which reminders go out
    uint8_t autoReschedule = 0;      // move the deadline on by a period after an alarm or active result
    uint16_t activeWindow = 0;       // s: the sliding window
    uint16_t activeThreshold = 0;    // s of activity in the window that is enough
    uint8_t stepCountThreshold = 0;  // steps in the window that are enough
  };

  struct SedentaryAlarmEvent {
    int16_t startOffset;  // s: the start time is firedTime + this
    int64_t firedTime;    // s: the tick's time
    int32_t type;
    bool didWake;
  };

  enum EventType : int32_t {
    kReminder = 0,
    kAlarm = 1,
    kActive = 2,
    kReminderWithActivity = 3,
    kRecentStill = 6,
    kRecentActive = 7,
    kNoEvent = 8,
  };

  static constexpr size_t kRingSize = 71;
  static constexpr uint32_t kMaxWindowTicks = 118;

  GXSedentaryAlarm() = default;
  virtual ~GXSedentaryAlarm() = default;
  GXSedentaryAlarm(const GXSedentaryAlarm&) = delete;
  GXSedentaryAlarm& operator=(const GXSedentaryAlarm&) = delete;

  virtual void onSedentaryAlarm(const SedentaryAlarmEvent* event) = 0;

  void configure(int64_t now, const Configuration& configuration);
  void reset();
  void setActivity(bool active);
  void setActivityOverride(int32_t type) { fActivityOverride = type; }
  void setStepCount(int32_t count);
  void tick(int64_t now);

  int64_t deadline() const { return fDeadline; }
  uint32_t windowLength() const { return fWindowLength; }
  uint32_t activeTickThreshold() const { return fActiveTickThreshold; }
  uint8_t activityFlag() const { return fActivityFlag; }
  uint8_t stepDelta() const { return fStepDelta; }
  size_t samples() const { return fActivity.size; }
  bool fired() const { return fFired; }

 private:
  // Oldest first; a push into a full ring overwrites the oldest.
  struct Ring {
    std::array<uint8_t, kRingSize> data{};
    size_t head = 0;
    size_t size = 0;
    void push(uint8_t v);
    void dropOldest();
    void clear() { head = size = 0; }
    uint8_t operator[](size_t i) const { return data[(head + i) % kRingSize]; }
  };

  void evaluateDeadline(int64_t now);
  void evaluateRecent(int64_t now);
  void send(int16_t startOffset, int64_t now, int32_t type, bool didWake);

  uint32_t fTickInterval = 2560;  // ms
  int64_t fDeadline = 0;
  uint64_t fPeriod = 0;
  uint64_t fReminder = 0;
  bool fAutoReschedule = false;
  uint32_t fWindowLength = 0;
  uint32_t fActiveTickThreshold = 0;
  uint8_t fStepThreshold = 0;
  uint8_t fActivityFlag = 0;
  int32_t fActivityOverride = 0;
  uint8_t fStepDelta = 0;
  int32_t fLastStepCount = 0;
  int32_t fLastEventType = kNoEvent;
  bool fFired = false;
  Ring fActivity;
  Ring fSteps;
};
