#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestMgr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestPeriodic.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/testing/GllTestRoot.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new GllTestRoot());

// Sessions of the installed engine driving the process's manager.
class GXGllRequestMgrTest : public ::testing::Test {
 protected:
  void SetUp() override {
    veneer_ = GXGllVeneer::instance();
    ASSERT_NE(veneer_, nullptr);
    ASSERT_TRUE(GXGllVeneer::isLoaded());
    ASSERT_EQ(mgr()->getState(), GXGllRequestMgr::kIdle);
  }
  static GXGllRequestMgr* mgr() { return GXGllRequestMgr::instance(); }

  void run(const std::string& config) {
    GllTestRoot::writeConfig(config);
    ASSERT_EQ(veneer_->GpsRun_104550(nullptr), 0);
    ASSERT_TRUE(plat::testing::eventually([] { return mgr()->isEngineRunning(); }));
  }
  static bool journalHas(const std::string& text) { return GllTestRoot::journal().find(text) != std::string::npos; }
  // Ends the session and waits for the engine's destroy callback.
  void stop(GXGllRequestMgr::GllStopType type) {
    mgr()->stopLocationManager(type);
    ASSERT_TRUE(plat::testing::eventually([] { return journalHas("\"call\":\"destroy\""); }));
    ASSERT_TRUE(plat::testing::eventually([] { return mgr()->getState() == GXGllRequestMgr::kIdle; }));
  }

  GXGllVeneer* veneer_ = nullptr;
};

TEST_F(GXGllRequestMgrTest, ConfigurationMakesThePeriodicRequestAndAnAbortEndsIt) {
  GXLogCapture log;
  run("GX-fix-periodic 1\nGX-periodic-interval 500\nGX-aiding-uncertainty 50\nGX-no-such-key 1\n"
      "GX-aiding-gpsseconds 604800\nGX-aiding-gpsseconds 5000000000\nGX-accuracy 0\n");
  GXGllRequest* periodic = mgr()->findRequestByType(GLCT_REQ_FIX_PERIODIC);
  ASSERT_NE(periodic, nullptr);
  EXPECT_EQ(static_cast<GXGllRequestPeriodic*>(periodic)->getFixInterval(), 1000u);
  ASSERT_TRUE(plat::testing::eventually([&] { return periodic->getState() == GXGllRequest::kStarted; }));
  const GL_ASS_POS_QUAL position = mgr()->getReferencePosition();
  EXPECT_EQ(position.horizontalUnc, 50.0);
  EXPECT_EQ(position.verticalUnc, 1000.0);
  EXPECT_EQ(mgr()->getPositionFlags(), 0);
  stop(GXGllRequestMgr::kStopAbort);
  EXPECT_EQ(mgr()->getRequestCount(), 0);

  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("GLL VER_API: 2 CHANGELIST: 104550"));
  EXPECT_THAT(text, HasSubstr("Started 1 of 1 request objects in engine start CB"));
  EXPECT_THAT(text, HasSubstr("PERIODIC REQUEST: 1000 399 -1 -1"));
  EXPECT_THAT(text, HasSubstr("Invalid fix interval must be >=1 and <=1000 - 500"));
  EXPECT_THAT(text, HasSubstr("Unknown configuration string: GX-no-such-key 1"));
  EXPECT_THAT(text, HasSubstr("Error handling configuration GX-aiding-gpsseconds"));
  EXPECT_THAT(text, HasSubstr("Error handling configuration GX-accuracy"));
  EXPECT_THAT(text, HasSubstr("Halting GPS location manager 2"));
  EXPECT_THAT(text, HasSubstr("callback destroy: "));
  const std::string journal = GllTestRoot::journal();
  EXPECT_THAT(journal, HasSubstr("\"call\":\"GlctAbort\",\"reason\":\"2555904\""));  // 0x270000
  EXPECT_THAT(journal, Not(HasSubstr("GlctSetReferenceLocationAndAge")));
  EXPECT_THAT(journal, Not(HasSubstr("GlctSetReferenceTime\"")));
}

