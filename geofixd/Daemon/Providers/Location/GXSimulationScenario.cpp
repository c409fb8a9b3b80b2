/*
 * Converts simulated locations to and from keyed-archive dictionaries and reads a whole scenario
 * property list into a GXSimulationScenario. Three static tables tie archive keys to struct
 * members, and the writer and the reader both walk them, so the two directions agree on names. The
 * parser unarchives each element, passes it to the reader, skips the ones that fail and then
 * overlays the options it accepts on the defaults. Nothing is kept between calls.
 */
#include "geofixd/Daemon/Providers/Location/GXSimulationScenario.h"

#include <cmath>
#include <string>
#include <utility>

#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/ipc/KeyedArchive.h"
#include "platform/plist/Plist.h"

namespace {

struct DoubleField {
  const char* key;
  double GXClientLocation::*member;
};

// A row added here is both written and read. Latitude and longitude are handled apart because they
// sit inside the nested coordinate, which a pointer to a member of GXClientLocation can't reach,
// and because the reader requires them.
constexpr DoubleField kDoubles[] = {
    {"horizontalAccuracy", &GXClientLocation::horizontalAccuracy},
    {"altitude", &GXClientLocation::altitude},
    {"verticalAccuracy", &GXClientLocation::verticalAccuracy},
    {"speed", &GXClientLocation::speed},
    {"speedAccuracy", &GXClientLocation::speedAccuracy},
    {"course", &GXClientLocation::course},
    {"courseAccuracy", &GXClientLocation::courseAccuracy},
    {"timestamp", &GXClientLocation::timestamp},
    {"lifespan", &GXClientLocation::lifespan},
};

struct IntField {
  const char* key;
  int32_t GXClientLocation::*member;
};

constexpr IntField kInts[] = {
    {"confidence", &GXClientLocation::confidence},
    {"type", &GXClientLocation::type},
    {"floor", &GXClientLocation::floor},
    {"referenceFrame", &GXClientLocation::referenceFrame},
};

struct CompanionField {
  const char* key;
  double GXClientLocationPrivate::*member;
};

// Kept apart from kDoubles because these members belong to the companion record, are written only
// when there is one, and must be finite when read.
constexpr CompanionField kCompanion[] = {
    {kGXSimulationOdometerKey, &GXClientLocationPrivate::odometer},
    {kGXSimulationDeltaDistanceKey, &GXClientLocationPrivate::deltaDistance},
    {kGXSimulationDeltaDistanceAccuracyKey, &GXClientLocationPrivate::deltaDistanceAccuracy},
    {kGXSimulationTimestampGpsKey, &GXClientLocationPrivate::timestampGps},
};

// Age is the present minus the recorded timestamp, before any shift to replay time: a fix stamped
// 500 and loaded at 800 logs 300.
void logReceived(const GXClientLocation& l) {
  GXLOG("LOCATION", kGXLogStatus,
        "Type,%s,Pos,%d,%+.10f,%+.10f,Accuracy,%.3f,Type,%d,%s,Speed,%.2f,Course,%.2f,Confidence,%d,Lifespan,%.3f,"
        "LocationTimestamp,%.3f,Age,%.3f,\n",
        "Simulation-Received", 1, l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy, l.type,
        GXLocationTypeShortName(l.type), l.speed, l.course, l.confidence, l.lifespan, l.timestamp,
        GXCommonGetCurrentReferenceTime() - l.timestamp);
}

}  // namespace

plat::ValueRef GXSimulationLocationToArchiveValue(const GXSimulatedLocation& l) {
  plat::ValueRef d = plat::Value::dictionary();
  // The reader rejects a dictionary without this exact class name.
  d->setEntry(plat::ipc::kArchiveClassKey, plat::Value::string(kGXSimulationLocationClass));
  d->setEntry("latitude", plat::Value::float64(l.coordinate.latitude));
  d->setEntry("longitude", plat::Value::float64(l.coordinate.longitude));
  for (const DoubleField& f : kDoubles) d->setEntry(f.key, plat::Value::float64(l.*(f.member)));
  for (const IntField& f : kInts) d->setEntry(f.key, plat::Value::int32(l.*(f.member)));
  // A negative odometer marks an empty companion record, so its keys are left out and reading back
  // keeps the defaults. An odometer of 0 counts as a record.
  if (l.companion.odometer >= 0) {
    for (const CompanionField& f : kCompanion) d->setEntry(f.key, plat::Value::float64(l.companion.*(f.member)));
  }
  return d;
}

// Zero passes; negative values, NaN and infinities don't.
bool GXSimulationReplayValueIsAcceptable(double value) { return std::isfinite(value) && value >= 0; }

