#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/GXActivityAlarmConcentrator.h"

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXNameValuePair.h"

GXActivityAlarmConcentrator* GXActivityAlarmConcentrator::instance() {
  // Made once, also when threads race; never destroyed.
  static GXActivityAlarmConcentrator* const concentrator = []() -> GXActivityAlarmConcentrator* {
    GXMotionCoprocessorInterface* coprocessor = GXMotionCoprocessorInterface::instance(0);
    if (coprocessor == nullptr) return nullptr;
    return new GXActivityAlarmConcentrator(*coprocessor);
  }();
  return concentrator;
}

GXActivityAlarmConcentrator::GXActivityAlarmConcentrator(GXMotionCoprocessorAlarmInterface& alarms)
    : BasicMutex("GXActivityAlarmConcentrator", true, true), fAlarms(alarms) {
  fAlarms.setActivityAlarmHandler(
      [this](uint32_t trigger, bool wake, double elapsed) { return alarmHandler(trigger, elapsed, wake); });
}

GXActivityAlarmConcentrator::~GXActivityAlarmConcentrator() {
  fAlarms.setActivityAlarmHandler(nullptr);
  std::array<AlarmSet, kTriggerCount> sets;
  {
    GXMutexGuard guard(*this);
    sets.swap(fSets);
    for (const AlarmSet& set : sets) {
      for (const auto& alarm : set) alarm->detach();
    }
  }
}

plat::ValueRef GXActivityAlarmConcentrator::alarmInfo(const MVActivityAlarm& alarm) {
  plat::ValueRef info = plat::Value::dictionary();
  info->setEntry("BundleID", plat::Value::string(alarm.bundleId()));
  info->setEntry("Executable", plat::Value::string(alarm.executable()));
  info->setEntry("AlarmTrigger", plat::Value::int32(static_cast<int32_t>(alarm.trigger())));
  info->setEntry("AlarmDuration", plat::Value::float64(alarm.duration()));
  return info;
}

void GXActivityAlarmConcentrator::logAction(const char* action, const MVActivityAlarm& alarm) {
  if (!GXPowerEventLogIsEnabled()) return;
  GXNameValuePair event;
  event.set("Action", plat::Value::string(action));
  event.set("BundleID", plat::Value::string(alarm.bundleId()));
  event.set("Executable", plat::Value::string(alarm.executable()));
  event.set("AlarmTrigger", alarm.trigger());
  event.set("AlarmDuration", alarm.duration());
  GXPowerEventLogRegisteredEvent(event, "geofixd");
}

void GXActivityAlarmConcentrator::addAlarm(const std::shared_ptr<MVActivityAlarm>& alarm) {
  if (!alarm) return;
  GXMutexGuard guard(*this);
  AlarmSet& set = fSets[alarm->trigger()];
  const bool shortest = set.empty() || alarm->duration() < (*set.begin())->duration();
  logAction("Add", *alarm);
  set.insert(alarm);
  if (shortest) fAlarms.setActivityAlarm(alarm->trigger(), alarm->duration());
}

void GXActivityAlarmConcentrator::removeAlarm(const MVActivityAlarm* alarm) {
  if (alarm == nullptr) return;
  GXMutexGuard guard(*this);
  AlarmSet& set = fSets[alarm->trigger()];
  auto it = set.find(alarm);
  if (it == set.end()) {
    GXLOG_ERROR("Removing an alarm which has not been added.\n");
    return;
  }
  const bool wasFirst = it == set.begin();
  const uint32_t trigger = alarm->trigger();
  logAction("Remove", *alarm);
  set.erase(it);  // may destroy the alarm: nothing of it is read after this
  if (set.empty()) {
    fAlarms.clearActivityAlarm(trigger);
  } else if (wasFirst) {
    fAlarms.setActivityAlarm(trigger, (*set.begin())->duration());
  }
}

double GXActivityAlarmConcentrator::alarmHandler(uint32_t trigger, double elapsed, bool wake) {
  GXMutexGuard guard(*this);
  if (trigger >= kTriggerCount) {
    GXLOG("Generic", kGXLogWarning, "Invalid trigger.trigger,%u\n", trigger);
    return -1;
  }
  AlarmSet& set = fSets[trigger];
  auto it = set.begin();
  while (it != set.end() && (*it)->duration() <= elapsed) {
    (*it)->fire();
    logAction(wake ? "Wake" : "Fire", **it);
    it = set.erase(it);
  }
  return set.empty() ? -1 : (*set.begin())->duration();
}

void GXActivityAlarmConcentrator::resendAlarms() {
  GXMutexGuard guard(*this);
  for (uint32_t trigger = 0; trigger < kTriggerCount; ++trigger) {
    if (!fSets[trigger].empty()) fAlarms.setActivityAlarm(trigger, (*fSets[trigger].begin())->duration());
  }
}

plat::ValueRef GXActivityAlarmConcentrator::copyAlarmInfo() {
  GXMutexGuard guard(*this);
  plat::ValueRef list = plat::Value::array();
  for (const AlarmSet& set : fSets) {
    for (const auto& alarm : set) list->append(alarmInfo(*alarm));
  }
  return list;
}

size_t GXActivityAlarmConcentrator::alarmCount(uint32_t trigger) {
  GXMutexGuard guard(*this);
  return trigger < kTriggerCount ? fSets[trigger].size() : 0;
}
