#include "podcasts/Source/Control/BWControlCommands.h"

#include "platform/app/Application.h"
#include "platform/ui/AlertCommands.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/BWLibraryMigrationUtil.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"

void BWControlCommands::install(plat::app::Application& app) {
  plat::ui::AlertCommands::install();
  app.addStatusField("library", [] {
    auto library = plat::Value::dictionary();
    library->setEntry("dataVersion", plat::Value::int64(BWLibraryMigrationUtil::dataVersion()));
    library->setEntry("hasCorruptDB", plat::Value::boolean(BWLibraryMigrationUtil::hasCorruptDB()));
    if (auto uuid = BWDB::sharedInstance().persistentStoreUuid()) library->setEntry("storeUuid", plat::Value::string(*uuid));
    return library;
  });
  app.addStatusField("sharedFolders", [] {
    auto folders = plat::Value::dictionary();
    if (auto documents = BWConstants::sharedDocumentsDirectory())
      folders->setEntry("documents", plat::Value::string(*documents));
    if (auto cache = BWConstants::sharedCacheDirectory()) folders->setEntry("cache", plat::Value::string(*cache));
    return folders;
  });
  // The network as the application sees it; watching starts with the application.
  BWReachability::sharedInstance();
  app.addStatusField("network", [] { return BWReachability::sharedInstance().statusValue(); });
}
