// The helper over the process's vended Bluetooth, Wi-Fi, telephony and
// daemon status services, on the recorded stack and the telephony stand-in.
#include "geofixd/Daemon/Intersilo/testing/GXTestServiceTable.h"
#include "geofixd/Daemon/Providers/Location/GPS/GXImdHelper.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <atomic>
#include <string>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDaemonStatusAdapter.h"
#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "geofixd/Shared/GXBluetoothService.h"
#include "geofixd/Shared/GXCarrierSettings.h"
#include "geofixd/Shared/GXTelephonyService.h"
#include "geofixd/Shared/GXWifiService.h"
#include "geofixd/Shared/testing/GXLogCapture.h"
#include "geofixd/Shared/testing/GXTestPlist.h"
#include "platform/bluetooth/RecordedStack.h"
#include "platform/files/Files.h"
#include "platform/plist/Plist.h"
#include "platform/prefs/Preferences.h"
#include "platform/telephony/TelephonyServer.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/FileEnvironment.h"
#include "platform/testing/PlatformRootEnvironment.h"

namespace {

[[maybe_unused]] ::testing::Environment* const kServices = PLAT_TEST_FILE_ENVIRONMENT(new GXTestServiceTable([] {
  GXIntersiloServiceClass::registerClass<GXBluetoothServiceAdapter>("GXBluetoothServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXCarrierSettingsAdapter>("GXCarrierSettingsAdapter");
  GXIntersiloServiceClass::registerClass<GXDaemonStatusAdapter>("GXDaemonStatusAdapter");
  GXIntersiloServiceClass::registerClass<GXTelephonyServiceAdapter>("GXTelephonyServiceAdapter");
  GXIntersiloServiceClass::registerClass<GXWifiServiceAdapter>("GXWifiServiceAdapter");
}));

[[maybe_unused]] ::testing::Environment* const kTemporaryRoot =
    PLAT_TEST_FILE_ENVIRONMENT(new plat::testing::PlatformRootEnvironment(true));

namespace tel = plat::telephony;
using V = plat::Value;
using Channels = std::vector<uint32_t>;

size_t count(const std::string& text, const std::string& line) {
  size_t n = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
  return n;
}

class GXImdHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The carrier keeps positioning off during emergency calls.
    const std::string bundle = plat::prefs::filePath("com.zarvo.carrier", "mobile");
    std::filesystem::create_directories(std::filesystem::path(bundle).parent_path());
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(plat::plist::encode(
        *V::dictionary({{"Location", V::dictionary({{"EnableCPIDuringEmergencyMode", V::boolean(false)}})}}),
        plat::plist::Format::Binary, bytes));
    ASSERT_TRUE(plat::files::writeAtomically(bundle, bytes.data(), bytes.size(), 0644).ok());
    serve(890e6, 5e6);
    ASSERT_TRUE(GXCarrierSettingsAdapter::getSilo());
    ASSERT_TRUE(GXTelephonyServiceAdapter::getSilo());
    ASSERT_TRUE(GXBluetoothServiceAdapter::getSilo());
    ASSERT_TRUE(GXWifiServiceAdapter::getSilo());
    ASSERT_TRUE(GXDaemonStatusAdapter::getSilo());
    silo->sync([&] {
      helper = std::make_unique<GXImdHelper>(silo.get(), "ImdHelperTest");
      helper->SetControllerAction(&context, [this](void* c, bool jammer, int channel, bool afh) {
        EXPECT_EQ(c, &context);
        ++calls;
        lastAfh = afh;
        lastJammer = jammer;
        lastChannel = channel;
        return calls == 1 ? 5 : 0;  // an error is only logged
      });
    });
  }
  void TearDown() override {
    silo->sync([&] {
      if (!helper) return;  // skipped
      helper->shutdown();
      helper.reset();
    });
    tel::TelephonyServer::shared().stop();
  }
  // A registered modem whose uplink is `hz` wide `bw` (the recording is
  // swapped under the running stand-in).
  void serve(double hz, double bw) {
    std::string name = "imd";
    name += std::to_string(served++);
    ASSERT_TRUE(GXTestWritePlist(std::string(tel::kRecordingsDirectory) + "/" + name + ".plist",
                                 V::dictionary({{"RegistrationStatus", V::string("RegisteredHome")},
                                                {"RadioTechnology", V::string("RatLTE")},
                                                {"UplinkFrequency", V::int64(static_cast<int64_t>(hz))},
                                                {"UplinkBandwidth", V::int64(static_cast<int64_t>(bw))}})));
    ASSERT_TRUE(tel::TelephonyServer::shared().start(name));
  }
  Channels evaluate() {
    Channels out;
    silo->sync([&] {
      helper->handleCellularCoex(false);
      out = helper->afhChannels();
    });
    return out;
  }
  std::vector<std::array<uint8_t, 10>> maps() {
    std::vector<std::array<uint8_t, 10>> out;
    GXBluetoothService::doSync([&](GXBluetoothService* s) {
      if (auto* stack = dynamic_cast<plat::bluetooth::RecordedStack*>(&s->stack())) out = stack->afhMaps();
    });
    return out;
  }
  template <class F>
  auto in(F f) {
    decltype(f(helper.get())) out{};
    silo->sync([&] { out = f(helper.get()); });
    return out;
  }

