/*
 * Turns per-tick activity and step samples into sedentary events. Each tick stores the latest
 * inputs in two rings that move in step, then judges the whole window against the deadline and
 * after that its most recent tenth. The inputs persist between ticks, so a tick without a new step
 * count records the previous delta again.
 */
#include "geofixd/Shared/Motion/SensorCalibration/GXSedentaryAlarm.h"

#include <algorithm>

void GXSedentaryAlarm::Ring::push(uint8_t v) {
  // In a full ring this slot is the head, the oldest sample, so the head then moves on by one.
  data[(head + size) % kRingSize] = v;
  if (size < kRingSize) ++size;
  else head = (head + 1) % kRingSize;
}

void GXSedentaryAlarm::Ring::dropOldest() {
  if (size == 0) return;
  head = (head + 1) % kRingSize;
  --size;
}

void GXSedentaryAlarm::configure(int64_t now, const Configuration& c) {
  fDeadline = now + c.startOffset;
  fPeriod = c.periodInterval;
  fReminder = c.reminderInterval;
  fAutoReschedule = c.autoReschedule != 0;
  // Whole ticks, rounded down: 300 s is 300000 / 2560 = 117 ticks and 60 s is 23.
  const auto ticks = [this](uint32_t seconds) { return fTickInterval == 0 ? 0u : seconds * 1000u / fTickInterval; };
  fWindowLength = std::min(ticks(c.activeWindow), kMaxWindowTicks);
  fActiveTickThreshold = std::min(ticks(c.activeThreshold), fWindowLength);
  fStepThreshold = c.stepCountThreshold;
}

void GXSedentaryAlarm::reset() {
  fDeadline = 0;
  fPeriod = 0;
  fReminder = 0;
  fAutoReschedule = false;
  fWindowLength = 0;
  fActiveTickThreshold = 0;
  fActivity.clear();
  fSteps.clear();
}

// Any nonzero override counts as active, whatever the argument.
void GXSedentaryAlarm::setActivity(bool active) { fActivityFlag = fActivityOverride != 0 ? 1 : active ? 1 : 0; }

void GXSedentaryAlarm::setStepCount(int32_t count) {
  // The low 8 bits of the difference, also when the count went down.
  fStepDelta = static_cast<uint8_t>(static_cast<uint32_t>(count) - static_cast<uint32_t>(fLastStepCount));
  fLastStepCount = count;
}

void GXSedentaryAlarm::tick(int64_t now) {
  // Runs before the new sample is stored, so that sample becomes the first of the next period.
  if (fFired && now >= fDeadline) {
    fActivity.clear();
    fSteps.clear();
    fFired = false;
  }
  // With a window of 0 this holds even for empty rings, where dropOldest does nothing; one sample
  // then remains after each tick.
  if (fActivity.size >= fWindowLength) {
    fActivity.dropOldest();
    fSteps.dropOldest();
  }
  fActivity.push(fActivityFlag);
  fSteps.push(fStepDelta);
  evaluateDeadline(now);
  evaluateRecent(now);
}

void GXSedentaryAlarm::evaluateDeadline(int64_t now) {
  if (now < fDeadline || fActivity.size == 0 || fSteps.size == 0) return;
  uint32_t a = 0, s = 0;
  for (size_t i = 0; i < fActivity.size; ++i) a += fActivity[i];
  for (size_t i = 0; i < fActivity.size && i < fSteps.size; ++i) s += fSteps[i];
  // Taken before the deadline is moved below, so the event refers to the period just judged. It is
  // zero or negative here.
  const int64_t offset = fDeadline - now;
  int32_t type;
  bool didWake;
  if (a < fActiveTickThreshold && s < fStepThreshold) {
    const uint64_t late = static_cast<uint64_t>(-offset);
    // With deadline 0, period 300 and reminder 60, a still user gets nothing at 59, a reminder at
    // 60 and the alarm at 300.
    if (late < fPeriod) {
      if (late < fReminder) return;
      type = a > 0 || s > 0 ? kReminderWithActivity : kReminder;
      didWake = true;
    } else {
      type = kAlarm;
      didWake = false;
      if (fAutoReschedule) fDeadline += static_cast<int64_t>(fPeriod);
      fFired = true;
    }
  } else {
    type = kActive;
    didWake = true;
    if (fAutoReschedule) fDeadline += static_cast<int64_t>(fPeriod);
    fFired = true;
  }
  if (type != fLastEventType || fLastEventType == kActive) send(static_cast<int16_t>(offset), now, type, didWake);
  fLastEventType = type;
}

void GXSedentaryAlarm::evaluateRecent(int64_t now) {
  if (fActivity.size == 0 || fSteps.size == 0) return;
  // A window of 117 ticks with threshold 23 looks at the last 11 samples and needs 2 active ones.
  // Under 10 ticks both the sample count and the threshold become 0, so the result is active.
  const size_t n = std::min<size_t>(fWindowLength / 10, fActivity.size);
  uint32_t a = 0, s = 0;
  for (size_t i = fActivity.size - n; i < fActivity.size; ++i) a += fActivity[i];
  for (size_t i = fSteps.size - std::min(n, fSteps.size); i < fSteps.size; ++i) s += fSteps[i];
  const bool active = a >= fActiveTickThreshold / 10 || s >= static_cast<uint32_t>(fStepThreshold / 10);
  send(0, now, active ? kRecentActive : kRecentStill, false);
}

void GXSedentaryAlarm::send(int16_t startOffset, int64_t now, int32_t type, bool didWake) {
  // The event lives on the stack, so a receiver that keeps it must copy it.
  const SedentaryAlarmEvent event{startOffset, now, type, didWake};
  onSedentaryAlarm(&event);
}
