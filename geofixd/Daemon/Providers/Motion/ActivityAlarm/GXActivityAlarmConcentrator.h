// GXActivityAlarmConcentrator: the process-wide keeper of activity alarms.
// The coprocessor (or its emulation) holds one alarm per trigger; the
// concentrator multiplexes any number of MVActivityAlarm objects onto those
// slots.
//
// For each of the 13 triggers it keeps the registered alarms ordered by
// duration (equal durations by address) and arms the coprocessor's trigger
// with the shortest: adding a shorter alarm re-arms it, removing the shortest
// re-arms with the next, removing the last clears the trigger. A report that
// a trigger's condition has held for `elapsed` seconds fires every alarm of
// that trigger whose duration is reached, in order, and answers the duration
// to re-arm with (-1: none). The reporting side treats a reported trigger as
// spent, so an emptied trigger is not cleared.
//
// instance() makes the one concentrator when the process has a coprocessor
// interface and answers null for the life of the process otherwise. Each
// action is logged as a power event ("geofixd": "Action" Add, Remove, Fire
// or Wake, then the alarm's info) when power-event logging is on.
//
// Thread-safe: one recursive mutex serialises the sets and every call into
// the coprocessor's alarm interface. Lock order: the concentrator, then an
// alarm.
//
//   if (GXActivityAlarmConcentrator* c = GXActivityAlarmConcentrator::instance()) list = c->copyAlarmInfo();
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Daemon/Providers/Motion/ActivityAlarm/MVActivityAlarm.h"
#include "platform/value/Value.h"

class GXMotionCoprocessorAlarmInterface;

class GXActivityAlarmConcentrator : public BasicMutex {
 public:
  static constexpr uint32_t kTriggerCount = MVActivityAlarm::kTriggerCount;

  // Shorter duration first; equal durations by lower address. Also finds an
  // alarm by its raw address.
  struct AlarmCompare {
    using is_transparent = void;
    static bool less(const MVActivityAlarm* a, const MVActivityAlarm* b) {
      if (a->duration() != b->duration()) return a->duration() < b->duration();
      return std::less<const MVActivityAlarm*>()(a, b);
    }
    bool operator()(const std::shared_ptr<MVActivityAlarm>& a, const std::shared_ptr<MVActivityAlarm>& b) const {
      return less(a.get(), b.get());
    }
    bool operator()(const std::shared_ptr<MVActivityAlarm>& a, const MVActivityAlarm* b) const {
      return less(a.get(), b);
    }
    bool operator()(const MVActivityAlarm* a, const std::shared_ptr<MVActivityAlarm>& b) const {
      return less(a, b.get());
    }
  };
  using AlarmSet = std::set<std::shared_ptr<MVActivityAlarm>, AlarmCompare>;

  // The process's concentrator over the coprocessor interface's alarms, or
  // null without an interface.
  static GXActivityAlarmConcentrator* instance();

  // Installs its handler on `alarms`, which must outlive it.
  explicit GXActivityAlarmConcentrator(GXMotionCoprocessorAlarmInterface& alarms);
  ~GXActivityAlarmConcentrator() override;

  // Null alarms are ignored.
  void addAlarm(const std::shared_ptr<MVActivityAlarm>& alarm);
  void removeAlarm(const MVActivityAlarm* alarm);
  // A report of `trigger` having held `elapsed` seconds: the duration to
  // re-arm with, or -1.
  double alarmHandler(uint32_t trigger, double elapsed, bool wake);
  // Arms every trigger that has alarms again (after a coprocessor restart).
  void resendAlarms();
  // A new array of every alarm's info, trigger by trigger in set order.
  plat::ValueRef copyAlarmInfo();
  // "BundleID", "Executable", "AlarmTrigger", "AlarmDuration".
  static plat::ValueRef alarmInfo(const MVActivityAlarm& alarm);

  // Under the lock: the alarms of one trigger (tests).
  size_t alarmCount(uint32_t trigger);

 private:
  void logAction(const char* action, const MVActivityAlarm& alarm);

  GXMotionCoprocessorAlarmInterface& fAlarms;
  std::array<AlarmSet, kTriggerCount> fSets;
};
