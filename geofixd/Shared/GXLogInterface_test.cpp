/*
 * Checks what the reporting calls deliver to the log file, the system log, the user notices and
 * the power log. Each test applies fresh settings to the process-wide logger, triggers a report
 * and compares the outputs seen through observers or read back from a temporary root. Fatal
 * assertions run in a child process, so their effects are read from files instead. The logger and
 * the daemon settings outlive a test, which is why state is reset or removed around each use.
 */
#include "geofixd/Shared/GXLogInterface.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Daemon/Utilities/GXSettings.h"
#include "geofixd/Shared/GXLog.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/notice/UserNotice.h"
#include "platform/powerlog/PowerLog.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

class GXLogInterfaceTest : public ::testing::Test {
 protected:
  // The logger is a singleton, so settings from an earlier test would otherwise still apply.
  void SetUp() override {
    setenv("PLATFORM_MOBILE_USER", getpwuid(getuid())->pw_name, 1);
    GXLog::instance()->resetForTesting();
  }
  // The observers hold references to a test's local variables, so none may stay installed once the
  // test body has returned.
  void TearDown() override {
    GXLog::instance()->resetForTesting();
    plat::notice::setObserverForTesting(nullptr);
    plat::syslog::setObserverForTesting(nullptr);
  }

  // Builds a new settings object on each call, so a key set by an earlier apply does not carry
  // over unless it is set again.
  void apply(const std::function<void(GXNameValuePair&)>& fill) {
    auto settings = std::make_shared<GXSettings>("com.zarvo.geofixd", false);
    fill(settings->defaults());
    GXLog::instance()->setSettings(settings);
  }

  // Gives an empty string for a missing file; the failing check then prints or compares against
  // nothing.
  static std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::string logPath() const { return root_ + "/logs/assert.log"; }

  // Records up to STATUS into logPath(), and errors shown as notices.
  void logToFileWithNotices() {
    // Level 2 is needed for the assertion tests: it admits the ERROR record (0) and also the
    // STATUS copy (2).
    apply([&](GXNameValuePair& s) {
      s.set("LogFileLevel", 2);
      s.set("LogFile", logPath());
      s.set("ShowError", true);
      s.set("LogShowUI", true);
    });
  }

  // Comes before root_ because root_ is initialised from it.
  plat::testing::ScopedPlatformRoot platformRoot_;
  const std::string root_ = platformRoot_.root();
};

// Covers each named level, the shared name of 4 and 5, and one value beyond either end.
TEST(GXLogLevelNameTest, NamesEveryLevel) {
  const std::vector<std::pair<int, std::string>> names = {{0, "ERROR"},   {1, "WARNING"}, {2, "STATUS"},
                                                          {3, "INFO"},    {4, "VERBOSE"}, {5, "VERBOSE"},
                                                          {6, "NONE"},    {-1, "NONE"}};
  for (const auto& [level, name] : names) EXPECT_EQ(GXLogGetLevelName(level), name) << level;
}

