// GXAccuracyReduction: the dynamic accuracy reduction the client manager
// applies to every fix of a client that asked for it.
//
// The fix is snapped to a grid whose step (degrees) comes from the band
// table "DARmap.plist" in the framework support directory: keys are the
// decimal lower bounds of access-point counts, values the steps. The count
// is that of the Wi-Fi tile covering the fix; the step found is reused for
// fixes within 500 m and 7 days of the fix it was computed for (a count of 0
// is never reused). Without a table the step is 0.1 and the table is read
// again on the next call. A count below the smallest key takes the smallest
// key's band; keys that are not decimal integers, and values that are not
// steps between 1e-9 and 180 degrees, are skipped with a warning; a table left
// without keys is no table.
//
// Owned by the client manager and run under its mutex: no lock of its own.
//
//   reduction.reduceAccuracy(fix);   // coordinate snapped, accuracy widened
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "platform/value/Value.h"

class GXWifiAccessPointLocationService;

class GXAccuracyReduction {
 public:
  GXAccuracyReduction();
  ~GXAccuracyReduction();
  GXAccuracyReduction(const GXAccuracyReduction&) = delete;
  GXAccuracyReduction& operator=(const GXAccuracyReduction&) = delete;

  void reduceAccuracy(GXTypeLocation& location);

  // The service answering the access-point count (tests give their own).
  void setAccessPointLocationService(std::unique_ptr<GXWifiAccessPointLocationService> service);
  // Takes a decoded band table (the file's root); false, keeping none, when
  // it has no usable row.
  bool loadMap(const plat::ValueRef& map);
  // "<framework support directory>DARmap.plist".
  static std::string mapFilePath();
  static constexpr double kDefaultQuantization = 0.1;

 private:
  bool readMap();
  double quantizationForCount(int count) const;

  // The table as read (for its description) and its bands sorted by count.
  plat::ValueRef fDarMap;
  std::vector<std::string> fDarSortedKeys;
  std::vector<std::pair<int64_t, double>> fDarBands;
  // horizontalAccuracy -1 while nothing is cached.
  GXTypeLocation fDarLastLocation;
  double fDarLastQuantization = 0;
  std::unique_ptr<GXWifiAccessPointLocationService> fAccessPointLocationService;
};
