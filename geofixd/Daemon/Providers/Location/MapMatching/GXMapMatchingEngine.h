// GXMapMatchingEngine: the road map-matching engine, made in its owner's silo;
// adds full snapping and the route hints and usage query it passes on inside
// the engine. The least engine (see GXMapMatchingEngineBase.h): it answers
// "no match" to every fix. Owner's silo only; no locking.
//
//   GXMapMatchingEngine engine(silo);
//   engine.setFullSnapEnabled(true);
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Providers/Location/MapMatching/GXMapMatchingEngineBase.h"

// Route hints and usage queries of the navigation side; opaque to the
// location code, which only hands them to the engine.
struct GXMapMatchingRouteHints {
  // Each hint as the navigation side packed it, 8 bytes.
  std::vector<uint64_t> hints;
};
struct GXMapMatchingUsageQuery {};

class GXMapMatchingEngine : public GXMapMatchingEngineBase {
 public:
  explicit GXMapMatchingEngine(std::shared_ptr<GXSilo> silo) : fSilo(std::move(silo)) {}

  void setFullSnapEnabled(bool enabled) { fFullSnap = enabled; }
  bool fullSnapEnabled() const { return fFullSnap; }

  void setRouteHints(const std::shared_ptr<GXMapMatchingRouteHints>& hints) { fRouteHints = hints; }
  void getUsage(const std::shared_ptr<GXMapMatchingUsageQuery>& /*query*/) {}

 private:
  std::weak_ptr<GXSilo> fSilo;
  bool fFullSnap = false;
  std::shared_ptr<GXMapMatchingRouteHints> fRouteHints;
};