  std::shared_ptr<GXSilo> silo = GXDispatchSilo::create("GXImdHelperTestSilo");
  std::unique_ptr<GXImdHelper> helper;
  int context = 0;
  std::atomic<int> calls{0};
  std::atomic<bool> lastAfh{false};
  std::atomic<bool> lastJammer{false};
  std::atomic<int> lastChannel{-1};
  int served = 0;
};

TEST_F(GXImdHelperTest, PeriodicLocationAvoidsTheUplinksChannelsOnTheBluetoothStack) {
  silo->sync([&] { helper->periodicLocation(1); });
  // The telephony service reaches the stand-in on its own time.
  ASSERT_TRUE(plat::testing::eventually([&] { return evaluate() == Channels{62, 63, 64, 65}; }));
  EXPECT_TRUE(lastAfh.load());
  EXPECT_GE(calls.load(), 1);
  auto held = maps();
  ASSERT_FALSE(held.empty());
  // Channels 62 to 65: bits 6 and 7 of byte 7, bits 0 and 1 of byte 8.
  EXPECT_EQ(held.back()[7], 0x3F);
  EXPECT_EQ(held.back()[8], 0xFC);
  // The same list again is not sent again.
  EXPECT_EQ(evaluate(), (Channels{62, 63, 64, 65}));
  EXPECT_EQ(maps().size(), held.size());

  struct Case {
    double mhz, bw;
    Channels channels;
  };
  const Case cases[] = {
      {837, 10, {5, 7, 9, 11, 13, 15}},
      {840.5, 5, {12, 13, 14, 15, 16}},
      {849.95, 5, {12, 13, 14, 15, 16}},  // outside the band 5 table: the map stays
      {851.5, 15, {16, 20, 24, 28, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mhz);
    serve(c.mhz * 1e6, c.bw * 1e6);
    GXLogCapture log;
    EXPECT_EQ(evaluate(), c.channels);
    if (c.mhz == 849.95) {
      const std::string text = log.text();
      EXPECT_THAT(text, ::testing::HasSubstr("IMD: Input frequency out of bounds for band 5 LUT: 849.95"));
      EXPECT_THAT(text, ::testing::HasSubstr("IMD: Unexpected to get here."));
    }
  }

  // A Bluetooth device going away clears the map while active; the next
  // telephony notification computes it again.
  silo->sync([&] { helper->onBluetoothNotification(GXBluetoothService_Type::kNotificationDisconnect); });
  EXPECT_FALSE(in([](GXImdHelper* h) { return h->afhSet(); }));
  EXPECT_TRUE(in([](GXImdHelper* h) { return h->afhChannels(); }).empty());
  silo->sync([&] {
    helper->onTelephonyNotification(GXTelephonyService_Type::Notification(GXTelephonyService::kCallStatusChangedNotification));
  });
  EXPECT_EQ(in([](GXImdHelper* h) { return h->afhChannels(); }), (Channels{16, 20, 24, 28, 32}));

  // An unknown activity state changes nothing but still evaluates.
  silo->sync([&] { helper->periodicLocation(2); });
  EXPECT_TRUE(in([](GXImdHelper* h) { return h->afhSet(); }));

  // Inactive: cleared once, and no action hears of it.
  GXLogCapture log;
  silo->sync([&] { helper->periodicLocation(0); });
  const int before = calls.load();
  evaluate();
  EXPECT_EQ(count(log.text(), "IMD: Clearing AFH settings."), 1u);
  EXPECT_EQ(calls.load(), before);
  EXPECT_FALSE(in([](GXImdHelper* h) { return h->afhSet(); }));
}

TEST_F(GXImdHelperTest, AnActionMayRemoveItselfWhileItIsCalled) {
  int other = 0;
  std::vector<std::string> heard;
  // Big enough to live outside the action object: it must stay valid for
  // the rest of the call that drops the action.
  const std::string tag = "an action long enough to need storage of its own";
  silo->sync([&] {
    helper->SetControllerAction(&other, [&, tag](void* c, bool, int, bool) {
      heard.push_back(tag);
      helper->SetControllerAction(c, nullptr);
      heard.push_back(tag);
      return 0;
    });
    helper->periodicLocation(1);
  });
  EXPECT_EQ(heard, (std::vector<std::string>{tag, tag}));
  const int before = calls.load();
  evaluate();
  EXPECT_EQ(heard.size(), 2u);  // gone
  EXPECT_GT(calls.load(), before);  // the other action stays
}

TEST_F(GXImdHelperTest, AnEmergencyCallOnBand8QuiescesWifiUntilItEnds) {
  GXLogCapture log;
  // Wait until the uplink answers: the emergency evaluation sets the map.
  silo->sync([&] { helper->handleEmergencyStateChange(GXEmergencyController::kEmergencyState1); });
  ASSERT_TRUE(plat::testing::eventually([&] { return evaluate() == Channels{62, 63, 64, 65}; }));
  EXPECT_TRUE(in([](GXImdHelper* h) { return h->quiesceRequested(); }));
  // Off the listed bands during the call: still quiesced, asked once.
  serve(1710e6, 20e6);
  evaluate();
  EXPECT_TRUE(in([](GXImdHelper* h) { return h->quiesceRequested(); }));
  silo->sync([&] { helper->handleEmergencyStateChange(GXEmergencyController::kEmergencyState2); });  // no change
  silo->sync([&] { helper->handleEmergencyStateChange(GXEmergencyController::kEmergencyStateNone); });
  EXPECT_FALSE(in([](GXImdHelper* h) { return h->quiesceRequested(); }));
  const std::string text = log.text();
  EXPECT_EQ(count(text, "IMD: quiesceWifi, 1"), 1u);
  EXPECT_EQ(count(text, "IMD: quiesceWifi, 0"), 1u);
  EXPECT_THAT(text, ::testing::HasSubstr("IMD: enableCpiDuringEmergencyMode,0"));
  EXPECT_EQ(calls.load(), 0);  // no periodic location: no action called
}

// The Wi-Fi radio is associated on channel 6 and can host a hotspot on 149.
class GXImdHelperWifiTest : public GXImdHelperTest {
 protected:
  void SetUp() override {
    // The Wi-Fi service reads its recording once, when it is made (ctest runs
    // each test in a process of its own).
    if (GXServiceVendor::isServiceRunning("GXWifiService")) GTEST_SKIP() << "the Wi-Fi service runs already";
    const char* path = "/var/mobile/Library/geofixd/imd-wifi.plist";
    auto network = [](const char* mac, int channel) {
      return V::dictionary({{"BSSID", V::string(mac)}, {"SSID_STR", V::string("imd")}, {"CHANNEL", V::int32(channel)},
                            {"RSSI", V::int32(-50)}, {"AGE", V::int32(0)}});
    };
    ASSERT_TRUE(GXTestWritePlist(path, V::dictionary({{"Interface", V::string("en0")},
                                                      {"Power", V::boolean(true)},
                                                      {"Associated", network("00:11:22:33:44:55", 6)},
                                                      {"Hosted", network("02:11:22:33:44:66", 149)}})));
    ASSERT_TRUE(GXDaemonSettings::instance()->set("WifiRecording", std::string(path)));
    GXImdHelperTest::SetUp();
  }
  void hosts(int32_t clients) {
    GXDaemonStatus_Type::NotificationData d;
    d.integer = clients;
    silo->sync([&] { helper->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationWirelessModem, d); });
  }
  void wifi(GXWifiService_Type::Notification n) {
    silo->sync([&] { helper->onWifiNotification(n); });
  }
};

