#include "podcasts/Source/QTV/BWAppDelegate_QTV.h"

#include "platform/app/ClassRegistry.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Utility/BWDebugDataManager.h"

PLAT_APP_REGISTER_DELEGATE(BWAppDelegate_QTV);

bool BWAppDelegate_QTV::willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) {
  bool result = BWAppDelegate_Shared::willFinishLaunching(app, options);
  BWDebugDataManager::setup();
  // Opens the library; lookups of podcasts by uuid start out cached.
  try {
    BWDB::sharedInstance().mainQueueContext()->seedCacheWithObjectsInEntity("BWPodcast", nullptr);
  } catch (const std::exception& e) {
    RW_LOG("The library did not open: %@", e.what());
  }
  return result;
}

void BWAppDelegate_QTV::didBecomeActive(plat::app::Application& app) {
  BWAppDelegate_Shared::didBecomeActive(app);
  if (becameActive_) return;
  becameActive_ = true;
  RWMetrics::endTimer("app_resume");
  RWMetrics::endTimer("app_launch");
}
