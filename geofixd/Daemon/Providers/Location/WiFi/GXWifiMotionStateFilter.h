// GXWifiMotionStateFilter: holds back the coprocessor's motion states that
// cannot tell slow walking from cycling until locations show the speed.
//
// A state is confused when its type is 32 or 0x30000 or has bit 7 (128) set.
// Locations fed in pair up in timestamp order; each pair's speed (the earlier
// fix's own speed, else distance over time) picks a bin of a likelihood table
// of cycling against walking. A confused state is released once the location
// entry at or after its start time has settled likelihoods (as cycling, 128,
// when cycling is the likelier, else with the slow-walking default), or when
// it expires: while unlocked, states more than the motion timeout older than
// the newest state; always, states older than the maximum timeout on the
// machine clock. Other states pass through, never ahead of an older held one.
// A disabled filter holds two sentinel entries so that every state with a
// start time above 0 is released at once with the default.
//
// Settings ("LogWifiMotionStateFilter", "WifiMotionStateFilterMotionTimeout",
// "WifiMotionStateFilterMotionMaximumTimeout",
// "WifiMotionStateFilterLocationTimeout") are read once, at construction,
// from the motion settings. No lock: the owner (the motion state service)
// calls it from its own silo. Records go to "Generic" at STATUS.
//
//   GXWifiMotionStateFilter filter;
//   filter.setEnabled(authorized);
//   filter.feedLocation(location);
//   for (const auto& state : filter.insert(coprocessorState)) publish(state);
#pragma once

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "geofixd/Daemon/IO/GXMotionCoprocessorInterface.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Shared/GXDistanceCalc.h"

class GXWifiMotionStateFilter {
 public:
  using MotionState = GXMotionCoprocessorInterface::MotionState;

  static constexpr uint32_t kTypeWalkingSlow = 32;
  static constexpr uint32_t kTypeWalkingSlowAlternative = 0x30000;
  static constexpr uint32_t kTypeCycling = 128;
  static constexpr int kBinCount = 50;

  struct LocationLikelihood {
    GXTypeLocation location;
    double cyclingLikelihood = 0;
    double walkingLikelihood = 0;
    bool valid = false;  // the likelihoods are set
    double speed = 0;    // m/s
    double startTime = 0;
    double endTime = 0;
  };

  GXWifiMotionStateFilter();

  void setEnabled(bool enabled);
  void setLocked(bool locked);
  void feedLocation(const GXTypeLocation& location);
  // The states released by this one, oldest first.
  std::vector<MotionState> insert(const MotionState& state);
  // Pushes a copy of the newest held state stamped `time` (machine clock).
  std::vector<MotionState> flush(double time);
  MotionState map(const MotionState& state) const;
  void emit(std::vector<MotionState>& result, const MotionState& state, const char* reason) const;

  static bool isConfused(const MotionState& state);
  static int speedToBin(double speed);
  static double binUpperBound(int bin);
  static double cyclingLikelihoodOfBin(int bin);
  static double walkingLikelihoodOfBin(int bin);

  // Inspection.
  bool enabled() const { return fEnabled; }
  bool locked() const { return fLocked; }
  double expiryTime() const { return fExpiryTime; }
  size_t heldCount() const { return fMotionStates.size(); }
  // Keyed by the location's timestamp.
  const std::map<double, LocationLikelihood>& locations() const { return fLocations; }
  float motionTimeout() const { return fMotionTimeout; }
  float motionMaximumTimeout() const { return fMotionMaximumTimeout; }
  float locationTimeout() const { return fLocationTimeout; }
  bool logEnabled() const { return fLogEnabled; }

 private:
  void reset(bool enabled);
  void resetCurrentLocation();
  void findCurrentLocation(const MotionState& state);
  bool isReady(const MotionState& state) const;
  bool isExpired(const MotionState& state) const;
  std::string describeCurrentLocation() const;
  void updateLikelihoods();

  std::map<double, LocationLikelihood> fLocations;
  std::deque<MotionState> fMotionStates;
  std::map<double, LocationLikelihood>::const_iterator fCurrentLocation;
  GXDistanceCalc fDistanceCalc;
  double fExpiryTime = 0;
  bool fEnabled = false;
  bool fLocked = false;
  bool fLogEnabled = false;
  float fMotionTimeout = 300;
  float fMotionMaximumTimeout = 5400;
  float fLocationTimeout = 7200;
};
