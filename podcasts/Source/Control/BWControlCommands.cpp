#include "podcasts/Source/Control/BWControlCommands.h"

#include "platform/app/Application.h"
#include "podcasts/Source/BWConstants.h"

void BWControlCommands::install(plat::app::Application& app) {
  app.addStatusField("sharedFolders", [] {
    auto folders = plat::Value::dictionary();
    if (auto documents = BWConstants::sharedDocumentsDirectory())
      folders->setEntry("documents", plat::Value::string(*documents));
    if (auto cache = BWConstants::sharedCacheDirectory()) folders->setEntry("cache", plat::Value::string(*cache));
    return folders;
  });
}
