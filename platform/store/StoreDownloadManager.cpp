/*
 * Keeps one process-wide count of managers per persistence identifier, under one mutex.
 * Constructing a manager raises the count, destroying it does not lower it, and removal starts it
 * again from zero.
 */
#include "platform/store/StoreDownloadManager.h"

#include <map>
#include <mutex>
#include <utility>

namespace plat {
namespace {

std::mutex& guard() {
  // Never destroyed, like the map below, so managers made during process exit can still lock it.
  static auto& m = *new std::mutex;
  return m;
}

std::map<std::string, uint64_t>& persisted() {
  static auto& counts = *new std::map<std::string, uint64_t>;
  return counts;
}

}  // namespace

StoreDownloadManager::StoreDownloadManager(StoreDownloadManagerOptions options) : options_(std::move(options)) {
  if (options_.persistenceIdentifier.empty()) return;
  std::lock_guard lock(guard());
  ++persisted()[options_.persistenceIdentifier];
}

void StoreDownloadManager::removePersistedState(const std::string& persistenceIdentifier) {
  std::lock_guard lock(guard());
  persisted().erase(persistenceIdentifier);
}

uint64_t StoreDownloadManager::persistedManagerCount(const std::string& persistenceIdentifier) {
  std::lock_guard lock(guard());
  auto it = persisted().find(persistenceIdentifier);
  return it == persisted().end() ? 0 : it->second;
}

}  // namespace plat
