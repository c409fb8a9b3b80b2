// Helpers for tests of the services fed by system-wide notifications: posts
// from another process (the gx-notify tool), and the daemon's preferences
// file replaced as another process would. Both run on the test's main thread.
//
//   writeDaemonPreferences({{"LogFileLevel", plat::Value::int32(2)}});
//   postFromTool("com.zarvo.geofixd/Prefs");
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/value/Value.h"

namespace gx_kernote_testing {

inline std::string notifyToolPath() {
  namespace fs = std::filesystem;
  if (const char* dir = std::getenv("GX_BINARY_DIR")) return std::string(dir) + "/tools/gx-notify";
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../tools/gx-notify").lexically_normal().string();
}

// Posts `name` from another process.
inline void postFromTool(const std::string& name) {
  const std::string tool = notifyToolPath();
  pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), tool.c_str(), "post", name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool;
}

// Replaces the daemon's preferences file as another process would.
inline void writeDaemonPreferences(const plat::Value::Dict& entries) {
  namespace fs = std::filesystem;
  const std::string path = plat::prefs::filePath("com.zarvo.geofixd", "mobile");
  ASSERT_FALSE(path.empty());
  fs::create_directories(fs::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*plat::Value::dictionary(entries), plat::plist::Format::Binary, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644).ok());
}

}  // namespace gx_kernote_testing
