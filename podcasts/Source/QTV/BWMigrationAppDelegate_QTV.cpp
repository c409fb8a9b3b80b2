#include "podcasts/Source/QTV/BWMigrationAppDelegate_QTV.h"

#include "platform/app/ClassRegistry.h"
#include "podcasts/Source/QTV/BWAppDelegate_QTV.h"

PLAT_APP_REGISTER_DELEGATE(BWMigrationAppDelegate_QTV);

std::shared_ptr<plat::app::ApplicationDelegate> BWMigrationAppDelegate_QTV::appDelegate() {
  if (!appDelegate_) appDelegate_ = std::make_shared<BWAppDelegate_QTV>();
  return appDelegate_;
}