TEST_F(GXImdHelperWifiTest, AssociationAndHotspotReachTheActions) {
  silo->sync([&] { helper->periodicLocation(1); });
  ASSERT_TRUE(plat::testing::eventually([&] { return evaluate() == Channels{62, 63, 64, 65}; }));
  // The link reports the associated network: the actions hear its channel.
  wifi(GXWifiService_Type::kNotificationLinkStatus);
  EXPECT_TRUE(lastJammer.load());
  EXPECT_EQ(lastChannel.load(), 6);
  EXPECT_TRUE(lastAfh.load());

  GXLogCapture log;
  // A hotspot with clients: the hosted network's channel counts instead.
  int before = calls.load();
  hosts(2);
  EXPECT_GT(calls.load(), before);
  EXPECT_EQ(lastChannel.load(), 149);
  // Still hosting: no change, no evaluation.
  before = calls.load();
  hosts(3);
  EXPECT_EQ(calls.load(), before);
  // A roam while hosting reads the hosted network again.
  wifi(GXWifiService_Type::kNotificationRoam);
  EXPECT_EQ(calls.load(), before + 1);
  EXPECT_EQ(lastChannel.load(), 149);
  // No clients left: back to the associated network.
  hosts(0);
  EXPECT_EQ(lastChannel.load(), 6);
  // Other Wi-Fi and daemon status notifications change nothing.
  before = calls.load();
  wifi(GXWifiService_Type::kNotificationScan);
  silo->sync([&] {
    helper->onDaemonStatusNotification(GXDaemonStatus_Type::kNotificationThermal, GXDaemonStatus_Type::NotificationData());
  });
  EXPECT_EQ(calls.load(), before);

  const std::string text = log.text();
  EXPECT_THAT(text, ::testing::HasSubstr("IMD: num hosted wireless modem clients,2"));
  EXPECT_THAT(text, ::testing::HasSubstr("IMD: hosted Channel,149,"));
  EXPECT_THAT(text, ::testing::HasSubstr("IMD: hosted,1,associated,1,mac,02:11:22:33:44:66,channel,149"));
  EXPECT_THAT(text, ::testing::HasSubstr("IMD: no hosted networks."));
  EXPECT_THAT(text, ::testing::HasSubstr("IMD: hosted,0,associated,1,mac,00:11:22:33:44:55,channel,6"));
  EXPECT_THAT(text, ::testing::HasSubstr("IMD: unhandled wifi notification [3]"));

  // Inactive: the actions hear nothing more of the radios.
  silo->sync([&] { helper->periodicLocation(0); });
  before = calls.load();
  hosts(1);
  wifi(GXWifiService_Type::kNotificationLinkStatus);
  EXPECT_EQ(calls.load(), before);
}

}  // namespace