TEST_F(GXGllRequestMgrTest, DaemonDataIsPushedOnTheEngineThreadAtTheNextEvent) {
  GXLogCapture log;
  // Before the engine runs, so that no event can send the first in between.
  mgr()->setLocationAssistance(47.5, 8.5, 400.0, 20.0, 30.0, 5);
  mgr()->setLocationAssistance(1.0, 2.0, 3.0, 4.0, 5.0, 9);  // staler, while the first is unsent
  const GL_ASS_POS_QUAL position = mgr()->getReferencePosition();
  EXPECT_EQ(position.latitude, 47.5);
  EXPECT_EQ(position.horizontalUnc, 10000.0);
  EXPECT_EQ(position.verticalUnc, 500.0);
  run("GX-fix-periodic 1\nGX-aiding-gpsweek 2347\nGX-aiding-gpsseconds 604799\n");
  // Reference time from the configuration reaches the engine at start.
  EXPECT_TRUE(journalHas("\"call\":\"GlctSetReferenceTime\",\"week\":\"2347\",\"towMs\":\"604799000\""));
  mgr()->setTcxoAiding(120, 5000);
  GlUncmprsdEph eph{};
  eph.sv = 32;
  mgr()->setEphemerisAssistance(&eph);  // ignored
  eph.sv = 3;
  mgr()->setEphemerisAssistance(&eph);
  GL_EXT_SENS_DATA gyro[3] = {};
  gyro[0].kind = 11;
  mgr()->setGyroData(gyro);
  GL_EXT_SENS_DATA zephra{};
  zephra.kind = 77;
  mgr()->setZephraVodeduzuZata(&zephra, GXCommonGetMachContinuousTimeSeconds() - 12.0);
  mgr()->setAirplaneMode(true);
  ASSERT_TRUE(plat::testing::eventually([] { return journalHas("\"call\":\"setAirplaneMode\",\"on\":\"1\""); }));
  zephra.kind = 78;
  mgr()->setZephraVodeduzuZata(&zephra, GXCommonGetMachContinuousTimeSeconds());
  ASSERT_TRUE(plat::testing::eventually([] { return journalHas("\"kind\":\"78\""); }));
  stop(GXGllRequestMgr::kStopExit);

  const std::string journal = GllTestRoot::journal();
  EXPECT_THAT(journal, HasSubstr("\"call\":\"GlctSetReferenceLocationAndAge\",\"age\":\"5\""));
  EXPECT_THAT(journal, Not(HasSubstr("\"age\":\"9\"")));
  EXPECT_THAT(journal, HasSubstr("\"call\":\"GlctSetReferenceFreq\",\"offset\":\"120\",\"range\":\"2000\""));
  EXPECT_THAT(journal, HasSubstr("\"call\":\"injectEphemeris\",\"sv\":\"3\""));
  EXPECT_THAT(journal, Not(HasSubstr("\"sv\":\"32\"")));
  EXPECT_THAT(journal, HasSubstr("\"call\":\"injectSensorData\",\"dimension\":\"3\",\"kind\":\"11\""));
  EXPECT_THAT(journal, Not(HasSubstr("\"kind\":\"77\"")));  // 12 seconds old
  EXPECT_THAT(journal, HasSubstr("\"call\":\"GlctExit\""));
  // Every aiding and request call came on the engine's thread.
  const std::regex call("\\{\"ms\":[0-9]+,\"thread\":\"([^\"]+)\",\"call\":\"(Glct[A-Za-z]+|inject[A-Za-z]+|set[A-Za-z]+)\"");
  size_t calls = 0;
  for (auto it = std::sregex_iterator(journal.begin(), journal.end(), call); it != std::sregex_iterator(); ++it) {
    EXPECT_EQ((*it)[1].str(), "engine") << (*it)[2].str();
    ++calls;
  }
  EXPECT_GE(calls, 8u);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Discarding reference location, fresher assistance not yet applied"));
  EXPECT_THAT(text, HasSubstr("Setting tcxo assistance: 120 2000"));
  EXPECT_THAT(text, HasSubstr("Sending ephemeris to GLL for 4"));
  EXPECT_THAT(text, HasSubstr("airplane mode set to enabled"));
  EXPECT_THAT(text, HasSubstr("Halting GPS location manager 1"));
}

TEST_F(GXGllRequestMgrTest, FixesFromARecordingReachThePeriodicRequest) {
  std::string drive;
  for (int i = 0; i < 3; ++i) {
    const std::string t = "12000" + std::to_string(i) + ".00";
    drive += GllTestRoot::sentence("GPGGA," + t + ",4807.038,N,01131.000,E,1,07,1.0,500.0,M,47.0,M,,");
    drive += GllTestRoot::sentence("GPRMC," + t + ",A,4807.038,N,01131.000,E,2.0,90.0,040127,,,A");
  }
  const std::string path = plat::paths::map("/drive.nmea");
  std::ofstream(path) << drive;
  GXLogCapture log;
  run("source file " + path + " 1000\nGX-fix-periodic 1\nGX-fix-timeout 30\nGX-nmea-enable 1\n");
  auto* periodic = static_cast<GXGllRequestPeriodic*>(mgr()->findRequestByType(GLCT_REQ_FIX_PERIODIC));
  ASSERT_NE(periodic, nullptr);
  ASSERT_TRUE(plat::testing::eventually([&] { return journalHas("recording ended"); }));
  stop(GXGllRequestMgr::kStopExit);
  const std::string text = log.text();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') > 0, true);
  EXPECT_THAT(text, HasSubstr("TTFF:,"));
  EXPECT_THAT(text, HasSubstr("onFix:,utc:2027-1-4:12:0:2.0.0"));
  EXPECT_THAT(text, HasSubstr("$GPRMC,120001.00,A"));
}

}  // namespace