// Missing optional keys keep the struct's defaults, but a key that is present and won't convert
// rejects the whole location.
bool GXSimulationLocationFromArchiveValue(const plat::Value& value, GXSimulatedLocation& out) {
  if (!value.is(plat::Kind::Dictionary)) return false;
  plat::ValueRef cls = value.entry(plat::ipc::kArchiveClassKey);
  if (!cls || !cls->is(plat::Kind::String) || cls->str() != kGXSimulationLocationClass) return false;
  GXSimulatedLocation l;
  plat::ValueRef lat = value.entry("latitude");
  plat::ValueRef lon = value.entry("longitude");
  if (!lat || !lon || !lat->numberAs(l.coordinate.latitude) || !lon->numberAs(l.coordinate.longitude)) return false;
  for (const DoubleField& f : kDoubles) {
    if (plat::ValueRef v = value.entry(f.key)) {
      if (!v->numberAs(l.*(f.member))) return false;
    }
  }
  for (const IntField& f : kInts) {
    if (plat::ValueRef v = value.entry(f.key)) {
      if (!v->numberAs(l.*(f.member))) return false;
    }
  }
  // The odometer fields feed running sums downstream: only finite values.
  for (const CompanionField& f : kCompanion) {
    if (plat::ValueRef v = value.entry(f.key)) {
      double d = 0;
      if (!v->numberAs(d) || !std::isfinite(d)) return false;
      l.companion.*(f.member) = d;
    }
  }
  // Assigned only after every field has converted, so a false return leaves the caller's location
  // untouched.
  out = l;
  return true;
}

std::vector<uint8_t> GXSimulationLocationArchive(const GXSimulatedLocation& location) {
  std::vector<uint8_t> bytes;
  plat::ipc::archive(*GXSimulationLocationToArchiveValue(location), bytes).ignoreError();
  return bytes;
}

bool GXSimulationScenarioParse(const uint8_t* bytes, size_t length, GXSimulationScenario& out) {
  // Reset first, so a refused file leaves a default scenario, not remains of an earlier one.
  out = GXSimulationScenario();
  plat::ValueRef root = length > 0 ? plat::plist::decode(bytes, length) : nullptr;
  if (!root || !root->is(plat::Kind::Dictionary)) {
    GXLOG_ERROR("Couldn't parse simulation scenario data\n");
    return false;
  }
  plat::ValueRef locations = root->entry("Locations");
  plat::ValueRef options = root->entry("Options");
  // Options may be absent, but options of another kind refuse the whole scenario. An empty
  // locations array is accepted and still returns true.
  if (!locations || !locations->is(plat::Kind::Array) || (options && !options->is(plat::Kind::Dictionary))) {
    GXLOG_ERROR("Couldn't get locations array for simulation scenario\n");
    return false;
  }
  GXLOG("LOCATION", kGXLogStatus, "Applying new simulation scenario with %ld locations\n",
        static_cast<long>(locations->size()));
  const plat::ipc::AllowedClasses allowed = {kGXSimulationLocationClass};
  int index = 0;
  for (const plat::ValueRef& element : locations->elements()) {
    // Counts skipped elements too, so the logged number is the position in the file's array, not
    // in out.locations. If element 0 is bad and 1 is good, the log names 0 and element 1 lands at
    // index 0.
    const int i = index++;
    if (!element->is(plat::Kind::Data)) {
      GXLOG_ERROR("Location %d for simulation scenario is of incorrect format\n", i);
      continue;
    }
    const auto& data = element->bytes();
    auto unarchived = plat::ipc::unarchive(data.data(), data.size(), allowed);
    plat::ValueRef object = unarchived.valueOr(nullptr);
    const std::string why = unarchived.ok() ? std::string() : unarchived.status().message();
    GXSimulatedLocation location;
    if (!object || !GXSimulationLocationFromArchiveValue(*object, location)) {
      // Names the best known cause: the class found in the object, else the unarchiving error.
      std::string cls = "(null)";
      if (object) {
        plat::ValueRef c = object->entry(plat::ipc::kArchiveClassKey);
        cls = c && c->is(plat::Kind::String) ? c->str() : "(none)";
      } else if (!why.empty()) {
        cls = why;
      }
      GXLOG_ERROR("Location %d for simulation scenario is of incorrect type (%s)\n", i, cls.c_str());
      continue;
    }
    logReceived(location);
    out.locations.push_back(location);
  }
  if (options) {
    int32_t i32 = 0;
    double d = 0;
    // An option of the wrong kind is ignored and the default stays.
    if (auto v = options->entry("VodeduzuZeliveryBehavior"); v && v->is(plat::Kind::Number) && v->numberAs(i32))
      out.simulationType = i32;
    if (auto v = options->entry("LocationRepeatBehavior"); v && v->is(plat::Kind::Number) && v->numberAs(i32))
      out.repeatBehavior = i32;
    // std::pair deduces const char* for each key, so names of different lengths share one type and
    // can form this list.
    for (auto [key, field] : {std::pair{"LocationInterval", &GXSimulationScenario::locationInterval},
                              std::pair{"LocationSpeed", &GXSimulationScenario::locationSpeed},
                              std::pair{"LocationIntermediateDistance", &GXSimulationScenario::intermediateDistance}}) {
      plat::ValueRef v = options->entry(key);
      if (!v || !v->is(plat::Kind::Number) || !v->numberAs(d)) continue;
      // A refused value costs only that option: an interval of -1 is logged and skipped while a
      // speed of 10 beside it still applies.
      if (!GXSimulationReplayValueIsAcceptable(d)) {
        GXLOG_ERROR("Simulation scenario option %s refused value %f\n", key, d);
        continue;
      }
      out.*field = d;
    }
  }
  return true;
}
