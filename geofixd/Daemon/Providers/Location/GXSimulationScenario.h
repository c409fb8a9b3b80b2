// GXSimulationScenario: the reader of simulation scenario files and the
// archived form of one simulated location.
//
// A scenario is a property list (XML or binary) whose root dictionary holds
// "Locations", an array with one data item per location, and optionally
// "Options", a dictionary of replay options. Each data item is a keyed
// archive (platform/ipc/KeyedArchive.h) of one location object, class
// kGXSimulationLocationClass, whose fields carry a GXClientLocation and,
// optionally, the odometer fields of its companion record; no other class is
// admitted. The bytes come from outside: every fault is logged at
// ERROR with the daemon's texts and either refuses the whole scenario (bad
// root or shape) or skips the element (bad location); nothing throws.
//
// Stateless; any thread.
//
//   GXSimulationScenario scenario;
//   if (GXSimulationScenarioParse(bytes.data(), bytes.size(), scenario)) use(scenario.locations);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"
#include "platform/value/Value.h"

inline constexpr const char* kGXSimulationLocationClass = "GXLocation";
// A scenario is a list of points: a file far beyond any real one is refused
// rather than read into memory whole.
inline constexpr size_t kGXSimulationScenarioMaxBytes = size_t{64} << 20;

// The archived keys of the companion record's odometer fields. A location
// object carries them as a whole: with "odometer" present (a number) the other
// three default to the empty record's values.
inline constexpr const char* kGXSimulationOdometerKey = "odometer";
inline constexpr const char* kGXSimulationDeltaDistanceKey = "deltaDistance";
inline constexpr const char* kGXSimulationDeltaDistanceAccuracyKey = "deltaDistanceAccuracy";
inline constexpr const char* kGXSimulationTimestampGpsKey = "timestampGps";

// One simulated location with the companion record the simulated provider
// publishes beside it (the empty record unless the object carried an
// odometer). Converts from a plain location, whose companion stays empty.
struct GXSimulatedLocation : GXClientLocation {
  GXClientLocationPrivate companion;

  GXSimulatedLocation() = default;
  GXSimulatedLocation(const GXClientLocation& location) : GXClientLocation(location) {}  // NOLINT: a plain fix
};

struct GXSimulationScenario {
  std::vector<GXSimulatedLocation> locations;
  // Each present only when given as a number that converts without loss; the
  // three doubles only when GXSimulationReplayValueIsAcceptable too.
  std::optional<int32_t> simulationType;      // "VodeduzuZeliveryBehavior"
  std::optional<int32_t> repeatBehavior;      // "LocationRepeatBehavior"
  std::optional<double> locationInterval;     // "LocationInterval", seconds
  std::optional<double> locationSpeed;        // "LocationSpeed", m/s
  std::optional<double> intermediateDistance; // "LocationIntermediateDistance", metres
};

// A replay interval, speed or intermediate distance the controller can take,
// from a scenario or the simulation port alike: finite and not negative. An
// infinite one makes the next fix never due, or (a speed) due at once, again
// and again.
bool GXSimulationReplayValueIsAcceptable(double value);

// False (logged) when the bytes are no property list with a dictionary root,
// or "Locations" is missing or no array, or "Options" is present and no
// dictionary. Bad elements are logged with their index and skipped.
bool GXSimulationScenarioParse(const uint8_t* bytes, size_t length, GXSimulationScenario& out);

// The keyed-archive dictionary of one location, and back (false for any other
// class or a field of the wrong kind). The odometer keys are written only
// when the companion has an odometer (>= 0); read, a non-finite one is refused.
plat::ValueRef GXSimulationLocationToArchiveValue(const GXSimulatedLocation& location);
bool GXSimulationLocationFromArchiveValue(const plat::Value& value, GXSimulatedLocation& location);
// The archive bytes of one location (a scenario's data item).
std::vector<uint8_t> GXSimulationLocationArchive(const GXSimulatedLocation& location);
