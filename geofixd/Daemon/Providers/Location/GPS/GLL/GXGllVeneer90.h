// GXGllVeneer90: the one variant of the engine veneer, over "libgll.dylib".
#pragma once

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"

class GXGllVeneer90 : public GXGllVeneer {
 public:
  ~GXGllVeneer90() override;
  // Logs "creating new 90 instance", builds the variant and stores it as the instance.
  static GXGllVeneer* create();

 private:
  GXGllVeneer90();
};