TEST_F(GXLogInterfaceTest, ErrorRaisesANoticeOnlyWhenShowErrorAndShowUIAreBothOn) {
  // All four combinations of the two switches; only the last expects a notice.
  const std::vector<std::tuple<bool, bool, bool>> cases = {
      {false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& [showError, showUI, expectNotice] : cases) {
    // The two values are captured by name with an initialiser because C++17 lambdas can't capture
    // structured bindings directly.
    apply([&, showError = showError, showUI = showUI](GXNameValuePair& s) {
      s.set("ShowError", showError);
      s.set("LogShowUI", showUI);
    });
    EXPECT_EQ(GXLogIsShowErrorEnabled(), showError);
    EXPECT_EQ(GXLogIsShowUIEnabled(), showUI);
    std::vector<std::pair<std::string, std::string>> notices;
    plat::notice::setObserverForTesting([&](int level, std::string_view header, std::string_view message) {
      EXPECT_EQ(level, plat::notice::kStopLevel);
      notices.emplace_back(std::string(header), std::string(message));
    });
    std::vector<std::pair<int, std::string>> syslog;
    plat::syslog::setObserverForTesting(
        [&](int priority, std::string_view text) { syslog.emplace_back(priority, std::string(text)); });
    GXLOG_ERROR("disk full %d\n", 3);
    // Both observers are removed before the vectors they write to go out of scope at the end of
    // this round.
    plat::notice::setObserverForTesting(nullptr);
    plat::syslog::setObserverForTesting(nullptr);

    // The error record reaches the system log in each of the four cases; the switches govern the
    // notice alone.
    EXPECT_EQ(syslog, (std::vector<std::pair<int, std::string>>{{plat::syslog::kError, "disk full 3\n"}}));
    if (expectNotice)
      EXPECT_EQ(notices, (std::vector<std::pair<std::string, std::string>>{{"Location ERROR", "disk full 3\n"}}));
    else
      EXPECT_TRUE(notices.empty()) << showError << showUI;
  }
}

// Only the getter is checked: off by default, on once the setting is applied.
TEST_F(GXLogInterfaceTest, FenceSwitchIsOnlyReported) {
  EXPECT_FALSE(GXLogIsFenceEnabled());
  apply([](GXNameValuePair& s) { s.set("LogFence", true); });
  EXPECT_TRUE(GXLogIsFenceEnabled());
}

// Reports one broken invariant and goes on; answers the line it named.
int reportAndGoOn() {
  // Names the line directly below, so these two lines must stay adjacent. The function is separate
  // from the test body so that its own name can be looked for in the records.
  const int line = __LINE__ + 1;
  GXASSERT_REPORT_AT(__FILE__, line, "count > 0");
  return line;
}

// The line of `text` that holds `needle`, or "" when none does.
std::string lineWith(const std::string& text, const std::string& needle) {
  // When no newline comes before the match, rfind gives npos and adding 1 wraps to 0, the start of
  // the text. A last line without a newline runs to the end, since substr clamps the count.
  const size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  const size_t start = text.rfind('\n', at) + 1;
  return text.substr(start, text.find('\n', at) - start);
}

TEST_F(GXLogInterfaceTest, AReportedAssertionWritesTheCallersRecordsFlushesAndGoesOn) {
  logToFileWithNotices();
  // The direct system-log line has its own switch, which the settings applied above don't set.
  GXLog::instance()->setAssertSyslogEnabled(true);
  std::vector<std::pair<std::string, std::string>> notices;
  plat::notice::setObserverForTesting([&](int, std::string_view header, std::string_view message) {
    notices.emplace_back(std::string(header), std::string(message));
  });
  std::vector<std::pair<int, std::string>> asserts;
  plat::syslog::setObserverForTesting([&](int priority, std::string_view text) {
    // Keeps only the assertion lines, because the ERROR record can reach the system log as well.
    if (text.find("geofixd assert") != std::string_view::npos) asserts.emplace_back(priority, std::string(text));
  });
  const int line = reportAndGoOn();

  // Uses the whole of __FILE__, since the non-fatal form does not shorten it.
  const std::string where = std::string(__FILE__) + ", " + std::to_string(line) + ", count > 0";
  EXPECT_EQ(notices, (std::vector<std::pair<std::string, std::string>>{{"Location ERROR", "Assert Failed, " + where}}));
  // Once: the status copy stays out of the system log.
  EXPECT_EQ(asserts, (std::vector<std::pair<int, std::string>>{{plat::syslog::kNotice, "geofixd assert: " + where}}));
  // On disk without a flush of the test's own, each naming the caller.
  const std::string text = readFile(logPath());
  const std::string failed = lineWith(text, "Assert Failed, " + where);
  const std::string status = lineWith(text, "geofixd assert: " + where);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(failed.rfind("ERROR,Generic,Time,", 0), 0u) << text;
  EXPECT_EQ(status.rfind("STATUS,Generic,Time,", 0), 0u) << text;
  EXPECT_NE(failed.find("reportAndGoOn"), std::string::npos) << failed;
  EXPECT_NE(status.find("reportAndGoOn"), std::string::npos) << status;
  // The ERROR record has to come before its STATUS copy in the file.
  EXPECT_LT(text.find(failed), text.find(status));
}

using GXLogInterfaceDeathTest = GXLogInterfaceTest;

// Shows that a fatal assertion saves what was buffered, writes its records in order and leaves a
// notice. The child's memory is lost to the test, so everything is checked through the log file
// and the notices file.
TEST_F(GXLogInterfaceDeathTest, AssertionFlushesWritesTheRecordsRaisesTheNoticeAndAborts) {
  logToFileWithNotices();
  GXLogPrint("Generic", false, kGXLogStatus, "void before()", "unflushed before the assertion\n");
  GXLogFlush();  // the child must not write the parent's buffer again
  // Left unflushed on purpose: the forked child inherits it in its buffer, and only the
  // assertion's first flush can put it ahead of the failure record.
  GXLogPrint("Generic", false, kGXLogStatus, "void before()", "buffered in the child\n");
  // GXASSERT reports the line on which it is expanded, so the death check must stay directly
  // below.
  const int line = __LINE__ + 1;
  EXPECT_DEATH(GXASSERT(1 + 1 == 3), "");

  const std::string text = readFile(logPath());
  // The fatal form drops everything up to "geofixd/" and the extension, unlike the reported form
  // tested above.
  const std::string where = "Shared/GXLogInterface_test, " + std::to_string(line);
  const std::string failed = "Assert Failed, " + where + "\n";
  const std::string suppressed = "geofixd assert: " + where + "\n";
  const size_t failedAt = text.find(failed);
  ASSERT_NE(failedAt, std::string::npos) << text;
  const size_t lineStart = text.rfind('\n', failedAt) + 1;
  // 19 is the length of "ERROR,Generic,Time,", and the STATUS prefix checked below has 20
  // characters. The record's start is found from the previous newline.
  EXPECT_EQ(text.compare(lineStart, 19, "ERROR,Generic,Time,"), 0) << text.substr(lineStart, failedAt - lineStart);
  // The caller's signature must stand between the prefix and the message, closed by a quote and a
  // comma.
  EXPECT_NE(text.substr(lineStart, failedAt - lineStart).find("TestBody()\","), std::string::npos);
  const size_t suppressedAt = text.find(suppressed);
  ASSERT_NE(suppressedAt, std::string::npos) << text;
  EXPECT_EQ(text.compare(text.rfind('\n', suppressedAt) + 1, 20, "STATUS,Generic,Time,"), 0);
  // The assertion's first flush wrote what the child had buffered.
  EXPECT_LT(text.find("buffered in the child"), text.find("Assert Failed"));
  // Comparing the whole file proves that exactly one notice was raised, with its level, title and
  // text separated by tabs.
  EXPECT_EQ(readFile(root_ + "/run/notices.log"), "0\tLocation ERROR\tAssert Failed, " + where + "\n");
}

TEST_F(GXLogInterfaceDeathTest, AbstractOperationStopsTheProcess) {
  apply([&](GXNameValuePair& s) {
    // Level 0 admits errors alone, which is enough for the "Assert Failed" record looked for here.
    s.set("LogFileLevel", 0);
    s.set("LogFile", logPath());
  });
  const int line = __LINE__ + 1;
  EXPECT_DEATH(GXABSTRACT(), "");
  EXPECT_NE(readFile(logPath()).find("Assert Failed, Shared/GXLogInterface_test, " + std::to_string(line) + "\n"),
            std::string::npos);
}

// Steps the setting through off, on and absent. The flag is cached, so a changed setting has no
// effect until GXWattlogInit runs again.
TEST_F(GXLogInterfaceTest, PowerEventsReachThePowerLogOnlyWhenWattlogIsEnabled) {
  GXNameValuePair payload;
  payload.set("Client", std::string("com.zarvo.maps"));
  auto& defaults = GXDaemonSettings::instance()->defaults();
  // Drops events recorded earlier in this process, so the counts below belong to this test.
  plat::powerlog::clearForTesting();

  defaults.set("GXWattlogEnable", false);
  GXWattlogInit();
  EXPECT_FALSE(GXPowerEventLogIsEnabled());
  GXPowerEventLogRegisteredEvent(payload, "LocationUse");
  EXPECT_TRUE(plat::powerlog::registeredEvents().empty());

  defaults.set("GXWattlogEnable", true);
  GXWattlogInit();
  EXPECT_TRUE(GXPowerEventLogIsEnabled());
  GXPowerEventLogRegisteredEvent(payload, "LocationUse");
  const auto events = plat::powerlog::registeredEvents();
  ASSERT_EQ(events.size(), 1u);
  // The type is the fixed 4 that GXPowerEventLogRegisteredEvent passes for each event.
  EXPECT_EQ(events[0].type, 4);
  EXPECT_EQ(events[0].name, "LocationUse");
  ASSERT_TRUE(events[0].payload);
  ASSERT_TRUE(events[0].payload->entry("Client"));
  EXPECT_EQ(events[0].payload->entry("Client")->str(), "com.zarvo.maps");

  // An absent key must count as off. Removing it also leaves the shared daemon settings and the
  // cached flag as other tests expect them.
  defaults.remove("GXWattlogEnable", -1);
  GXWattlogInit();
  EXPECT_FALSE(GXPowerEventLogIsEnabled());
  plat::powerlog::clearForTesting();
}

}  // namespace
