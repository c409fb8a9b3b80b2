#include "podcasts/Source/QTV/BWApplication.h"

#include "platform/app/ClassRegistry.h"
#include "podcasts/Source/Control/BWControlCommands.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_APP_REGISTER_APPLICATION(BWApplication);

BWApplication::BWApplication() { BWControlCommands::install(*this); }

BWApplication* BWApplication::sharedApplication() {
  return dynamic_cast<BWApplication*>(plat::app::Application::shared());
}

BWTVApplicationController& BWApplication::appController() { return BWTVApplicationController::shared(); }
