// Test helpers of the library stack: a fresh root with the build tree's
// bundle, and BWDB forgotten between tests (the processors a test started
// are stopped first, so none of their work reaches a library that is gone).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/prefs/Preferences.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWTestSupport.h"
#include "podcasts/Source/Classes/Database/BWDB.h"
#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"
#include "podcasts/Source/Classes/Database/Updater/BWProcessorManager.h"

extern char** environ;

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

// Runs the sqlite3 shell on `path` in a process of its own; true when it ran cleanly.
inline bool sqliteShell(const std::string& path, const std::string& sql) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>("sqlite3"), const_cast<char*>(path.c_str()), const_cast<char*>(sql.c_str()),
                          nullptr};
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  return rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether another process is refused a write lock on `length` bytes of `path` at `offset`.
inline bool lockedForOthers(const std::string& path, int offset, int length) {
  const std::string script =
      "import fcntl, sys\n"
      "f = open(sys.argv[1], 'rb+')\n"
      "try:\n"
      "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, int(sys.argv[3]), int(sys.argv[2]))\n"
      "except OSError:\n"
      "    sys.exit(3)\n";
  const std::string at = std::to_string(offset), n = std::to_string(length);
  std::vector<char*> argv{const_cast<char*>("python3"),     const_cast<char*>("-c"),
                          const_cast<char*>(script.c_str()), const_cast<char*>(path.c_str()),
                          const_cast<char*>(at.c_str()),     const_cast<char*>(n.c_str()),
                          nullptr};
  pid_t pid = -1;
  int status = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 3;
}

}  // namespace bw_testing
