// BWObjectRetainer: keeps objects alive for a while after their owners let
// them go, so callbacks already under way do not reach a freed object.
//
// An object may be kept more than once; releaseObject drops every entry of
// it. Delayed releases run on the serial queue
// "com.zarvo.podcasts.objectretainer."; the pending release itself keeps the
// object alive until then. Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "podcasts/Source/Classes/Utility/BWSingleton.h"

namespace plat {
class SerialQueue;
}

class BWObjectRetainer : public BWSingletonOf<BWObjectRetainer> {
 public:
  void retainObject(std::shared_ptr<const void> object);
  void releaseObject(const void* object);
  void releaseObjectAfterDuration(std::shared_ptr<const void> object, double seconds);
  void retainObjectForDuration(std::shared_ptr<const void> object, double seconds);

  // How many entries the object has.
  size_t retainCount(const void* object) const;

 private:
  friend class BWSingleton;
  BWObjectRetainer();

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<const void>> objects_;
  std::shared_ptr<plat::SerialQueue> queue_;
};
