// GXMapMatchingEngineBase: what the location code uses of a map-matching
// engine (snapping fixes to roads and paths): start, stop, reset, match a fix,
// the network-usage switches, motion and GNSS signal quality inputs.
//
// This is the least engine, standing in until the map-matching subsystem
// exists: it keeps the switches and inputs it is given (readable for
// diagnostics) and answers "no match" to every fix, leaving fix and companion
// record untouched. Used from its owner's silo only; no locking.
//
//   GXOutdoorMatchingEngine engine;
//   engine.setDisallowNetworkUsage(true);
//   if (!engine.mapMatch(fix, extra)) ...;   // always: no match
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"
#include "geofixd/Daemon/Providers/Motion/Activity/GXMotionActivity.h"

class GXMapMatchingEngineBase {
 public:
  virtual ~GXMapMatchingEngineBase() = default;

  virtual void reset() { ++fResets; }
  virtual void stop() { fRunning = false; }
  virtual void start() { fRunning = true; }
  // True when the fix was map matched (then fix and extra hold the result).
  virtual bool mapMatch(GXClientLocation& /*fix*/, GXClientLocationPrivate& /*extra*/) {
    ++fMatchRequests;
    return false;
  }
  virtual void setForceNetworkUsage(bool force) { fForceNetworkUsage = force; }
  virtual void setDisallowNetworkUsage(bool disallow) { fDisallowNetworkUsage = disallow; }
  // Lets the engine see a fix without matching it.
  virtual void observe(const GXClientLocation& /*fix*/, const GXClientLocationPrivate& /*extra*/) { ++fObserved; }
  virtual void motion(double time, const GXMotionActivity& activity) {
    fMotionTime = time;
    fMotion = activity;
    ++fMotionUpdates;
  }
  virtual void gnssSignalQuality(int32_t quality, double time) {
    fSignalQuality = quality;
    fSignalQualityTime = time;
  }
  virtual bool match() { return false; }
  // The metric counters: every request is an attempt, and this engine
  // matches none of them; it never lacks map data.
  virtual void getMetric(int32_t& attempts, int32_t& noMatch, int32_t& noData) const {
    attempts = fMatchRequests;
    noMatch = fMatchRequests;
    noData = 0;
  }

  void setVerboseLogging(bool verbose) { fVerbose = verbose; }

  // What the engine has been told.
  bool isRunning() const { return fRunning; }
  bool forceNetworkUsage() const { return fForceNetworkUsage; }
  bool disallowNetworkUsage() const { return fDisallowNetworkUsage; }
  bool verboseLogging() const { return fVerbose; }
  int matchRequests() const { return fMatchRequests; }
  int observed() const { return fObserved; }
  int resets() const { return fResets; }
  int motionUpdates() const { return fMotionUpdates; }
  double lastMotionTime() const { return fMotionTime; }
  const GXMotionActivity& lastMotion() const { return fMotion; }
  int32_t lastSignalQuality() const { return fSignalQuality; }
  double lastSignalQualityTime() const { return fSignalQualityTime; }

 private:
  bool fRunning = false;
  bool fForceNetworkUsage = false;
  bool fDisallowNetworkUsage = false;
  bool fVerbose = false;
  int fMatchRequests = 0;
  int fObserved = 0;
  int fResets = 0;
  int fMotionUpdates = 0;
  double fMotionTime = 0;
  GXMotionActivity fMotion{};
  int32_t fSignalQuality = 0;
  double fSignalQualityTime = 0;
};
