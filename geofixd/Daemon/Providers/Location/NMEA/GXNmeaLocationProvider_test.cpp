#include "geofixd/Daemon/Providers/Location/NMEA/GXNmeaLocationProvider.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "geofixd/Daemon/IO/GXIoManager.h"
#include "geofixd/Daemon/IO/testing/GXDataSourceTestSupport.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment);

TEST(GXNmeaLocationProviderTest, OwnsAndStartsTheSerialSourceOfItsSettingAndStopsItAtShutdown) {
  GXIoManager manager;
  ASSERT_TRUE(GXDaemonSettings::instance()->set("NmeaDeviceName", std::string()));
  EXPECT_EQ(GXNmeaLocationProvider::createFromSettings(&manager), nullptr);

  gx_io_testing::Pty pty;
  ASSERT_FALSE(pty.path.empty());
  ASSERT_TRUE(GXDaemonSettings::instance()->set("NmeaDeviceName", pty.path));
  auto provider = GXNmeaLocationProvider::createFromSettings(&manager);
  ASSERT_NE(provider, nullptr);
  ASSERT_TRUE(manager.start());
  ASSERT_TRUE(plat::testing::eventually([&] { return provider->sourceState() == GXDataSource::kStarted; }));

  std::string text;
  for (int i = 0; i < 20; ++i) text += gx_io_testing::nmeaSentence(i);
  ASSERT_TRUE(pty.writeAll(text.substr(0, 500)));
  ASSERT_TRUE(pty.writeAll(text.substr(500)));
  EXPECT_TRUE(plat::testing::eventually([&] { return provider->sentenceCount() == 20; }));

  GXLogCapture log;
  provider->shutdown();
  EXPECT_THAT(log.text(), ::testing::HasSubstr("data source closed"));
  EXPECT_EQ(provider->sourceState(), GXDataSource::kUnknown);
  EXPECT_EQ(manager.pollCount(), 0);  // the source left the manager
}

}  // namespace
