// GXTileDownloadPolicy: the tiles manager's back-off after failed tile
// downloads, shared by every tile file the manager creates. A retry is
// allowed when there was no failure, when the last one is 900 s old, or once
// the cool-off plus 10 s per failure has passed since it.
//
// Threading: every operation asserts that it runs in the manager's silo.
//
//   GXTileDownloadPolicy policy(managerSilo);
//   policy.recordFailure(now);
//   policy.isDownloadAllowed(now + 610, 600);  // true: 600 + 10 x 1
#pragma once

#include <cstdint>
#include <memory>

class GXSilo;

class GXTileDownloadPolicy {
 public:
  explicit GXTileDownloadPolicy(std::shared_ptr<GXSilo> silo);

  void recordSuccess();
  void recordFailure(double now);
  bool isDownloadAllowed(double now, double coolOff) const;

  double getLastFailureTime() const { return lastFailureTime; }
  uint64_t getFailureCount() const { return failureCount; }

 private:
  std::shared_ptr<GXSilo> silo;
  double lastFailureTime = -1;
  uint64_t failureCount = 0;
};
