// GXOdometerInterface: the coprocessor's odometer and coarse elevation
// tracking. Odometer entries belong to the odometer subsystem; the handler
// receives them as a shared list of values.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/value/Value.h"

class GXOdometerInterface {
 public:
  using OdometerEntries = std::shared_ptr<const std::vector<plat::ValueRef>>;
  using OdometerHandler = std::function<void(const OdometerEntries& entries)>;
  using ElevationHandler = std::function<void(const plat::ValueRef& change)>;

  virtual ~GXOdometerInterface() = default;
  virtual bool isOdometerAvailable() = 0;
  virtual void setOdometerUpdateHandler(OdometerHandler handler) = 0;
  virtual void setCoarseElevationChangeUpdateHandler(ElevationHandler handler) = 0;
  virtual void setCoarseElevationTracking(bool on) = 0;
};
