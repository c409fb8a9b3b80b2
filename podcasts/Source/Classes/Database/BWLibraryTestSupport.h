// Test helpers of the library stack: a fresh root with the build tree's
// bundle, and BWDB forgotten between tests (the processors a test started
// are stopped first, so none of their work reaches a library that is gone).
#pragma once

#include <initializer_list>
#include <string>

#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"

namespace bw_testing {

// Texts joined by appending: GCC 12 misreads additions of literals at -O3.
inline std::string join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const auto& p : parts) s.append(p);
  return s;
}

class LibraryRoot {
 public:
  LibraryRoot() { begin(); }
  ~LibraryRoot() { end(); }

  // The library stack as a process starting on the current root sees it:
  // the build tree's bundle, no mobile user, no defaults read, no store open
  // (and, unless `keepModel`, the model read again from the bundle).
  static void begin(bool keepModel = false) {
    rw_testing::useBuildTreeMainBundle();
    unsetenv("PLATFORM_MOBILE_USER");
    plat::prefs::resetCacheForTesting();
    BWDB::sharedInstance().resetForTesting(keepModel);
  }
  // Stops the processors and forgets every context, which closes the store.
  static void closeStore(bool keepModel = false) {
    BWBaseProcessor::stopAllForTesting();
    BWProcessorManager::sharedInstance().resetStartedSetsForTesting();
    BWDB::sharedInstance().resetForTesting(keepModel);
  }
  static void end(bool keepModel = false) {
    closeStore(keepModel);
    plat::prefs::resetCacheForTesting();
  }

  plat::testing::ScopedPlatformRoot root;
};

inline plat::objectgraph::ObjectRef insert(plat::objectgraph::ObjectContext& ctx, const std::string& entity,
                                           const std::string& uuid, const std::string& title = "") {
  auto o = ctx.insertObject(entity);
  (*o)->setValue("uuid", plat::Value::string(uuid));
  if (!title.empty() && (*o)->entity().hasAttribute("title")) (*o)->setValue("title", plat::Value::string(title));
  return *o;
}

}  // namespace bw_testing
