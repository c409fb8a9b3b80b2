// BWUuidCache: a context's cache from object uuid to object id. Evictable
// (it may drop entries at any time; a missing entry costs a fetch) and safe
// from any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/objectgraph/ObjectID.h"

class BWUuidCache {
 public:
  static constexpr size_t kLimit = 20000;

  std::optional<plat::objectgraph::ObjectID> objectForKey(const std::string& uuid) const;
  void setObject(const plat::objectgraph::ObjectID& id, const std::string& uuid);
  void removeObjectForKey(const std::string& uuid);
  size_t count() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, plat::objectgraph::ObjectID> ids_;
};
