// The vended bridge: made by the vendor by name, reached through proxies,
// followed by the logger. A post of "com.zarvo.geofixd/Prefs" from another
// process makes the daemon settings re-read and the logger apply the new
// levels, live, while the main run loop runs.
#include "geofixd/Daemon/Intersilo/GXKernoteNotifierAdapter.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "platform/files/Files.h"
#include "platform/notify/SystemNotificationCenter.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/runloop/RunLoop.h"

namespace {

namespace fs = std::filesystem;
using Kind = GXKernoteNotifier_Type::Notification;

class TemporaryRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "gxkernoteadapter.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    setenv("PLATFORM_ROOT", root_.c_str(), 1);
    setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

 private:
  std::string root_;
};
[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    ::testing::AddGlobalTestEnvironment(new TemporaryRoot);

std::string toolPath() {
  if (const char* dir = std::getenv("GX_BINARY_DIR")) return std::string(dir) + "/tools/gx-notify";
  return (fs::read_symlink("/proc/self/exe").parent_path() / "../tools/gx-notify").lexically_normal().string();
}

void postFromTool(const std::string& name) {
  const std::string tool = toolPath();
  pid_t pid = fork();
  if (pid == 0) {
    execl(tool.c_str(), tool.c_str(), "post", name.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << tool;
}

void writeDaemonPreferences(const plat::Value::Dict& entries) {
  const std::string path = plat::prefs::filePath("com.zarvo.geofixd", "mobile");
  ASSERT_FALSE(path.empty());
  fs::create_directories(fs::path(path).parent_path());
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(plat::plist::encode(*plat::Value::dictionary(entries), plat::plist::Format::Binary, bytes));
  ASSERT_TRUE(plat::files::writeAtomically(path, bytes.data(), bytes.size(), 0644));
}

bool runUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    plat::RunLoop::main().runFor(std::chrono::milliseconds(5));
  }
  return true;
}

bool daemonSettingsObserved() {
  bool observed = false;
  GXKernoteNotifier::doSync([&](GXKernoteNotifier* n) { observed = n && n->isRegisteredForDaemonSettings(); });
  return observed;
}

TEST(GXKernoteNotifierAdapter, LoggerFollowsLevelsPostedFromAnotherProcess) {
  writeDaemonPreferences({{"LogFileLevel", plat::Value::int32(-1)},
                          {"LogBufferLevel", plat::Value::int32(-1)},
                          {"LogConsoleLevel", plat::Value::int32(0)}});
  GXLog* log = GXLog::instance();
  log->setSettings(GXDaemonSettings::instance());
  EXPECT_FALSE(GXLogIsEnabled("Generic", kGXLogInfo));
  // The logger's client registers asynchronously; posts before the
  // observation exists are not for it.
  ASSERT_TRUE(runUntil(daemonSettingsObserved));

  writeDaemonPreferences({{"LogFileLevel", plat::Value::int32(kGXLogInfo)},
                          {"LogBufferLevel", plat::Value::int32(-1)},
                          {"LogConsoleLevel", plat::Value::int32(0)}});
  // Nothing changes until the notification arrives.
  plat::RunLoop::main().runFor(std::chrono::milliseconds(30));
  EXPECT_FALSE(GXLogIsEnabled("Generic", kGXLogInfo));

  postFromTool("com.zarvo.geofixd/Prefs");
  ASSERT_TRUE(runUntil([] { return GXLogIsEnabled("Generic", kGXLogInfo); }));
  int32_t level = -5;
  EXPECT_TRUE(GXDaemonSettings::instance()->get("LogFileLevel", level, -1));
  EXPECT_EQ(level, kGXLogInfo);

  // And back down again.
  writeDaemonPreferences({{"LogFileLevel", plat::Value::int32(kGXLogError)},
                          {"LogBufferLevel", plat::Value::int32(-1)},
                          {"LogConsoleLevel", plat::Value::int32(0)}});
  postFromTool("com.zarvo.geofixd/Prefs");
  ASSERT_TRUE(runUntil([] { return !GXLogIsEnabled("Generic", kGXLogWarning); }));

  log->setSettings(nullptr);
}

struct Listener {
  std::mutex mutex;
  std::vector<int> received;
  static void onNotification(int32_t, const Kind& kind, const GXNotifier_Type::NotificationData&, void* context) {
    auto* self = static_cast<Listener*>(context);
    std::lock_guard<std::mutex> guard(self->mutex);
    self->received.push_back(static_cast<int>(kind));
  }
  size_t count() {
    std::lock_guard<std::mutex> guard(mutex);
    return received.size();
  }
};

TEST(GXKernoteNotifierAdapter, VendedServiceDeliversUntilItIsRetired) {
  EXPECT_EQ(GXKernoteNotifierAdapter::getSilo()->identifier(), "GXKernoteNotifierSilo");
  EXPECT_EQ(GXKernoteNotifierAdapter::getSilo(), GXKernoteNotifierAdapter::getSilo());
  EXPECT_TRUE(GXServiceVendor::isServiceEnabled("GXKernoteNotifier"));

  auto silo = GXDispatchSilo::create("GXKernoteListenerSilo");
  Listener listener;
  std::unique_ptr<GXKernoteNotifier_Type::Client> client;
  silo->sync([&] {
    client = GXKernoteNotifier_Type::Client::create(&Listener::onNotification, &listener, silo);
    ASSERT_TRUE(client);
    client->registerForNotification(GXKernoteNotifier_Type::SuggestedActionNudge);
  });
  ASSERT_TRUE(runUntil([] {
    bool observed = false;
    GXKernoteNotifier::doSync([&](GXKernoteNotifier* n) { observed = n && n->isRegisteredForSuggestedActionNudge(); });
    return observed;
  }));

  auto& centre = plat::SystemNotificationCenter::shared();
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kSuggestedActionNudgeNotification));
  ASSERT_TRUE(runUntil([&] { return listener.count() == 1; }));

  GXServiceVendor::retireServiceWithName("GXKernoteNotifier");
  ASSERT_TRUE(centre.post(GXKernoteNotifier::kSuggestedActionNudgeNotification));
  plat::RunLoop::main().runFor(std::chrono::milliseconds(60));
  for (int i = 0; i < 3; ++i) silo->sync([] {});
  EXPECT_EQ(listener.count(), 1u);
  silo->sync([&] { client.reset(); });
}

}  // namespace
