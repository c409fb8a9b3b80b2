#include "podcasts/Source/QTV/BWAppDelegate_QTV.h"

#include "platform/app/ClassRegistry.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"

PLAT_APP_REGISTER_DELEGATE(BWAppDelegate_QTV);

bool BWAppDelegate_QTV::willFinishLaunching(plat::app::Application& app, const plat::ValueRef& options) {
  return BWAppDelegate_Shared::willFinishLaunching(app, options);
}

void BWAppDelegate_QTV::didBecomeActive(plat::app::Application& app) {
  BWAppDelegate_Shared::didBecomeActive(app);
  if (becameActive_) return;
  becameActive_ = true;
  RWMetrics::endTimer("app_resume");
  RWMetrics::endTimer("app_launch");
}
