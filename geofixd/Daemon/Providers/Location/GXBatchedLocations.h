// GXBatchedLocations: a batch of location records (oldest first) with, when
// the producer has them, their companion records, travelling as one
// notification through a shared pointer so that every subscriber sees the same
// arrays.
//
// Immutable once handed to a notification: producers fill the arrays first
// (through the non-const accessors), then publish the shared pointer. Readers
// in any silo may then read concurrently. The arrays are freed when the last
// reference goes.
//
//   auto batch = std::make_shared<GXBatchedLocations>(2);
//   batch->locations()[0] = older; batch->locations()[1] = newer;
//   data.batchedLocations = batch;
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geofixd/Daemon/Providers/Location/GXClientLocation.h"
#include "geofixd/Daemon/Providers/Location/GXClientLocationPrivate.h"

class GXBatchedLocations {
 public:
  // `count` empty records and as many empty companion records (negative: 0).
  explicit GXBatchedLocations(int32_t count);
  // Copies of `count` records; no companion records.
  GXBatchedLocations(const GXClientLocation* locations, int32_t count);

  int32_t count() const { return fCount; }
  // count x 136 and count x 128 (0 without companion records): the sizes of
  // the arrays in wire form.
  size_t locationsByteSize() const { return static_cast<size_t>(fCount) * GXClientLocationWire::kSize; }
  size_t privateLocationsByteSize() const { return fPrivateLocations.empty() ? 0 : static_cast<size_t>(fCount) * 128; }

  GXClientLocation* locations() { return fLocations.data(); }
  const GXClientLocation* locations() const { return fLocations.data(); }
  // Null when the batch has no companion records.
  GXClientLocationPrivate* privateLocations() { return fPrivateLocations.empty() ? nullptr : fPrivateLocations.data(); }
  const GXClientLocationPrivate* privateLocations() const {
    return fPrivateLocations.empty() ? nullptr : fPrivateLocations.data();
  }

  // True when the timestamps never decrease; otherwise logs "Batched locations
  // are supposed to be ordered from oldest to more recent,t0,%lf,t1,%lf" at
  // ERROR for each pair out of order.
  bool checkOrder() const;

 private:
  int32_t fCount;
  std::vector<GXClientLocation> fLocations;
  std::vector<GXClientLocationPrivate> fPrivateLocations;
};
