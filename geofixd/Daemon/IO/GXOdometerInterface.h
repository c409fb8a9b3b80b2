// GXOdometerInterface: the elevation side of the motion coprocessor, which
// the odometer notifier relays. Handlers are called on the coprocessor's own
// thread with the changes it collected (one per step report with a gain or a
// loss); receivers move them to their own silo before touching state.
#pragma once

#include <functional>
#include <memory>

#include "geofixd/Daemon/Providers/Motion/Odometer/GXOdometerEntry.h"

class GXOdometerInterface {
 public:
  using ElevationHandler = std::function<void(const std::shared_ptr<const GXElevationVector>& changes)>;
  using CoarseElevationHandler = std::function<void(const std::shared_ptr<const GXCoarseElevationVector>& changes)>;

  virtual ~GXOdometerInterface() = default;
  // The coprocessor supports elevation and the motion core allows it.
  virtual bool isElevationAvailable() = 0;
  virtual void setElevationChangeUpdateHandler(ElevationHandler handler) = 0;
  virtual void setCoarseElevationChangeUpdateHandler(CoarseElevationHandler handler) = 0;
  virtual void setCoarseElevationTracking(bool on) = 0;
};
