// plat::routine::wire: the messages between the daemon's routine service
// client and the routine daemon (habitd), on the named stream channel
// "com.zarvo.habitd" under the root (plat::ipc frames; each info a binary
// property list dictionary).
//
// Requests (kind 2, answered by a reply or an error reply):
//   "FetchRoutineMode"          {"Latitude", "Longitude": real} -> {"Mode": integer}
//   "FetchPlacesNear"           {"Latitude", "Longitude", "Distance": real} -> {"Places": array}
//   "FetchPlacesOfType"         {"Type": integer} -> {"Places": array}
//   "FetchAllPlaces"            -> {"Places": array}
//   "FetchNextPredictedPlaces"  {"Latitude", "Longitude", "Start", "Interval": real} -> {"Places": array}
//   "FetchPredictedPlaces"      {"Date": real} -> {"Places": array}
//   "StartVisits" / "StopVisits"
//   "StartScenarioTrigger" / "StopScenarioTrigger"  {"Type": integer}
// Messages (kind 1) from habitd: "Visit" {"Latitude", "Longitude",
// "Uncertainty", "Arrival", "Departure": real} and "ScenarioTrigger"
// {"Type": integer}.
// A place: {"Type": integer, "Latitude", "Longitude", "Uncertainty": real,
// "Identifier": string (optional)}.
//
// The bytes come from another process and are checked: a mode outside -1...1
// reads as -1; a place or visit needs finite coordinates within range and a
// finite, non-negative uncertainty; at most kMaxPlaces places are taken of a
// reply. Whatever is dropped is named in `problems` (the caller logs them as
// warnings). Pure functions, no state.
//
//   std::vector<std::string> problems;
//   int32_t mode = plat::routine::wire::decodeMode(info, problems);
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ipc/Frame.h"
#include "platform/value/Value.h"

namespace plat::routine::wire {

inline constexpr const char* kServiceName = "com.zarvo.habitd";
inline constexpr size_t kMaxPlaces = 1000;

inline constexpr const char* kFetchRoutineMode = "FetchRoutineMode";
inline constexpr const char* kFetchPlacesNear = "FetchPlacesNear";
inline constexpr const char* kFetchPlacesOfType = "FetchPlacesOfType";
inline constexpr const char* kFetchAllPlaces = "FetchAllPlaces";
inline constexpr const char* kFetchNextPredictedPlaces = "FetchNextPredictedPlaces";
inline constexpr const char* kFetchPredictedPlaces = "FetchPredictedPlaces";
inline constexpr const char* kStartVisits = "StartVisits";
inline constexpr const char* kStopVisits = "StopVisits";
inline constexpr const char* kStartScenarioTrigger = "StartScenarioTrigger";
inline constexpr const char* kStopScenarioTrigger = "StopScenarioTrigger";
inline constexpr const char* kVisit = "Visit";
inline constexpr const char* kScenarioTrigger = "ScenarioTrigger";

struct Place {
  int32_t type = 0;
  double latitude = 0;
  double longitude = 0;
  double uncertainty = 0;
  std::string identifier;
};

struct Visit {
  double latitude = 0;
  double longitude = 0;
  double uncertainty = 0;
  std::optional<double> arrival;    // reference time
  std::optional<double> departure;  // reference time; none while the visit goes on
};

std::vector<uint8_t> encode(const ValueRef& dictionary);
// The frame's info as a dictionary; null without info or when the bytes are
// no property list dictionary.
ValueRef decode(const ipc::Frame& frame);

int32_t decodeMode(const ValueRef& reply, std::vector<std::string>& problems);
std::vector<Place> decodePlaces(const ValueRef& reply, std::vector<std::string>& problems);
std::optional<Visit> decodeVisit(const ValueRef& message, std::vector<std::string>& problems);
// The trigger's type; none when it has no integer "Type" of 0 or more.
std::optional<int32_t> decodeScenarioTrigger(const ValueRef& message, std::vector<std::string>& problems);

}  // namespace plat::routine::wire
