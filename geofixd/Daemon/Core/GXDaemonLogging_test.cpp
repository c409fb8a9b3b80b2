/*
 * Runs the logging setup and flush against a temporary platform root and looks at the settings,
 * the logs and the file on disk. The logs and the platform information are process-wide objects,
 * so the fixture resets them around the tests, and a simulated device file supplies the release
 * type. A test writes that file first and then runs the setup, which reads it through the platform
 * information.
 */
#include "geofixd/Daemon/Core/GXDaemonLogging.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBinaryLog.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXPlatformInfo.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

class GXDaemonLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Names the user running the test as the platform's mobile user; the last argument replaces a
    // value already set.
    setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
    GXLog::instance()->resetForTesting();
  }
  // These objects outlive the test, so settings, an open file or cached device answers would
  // otherwise reach the next one.
  void TearDown() override {
    GXLog::instance()->resetForTesting();
    GXBinaryLog::instance()->resetForTesting();
    GXPlatformInfo::resetCachesForTesting();
  }

  // The simulated device's answers; no "ReleaseType" when `release` is empty.
  void writeDevice(const std::string& release) {
    auto info = plat::Value::dictionary();
    info->setEntry("IsSimulator", plat::Value::boolean(true));
    if (!release.empty()) info->setEntry("ReleaseType", plat::Value::string(release));
    std::vector<uint8_t> bytes;
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_TRUE(plat::plist::encode(*info, plat::plist::Format::Binary, bytes));
    const std::string path = plat::paths::map("/System/Library/DeviceInfo/DeviceInfo.plist");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The stream is a temporary: it is destroyed at the end of the statement, which flushes and
    // closes the file before anything reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    // Dropped after the write, so the next question is answered from the new file and not from an
    // earlier release type.
    GXPlatformInfo::resetCachesForTesting();
  }

  // Must stay declared before `root_`, which is initialised from it: members are built in
  // declaration order.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

TEST_F(GXDaemonLoggingTest, WritesTheLoggingDefaultsAndLeavesTheLogFileClosed) {
  writeDevice("");
  GXDaemonSetUpLogging();
  auto settings = GXDaemonSettings::instance();
  const std::string cache = GXDaemonCache::getCacheDirectory();
  std::string text;
  EXPECT_TRUE(settings->get("LogFile", text, -1));
  EXPECT_EQ(text, cache + "geofixd.log");
  EXPECT_TRUE(settings->get("LogFileDirectory", text, -1));
  EXPECT_EQ(text, cache + "logs");
  EXPECT_TRUE(settings->get("LogFilePrefix", text, -1));
  EXPECT_EQ(text, "geofixd");
  const std::vector<std::pair<const char*, int>> numbers = {
      {"LogFileRotationSize", 0x3200000}, {"LogFileStorageCount", 6}, {"LogFileLevel", -1},
      {"LogBufferLevel", -1},             {"LogBufferSize", 0},       {"LogConsoleLevel", 0},
      {"LogStackLevel", 0}};
  for (const auto& [key, expected] : numbers) {
    // 12345 matches none of the expected numbers, so a get that reports success without storing a
    // value is noticed.
    int value = 12345;
    EXPECT_TRUE(settings->get(key, value, -1)) << key;
    EXPECT_EQ(value, expected) << key;
  }
  for (const char* key : {"LogFileFlush", "LogShowUI", "LogFence"}) {
    // Starts as true for the same reason, as all three switches are expected to be false.
    bool value = true;
    EXPECT_TRUE(settings->get(key, value, -1)) << key;
    EXPECT_FALSE(value) << key;
  }
  // No file is open, yet the log must already have taken over the rotation size and storage count.
  EXPECT_EQ(GXLog::instance()->getLogFile(), nullptr);
  EXPECT_EQ(GXLog::instance()->getRotationSize(), 0x3200000);
  EXPECT_EQ(GXLog::instance()->getStorageCount(), 6);
  // Pins the threshold between two levels: errors pass, warnings do not.
  EXPECT_TRUE(GXLogIsEnabled("Generic", kGXLogError));
  EXPECT_FALSE(GXLogIsEnabled("Generic", kGXLogWarning));
}

// Covers both ends of the accepted range, Carrier and NonUI, and three answers outside it: Beta,
// an unknown name and a device file without the entry.
TEST_F(GXDaemonLoggingTest, AssertSyslogFollowsTheReleaseType) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Beta", false},         {"Carrier", true}, {"Internal", true}, {"Desense", true},
      {"Lite Internal", true}, {"Vendor", true},  {"NonUI", true},    {"Unheard Of", false},
      {"", false}};
  for (const auto& [release, expected] : cases) {
    writeDevice(release);
    GXLog::instance()->resetForTesting();
    GXDaemonSetUpLogging();
    EXPECT_EQ(GXLogIsAssertSyslogEnabled(), expected) << "release type \"" << release << "\"";
  }
}

// The daemon ends with _exit, past the exit handler of the binary log: its
// last step must write the records still buffered.
TEST_F(GXDaemonLoggingTest, FlushLogsWritesTheSensorRecordsStillPending) {
  writeDevice("");
  GXBinaryLog& log = *GXBinaryLog::instance();
  log.resetForTesting();  // paths under this test's root
  GXDaemonSetUpLogging();
  GXBinaryLog::Pressure sample;
  sample.time = 7.5;
  sample.pressure = 101.25f;
  log.write(sample);
  // Shows that the record is still only in memory; without this the file check below could pass
  // though the flush did nothing.
  ASSERT_EQ(log.getPendingLength(), sample.length());

  GXDaemonFlushLogs();
  EXPECT_FALSE(log.isOpen());
  EXPECT_EQ(log.getPendingLength(), 0);
  std::ifstream in(log.getCurrentFilePath(), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  GXBinaryLog::Pressure read;
  ASSERT_TRUE(read.deserialize(bytes.data(), bytes.size(), 0));
  // The file holds exactly one record, with nothing before or after it.
  EXPECT_EQ(bytes.size(), static_cast<size_t>(sample.length()));
  // 7.5 and 101.25 have exact binary representations, so comparing for equality is sound here.
  EXPECT_EQ(read.time, 7.5);
  EXPECT_EQ(read.pressure, 101.25f);
}

}  // namespace
