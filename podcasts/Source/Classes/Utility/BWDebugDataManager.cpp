/*
 * Registers four debug data providers with the debug framework. A once flag guards the
 * registration, so threads that call setup() together wait for the first one to finish instead of
 * registering again.
 */
#include "podcasts/Source/Classes/Utility/BWDebugDataManager.h"

#include <memory>
#include <mutex>

#include "podcasts/Externals/RWDebug/RWDebugDataManager.h"
#include "podcasts/Source/Classes/Database/BWPodcastDatabaseDebugProvider.h"
#include "podcasts/Source/Classes/Utility/BWMediaLibraryDebugProvider.h"
#include "podcasts/Source/Classes/Utility/BWPodcastDatabaseShmDebugProvider.h"

void BWDebugDataManager::setup() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No pointer is kept here; ownership goes along with the registration.
    RWDebugDataManager::registerDataProvider(std::make_shared<BWPodcastDatabaseDebugProvider>());
    RWDebugDataManager::registerDataProvider(std::make_shared<BWMediaLibraryDebugProvider>());
    RWDebugDataManager::registerDataProvider(std::make_shared<BWPodcastDatabaseWalDebugProvider>());
    RWDebugDataManager::registerDataProvider(std::make_shared<BWPodcastDatabaseShmDebugProvider>());
  });
}
