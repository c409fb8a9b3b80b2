#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestGpsData.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllRequestPeriodic.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/GXGllVeneer.h"
#include "geofixd/Daemon/Providers/Location/GPS/GLL/testing/GllTestRoot.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/FileEnvironment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

[[maybe_unused]] ::testing::Environment* const kRoot = PLAT_TEST_FILE_ENVIRONMENT(new GllTestRoot());

// The engine's records without a session: the test plays the engine's
// callbacks through the records the request registered.
class GXGllRequestTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(GXGllVeneer::instance(), nullptr); }
  static void started(GXGllRequest& r) { r.getEngineRequest()->onStarted(r.getEngineRequest()->context); }
  static void stopped(GlctRequest* record) { record->onStopped(record->context); }

  GlEngine engine_{nullptr};
};

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST_F(GXGllRequestTest, FactoryAndPeriodicDefaults) {
  GXLogCapture log;
  EXPECT_EQ(GXGllRequest::FactoryConstructor(&engine_, GlctRequestType(5)), nullptr);
  std::unique_ptr<GXGllRequest> fresh(GXGllRequest::FactoryConstructor(nullptr, GLCT_REQ_FIX_PERIODIC));
  EXPECT_EQ(fresh->getState(), GXGllRequest::kNew);
  EXPECT_EQ(fresh->start(), 0);  // not ready
  std::unique_ptr<GXGllRequest> r(GXGllRequest::FactoryConstructor(&engine_, GLCT_REQ_FIX_PERIODIC));
  ASSERT_EQ(r->getState(), GXGllRequest::kReady);
  const GlctRequest* record = r->getEngineRequest();
  EXPECT_EQ(record->mainParam, 1000);
  EXPECT_EQ(record->accuracy, 399);
  EXPECT_EQ(record->maxValidFixes, -1);
  EXPECT_EQ(record->maxTotalFixes, -1);
  EXPECT_EQ(record->timeout, -1);
  EXPECT_FALSE(r->setEngineAndRegister(&engine_));  // already registered
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Unknown request type in factory constructor 5"));
  EXPECT_THAT(text, HasSubstr("Error starting request: status 0"));
  EXPECT_THAT(text, HasSubstr("PERIODIC REQUEST: 1000 399 -1 -1"));
  EXPECT_THAT(text, HasSubstr("Call to engine set up code when engine or request already set!"));
}

TEST_F(GXGllRequestTest, SettersRefuseBadValuesAndWriteAReadyRecordAtOnce) {
  std::unique_ptr<GXGllRequest> base(GXGllRequest::FactoryConstructor(&engine_, GLCT_REQ_FIX_PERIODIC));
  auto& r = static_cast<GXGllRequestPeriodic&>(*base);
  GXLogCapture log;
  r.setFixInterval(999);
  r.setFixInterval(1000001);
  EXPECT_EQ(r.getEngineRequest()->mainParam, 1000);
  r.setFixInterval(5000);
  EXPECT_EQ(r.getEngineRequest()->mainParam, 5000);
  r.setTimeout(0);
  r.setTimeout(-2);
  EXPECT_EQ(r.getTimeout(), -1);
  r.setTimeout(30);
  EXPECT_EQ(r.getEngineRequest()->timeout, 30);
  r.setTimeout(-1);
  EXPECT_EQ(r.getTimeout(), -1);
  r.setGsvRate(-1);
  r.setAccuracyQos(0);
  r.setMaxTotalFixCount(0);
  r.setMaxValidFixCount(-5);
  EXPECT_EQ(r.getEngineRequest()->maxTotalFixes, -1);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Invalid fix interval must be >=1 and <=1000 - 999"));
  EXPECT_THAT(text, HasSubstr("Invalid fix interval must be >=1 and <=1000 - 1000001"));
  EXPECT_THAT(text, HasSubstr("Invalid timeout value - must be a positive integer or '-1' for infinite 0"));
  EXPECT_THAT(text, HasSubstr("Invalid timeout value - must be a positive integer or '-1' for infinite -2"));
  EXPECT_THAT(text, HasSubstr("Invalid gsv value - must be >= 0 -1"));
  EXPECT_THAT(text, HasSubstr("Invalid accuracyQos must be > 0 : 0"));
  EXPECT_THAT(text, HasSubstr("Invalid # total fixes - must be a positive integer or '-1' for infinite 0"));
  EXPECT_THAT(text, HasSubstr("Invalid # valid fixes - must be a positive integer or '-1' for infinite -5"));
}

