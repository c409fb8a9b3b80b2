/*
 * A mutex-guarded map in which each call holds the lock for its whole body, so other threads see
 * the limit check, the clearing and the insertion as one step.
 */
#include "podcasts/Source/Classes/Database/BWUuidCache.h"

std::optional<plat::objectgraph::ObjectID> BWUuidCache::objectForKey(const std::string& uuid) const {
  std::lock_guard lock(mutex_);
  auto it = ids_.find(uuid);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

// At the limit a uuid already held is just overwritten; with 20000 entries, a new one leaves the
// map holding only itself.
void BWUuidCache::setObject(const plat::objectgraph::ObjectID& id, const std::string& uuid) {
  std::lock_guard lock(mutex_);
  // Evicting everything at the limit keeps memory bounded; misses only cost a fetch.
  if (ids_.size() >= kLimit && !ids_.count(uuid)) ids_.clear();
  ids_[uuid] = id;
}

void BWUuidCache::removeObjectForKey(const std::string& uuid) {
  std::lock_guard lock(mutex_);
  ids_.erase(uuid);
}

size_t BWUuidCache::count() const {
  std::lock_guard lock(mutex_);
  return ids_.size();
}
