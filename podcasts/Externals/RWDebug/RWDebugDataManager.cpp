/*
 * Keeps one process-wide list of debug data providers, reached under a single mutex.
 */
#include "podcasts/Externals/RWDebug/RWDebugDataManager.h"

namespace {
std::mutex& mutex() {
  static std::mutex m;
  return m;
}
std::vector<std::shared_ptr<RWDebugDataProvider>>& providers() {
  static std::vector<std::shared_ptr<RWDebugDataProvider>> p;
  return p;
}
}  // namespace

void RWDebugDataManager::registerDataProvider(std::shared_ptr<RWDebugDataProvider> provider) {
  // Null is dropped here, so callers can use each listed provider without a check.
  if (!provider) return;
  std::lock_guard lock(mutex());
  providers().push_back(std::move(provider));
}

std::vector<std::shared_ptr<RWDebugDataProvider>> RWDebugDataManager::dataProviders() {
  std::lock_guard lock(mutex());
  // Returns a copy made under the lock, so callers can iterate while others register.
  return providers();
}

void RWDebugDataManager::removeAllDataProvidersForTesting() {
  std::lock_guard lock(mutex());
  providers().clear();
}
