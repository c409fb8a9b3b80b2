// GXOutdoorMatchingEngine: the outdoor (pedestrian and open-area) map-matching
// engine. The least engine (see GXMapMatchingEngineBase.h): it answers "no
// match" to every fix. Owner's silo only; no locking.
//
//   GXOutdoorMatchingEngine engine;
//   engine.observe(fix, extra);
//   bool matched = engine.mapMatch(fix, extra);   // false
#pragma once

#include "geofixd/Daemon/Providers/Location/MapMatching/GXMapMatchingEngineBase.h"

class GXOutdoorMatchingEngine : public GXMapMatchingEngineBase {};