TEST_F(GXGllRequestTest, AChangedGsvRateRestartsAStartedRequestOnAFreshRecord) {
  std::unique_ptr<GXGllRequest> r(GXGllRequest::FactoryConstructor(&engine_, GLCT_REQ_FIX_PERIODIC));
  EXPECT_EQ(r->start(), 1);
  started(*r);
  ASSERT_EQ(r->getState(), GXGllRequest::kStarted);
  GlctRequest* old = r->getEngineRequest();
  r->setGsvRate(0);  // unchanged: nothing
  EXPECT_FALSE(r->restartPending());
  r->setGsvRate(5);
  EXPECT_TRUE(r->restartPending());
  EXPECT_EQ(old->gsvRate, 5);
  stopped(old);  // the engine confirms the stop
  EXPECT_EQ(r->getState(), GXGllRequest::kNew);
  EXPECT_EQ(r->getEngineRequest(), nullptr);
  // What the manager does at its next event.
  ASSERT_TRUE(r->setEngineAndRegister(&engine_));
  EXPECT_NE(r->getEngineRequest(), old);
  EXPECT_EQ(r->getEngineRequest()->gsvRate, 5);
  EXPECT_EQ(r->start(), 1);
}

TEST_F(GXGllRequestTest, TimeToFirstFixOnceAndNmeaOnlyWhenEnabled) {
  std::unique_ptr<GXGllRequest> r(GXGllRequest::FactoryConstructor(&engine_, GLCT_REQ_FIX_PERIODIC));
  static_cast<GXGllRequestPeriodic&>(*r).setSystemTimeFromFix(true);
  GlctRequest* record = r->getEngineRequest();
  GL_FIX_STATUS fix{};
  fix.gpsWeek = 2347;
  fix.svCount = 1;
  fix.svs[0] = {7, 41, 30, 120, 1};
  GXLogCapture log;
  record->onFix(record->context, &fix);  // not valid yet
  fix.valid = 1;
  record->onFix(record->context, &fix);
  record->onFix(record->context, &fix);
  record->onNmea(record->context, "$GPGGA,1*00", 11);
  r->setNmeaEnabled(1);
  r->setNmeaEnabled(0);  // cannot be taken back
  record->onNmea(record->context, "$GPRMC,2*00", 11);
  record->onNmea(record->context, "", 0);
  const std::string text = log.text();
  EXPECT_EQ(occurrences(text, "TTFF:,"), 1u);
  EXPECT_EQ(occurrences(text, "Code to set system time from GPS is disabled"), 1u);
  EXPECT_EQ(occurrences(text, "onFix:,utc:"), 3u);
  EXPECT_THAT(text, HasSubstr("\t7,41,30,120,1"));
  EXPECT_THAT(text, Not(HasSubstr("$GPGGA,1*00")));
  EXPECT_THAT(text, HasSubstr("$GPRMC,2*00\n"));
}

TEST_F(GXGllRequestTest, RecordLoggers) {
  GXLogCapture log;
  GlAidRequest aid{};
  aid.mask = 0x05;
  aid.toeHours = 2;
  GXGllRequest::logAssistData(&aid);
  GlUncmprsdEph eph{};
  eph.sv = 4;
  eph.cuc = -12345;
  eph.crc = 6789;
  eph.aodo = 3;
  GXGllRequest::logScaledEphemerisRecord(&eph);
  std::unique_ptr<GXGllRequest> r(GXGllRequest::FactoryConstructor(&engine_, GLCT_REQ_GPS_DATA));
  auto& data = static_cast<GXGllRequestGpsData&>(*r);
  GlUncmprsdEph bad{};
  bad.sv = 32;
  r->onGpsData(GL_GPS_DATA_EPHEMERIS, &bad);
  r->onGpsData(GL_GPS_DATA_EPHEMERIS, &eph);
  r->onGpsData(GL_GPS_DATA_ALMANAC, nullptr);
  GL_UTC_MODEL utc{};
  utc.deltaTls = 18;
  r->onGpsData(GL_GPS_DATA_UTC_MODEL, &utc);
  EXPECT_EQ(data.ephemeris(4).cuc, -12345);
  EXPECT_EQ(data.utcModel().deltaTls, 18);
  const std::string text = log.text();
  EXPECT_THAT(text, HasSubstr("Aiding request,aiding mask:,0x05,ACQ,0,NAV,0,0"));
  EXPECT_THAT(text, HasSubstr("gpstoe:7200"));
  // IS-GPS-200: C_uc in units of 2^-29 rad, C_rc of 2^-5 m.
  char cuc[64], crc[64];
  std::snprintf(cuc, sizeof cuc, "Cuc\t\t%.17g\n", -12345.0 / 536870912.0);
  std::snprintf(crc, sizeof crc, "Crc\t\t%.17g\n", 6789.0 / 32.0);
  EXPECT_THAT(text, HasSubstr(cuc));
  EXPECT_THAT(text, HasSubstr(crc));
  EXPECT_THAT(text, HasSubstr("SatID\t\t5\n"));
  EXPECT_THAT(text, HasSubstr("AODO\t\t2700\n"));
  EXPECT_THAT(text, HasSubstr("onGpsData Ephemeris bad sv 32"));
  EXPECT_THAT(text, HasSubstr("EPH:,SV:4,"));
  EXPECT_THAT(text, HasSubstr("NULL ptr (data unavail): 02"));
  EXPECT_THAT(text, HasSubstr("UTCMOD:0,0,0,0,18,0,0,0"));
}

}  // namespace
