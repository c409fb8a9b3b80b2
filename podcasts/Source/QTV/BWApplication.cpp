/*
 * Provides the application object the process shares, wires the control commands into it as it is
 * built, and answers whether a preferences file switches on demo mode. The constructor passes the
 * object itself to the command installer, while the static accessors keep no state here. The demo
 * check opens and decodes the file on every call, so a change on disk counts from the next call.
 */
#include "podcasts/Source/QTV/BWApplication.h"

#include <fstream>
#include <iterator>
#include <string>

#include "platform/app/ClassRegistry.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "podcasts/Source/Control/BWControlCommands.h"
#include "podcasts/Source/QTV/BWTVApplicationController.h"

PLAT_APP_REGISTER_APPLICATION(BWApplication);

BWApplication::BWApplication() { BWControlCommands::install(*this); }

BWApplication* BWApplication::sharedApplication() {
  // Null when no shared application is set or when it is of another class, so callers must test
  // the result.
  return dynamic_cast<BWApplication*>(plat::app::Application::shared());
}

BWTVApplicationController& BWApplication::appController() { return BWTVApplicationController::shared(); }

bool BWApplication::isRunningInStoreDemoMode() {
  std::ifstream in(plat::paths::map("/var/mobile/Library/Preferences/com.zarvo.demo-settings.plist"), std::ios::binary);
  if (!in) return false;
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  plat::ValueRef settings = plat::plist::decode(bytes.data(), bytes.size());
  // Undecodable bytes leave settings null, which is why both lookups are guarded and the answer
  // falls through to false.
  plat::ValueRef mode = settings ? settings->entry("StoreDemoMode") : nullptr;
  return mode && mode->is(plat::Kind::Boolean) && mode->boolValue();
}
